// Per-connection session key: 16 random decimal digits whose character codes
// are the SEED key, sent once under the server's RSA key in the key frame
// (length field, the byte "2", the RSA ciphertext).
#ifndef AUTHLINK_CLIENT_SESSION_KEY_H
#define AUTHLINK_CLIENT_SESSION_KEY_H

#include "authlink/client/server_key_cache.h"
#include "authlink/client/transport.h"
#include "authlink/crypto/rsa.h"

namespace authlink {

constexpr int kSessionKeySize = 32;
constexpr int kSessionKeyDigits = 16;
// Bytes of RSA output per input chunk's overhead: PKCS #1 v1.5's 11 plus one.
constexpr int kRsaChunkReserve = 12;

struct SessionKey {
  char text[kSessionKeySize];  // 16 digits, NUL, zeros
};

// The longest RSA ciphertext of the 16 digits over every modulus a key
// record holds: blocks of k bytes, each carrying k - 12 digits.
constexpr int LongestKeyCiphertext() {
  int longest = 0;
  for (int k = kRsaChunkReserve + 1; k <= kMaxModulusBytes; ++k) {
    const int chunk = k - kRsaChunkReserve;
    const int blocks = (kSessionKeyDigits + chunk - 1) / chunk;
    if (blocks * k > longest) longest = blocks * k;
  }
  return longest;
}

// The key frame as sent: the length digits, "2" and the ciphertext. Far
// shorter than a message frame, so the exchange record holds only its own.
constexpr int kKeyFrameBodyCapacity = 1 + LongestKeyCiphertext();
struct KeyFrame {
  unsigned char bytes[kFrameLengthDigits + kKeyFrameBodyCapacity];
  int body_length;
};

// Fills 16 digits, each uniform over "0".."9" from the secure random source
// (bytes of 250 and more are redrawn so that no digit is favoured), then a
// NUL. Returns 1, or 0 when the random source fails (the text is wiped then).
int MakeSessionKeyText(SessionKey* key);

// Encrypts input in chunks of (modulus_bits + 7) / 8 - 12 bytes, each to one
// PKCS #1 v1.5 block appended to output (output_capacity bytes), with a
// generator seeded from the secure random source. Returns 1, or 0 when the
// random source or an RSA encryption fails or the output would not fit.
int EncryptUnderServerKey(const RsaPublicKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length);
// The same under a key prepared once (the cached server key's).
int EncryptUnderServerKey(const RsaPreparedKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length);

// Makes a new key into key and the key frame that carries it under the
// server's key into frame ("2" and the RSA ciphertext, length digits set).
// The digits and the generator's seed come from one draw of the secure
// source (a second only in the rare case that too few of its bytes make
// digits). False when the random source or RSA fails (no text is written).
bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, Frame* frame);
bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, KeyFrame* frame);

}  // namespace authlink

#endif
