// RSA public-key encryption with PKCS #1 v1.5 padding (RFC 8017 7.2.1,
// block type 2) for moduli of up to 1024 bits. No private-key operation.
#ifndef AUTHLINK_CRYPTO_RSA_H
#define AUTHLINK_CRYPTO_RSA_H

#include <cstdint>

#include "authlink/crypto/big_number.h"
#include "authlink/crypto/montgomery.h"
#include "authlink/crypto/random_bytes.h"

namespace authlink {

constexpr int RSA_OK = 0;
constexpr int RSA_ERR_DATA = 1025;    // input integer not below the modulus
constexpr int RSA_ERR_LENGTH = 1030;  // message longer than k - 11 bytes, or bits > 1024

// Bytes of PKCS #1 v1.5 overhead: 0x00 0x02, at least 8 padding bytes, 0x00.
constexpr std::uint32_t kRsaPaddingOverhead = 11;

// Public key record. k = (bits + 7) / 8 bytes, taken from bits, not from
// the modulus bytes.
struct RsaPublicKey {
  std::uint32_t bits;                          // 1 to 1024
  unsigned char modulus[kMaxModulusBytes];     // big-endian, right-aligned
  unsigned char exponent[kMaxModulusBytes];    // big-endian, right-aligned
};

// A key record with what every encryption under it would otherwise work out
// again: its numbers in digits and the Montgomery context of its modulus.
// Made once per loaded key by RsaPrepareKey, read-only afterwards; it holds
// only public values.
struct RsaPreparedKey {
  RsaPublicKey key;
  Digit modulus[kNumberDigits];
  Digit exponent[kNumberDigits];
  int modulus_digits;
  int exponent_digits;
  MontgomeryContext montgomery;  // words 0 for an even modulus: division then
};

// Prepares for the fastest arithmetic of this processor.
void RsaPrepareKey(RsaPreparedKey* prepared, const RsaPublicKey* key);

// Pads one message of at most k - 11 bytes with non-zero random bytes from
// a fully seeded generator (drawn as one block, zero bytes replaced by the
// bytes that follow them in the generator's stream) and encrypts it; output
// is always k bytes (room for 128). Returns 0, 1030 (message too long, or a
// key record with more than 1024 bits, which the fixed buffers cannot
// hold), 1032 when the generator still needs seed (it would never yield a
// non-zero byte; nothing is written then) or the result of RsaPublicBlockPrepared.
// The padded block is wiped before returning.
int RsaPublicEncryptPrepared(unsigned char* output, std::uint32_t* output_length,
                             const unsigned char* input, std::uint32_t input_length,
                             const RsaPreparedKey* key, RandomState* random);

// Raw operation: output = input^e mod n as k big-endian bytes (leading
// zeros kept). input is big-endian; longer than 128 bytes it is accepted
// only with zero leading bytes. Returns 0, 1025 when the input is not below
// the modulus (nothing written then; a zero modulus always gives 1025), or
// 1030 for a key record with more than 1024 bits.
int RsaPublicBlockPrepared(unsigned char* output, std::uint32_t* output_length,
                           const unsigned char* input, std::uint32_t input_length,
                           const RsaPreparedKey* key);

}  // namespace authlink

#endif
