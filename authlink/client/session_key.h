// The session key of one connection: 16 random decimal digits whose
// character codes are the SEED key, encrypted under the server's RSA key in
// chunks and sent in the key frame (length digits, the byte "2", the
// ciphertext) ahead of any sealed frame. The exchange makes the key and its
// ciphertext before the connect (PrepareKeyFrame) and sends the frame once
// the connection is up (SendSessionKey).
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

// The key frame: the length digits, "2" and the ciphertext. Far shorter
// than a message frame, so the exchange record holds only its own.
constexpr int kKeyFrameBodyCapacity = 1 + LongestKeyCiphertext();
struct KeyFrame {
  unsigned char bytes[kFrameLengthDigits + kKeyFrameBodyCapacity];
  int body_length;  // "2" and the ciphertext
};

// Fills 16 digits, each uniform over "0".."9" (bytes of 250 and more are
// redrawn so that no digit is favoured), then a NUL, and seeds *padding, the
// generator that pads the digits' encryption. Both come from one draw of
// the secure random source, a second only when too few of its bytes make
// digits. Returns 1, or 0 when the source fails (the text wiped then).
int MakeSessionKeyText(SessionKey* key, RandomState* padding);

// Encrypts input in chunks of (modulus_bits + 7) / 8 - 12 bytes, each to one
// PKCS #1 v1.5 block appended to output (output_capacity bytes), padded from
// the seeded generator, which is cleared afterwards. Returns 1, or 0 when
// an RSA encryption fails or the output would not fit.
int EncryptUnderServerKey(const RsaPreparedKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length, RandomState* padding);

// A new key into *key and its ciphertext under the server key into frame.
// False when the random source or RSA fails.
bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, KeyFrame* frame);

// Sends the prepared frame, its length digits and "2" put in front of the
// ciphertext, with one SendAll, whose result it returns.
StepResult SendSessionKey(NetSocket socket, KeyFrame* frame);

}  // namespace authlink

#endif
