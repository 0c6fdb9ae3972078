// RSAES-PKCS1-v1_5 encryption (RFC 8017 7.2.1) over the arithmetic module.
#include "authlink/crypto/rsa.h"

#include <cstring>

#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// Fills ps[0..length) with the generator's next non-zero bytes, in stream
// order: the same bytes, and the same generator state afterwards, as
// drawing one byte at a time and skipping zeros, in a few calls instead of
// one per byte. Returns the generator's result.
int DrawNonZeroBytes(unsigned char* ps, std::uint32_t length, RandomState* random) {
  std::uint32_t filled = 0;
  while (filled < length) {
    const int result = RandomGenerate(ps + filled, length - filled, random);
    if (result != RANDOM_OK) return result;
    // Mostly there is no zero among them (109 bytes: about two times in three).
    if (std::memchr(ps + filled, 0, length - filled) == nullptr) break;
    std::uint32_t kept = filled;
    for (std::uint32_t i = filled; i < length; ++i) {
      const unsigned char byte = ps[i];
      ps[kept] = byte;
      kept += byte != 0 ? 1 : 0;
    }
    filled = kept;
  }
  return RANDOM_OK;
}

// An even modulus, which has no Montgomery form: by division, with the
// result in a frame of its own, copied over the message.
__attribute__((noinline)) void PowerByDivision(Digit* m, const RsaPreparedKey* key,
                                               int n_digits) {
  Digit c[kNumberDigits];
  ModExpByDivision(c, m, key->exponent, key->exponent_digits, key->modulus, n_digits);
  std::memcpy(m, c, static_cast<std::size_t>(n_digits) * sizeof c[0]);
  shared::SecureWipe(c, sizeof c);
}

}  // namespace

void RsaPrepareKey(RsaPreparedKey* prepared, const RsaPublicKey* key) {
  prepared->key = *key;
  DecodeNumber(prepared->modulus, kNumberDigits, key->modulus, kMaxModulusBytes);
  DecodeNumber(prepared->exponent, kNumberDigits, key->exponent, kMaxModulusBytes);
  prepared->modulus_digits = SignificantDigits(prepared->modulus, kNumberDigits);
  prepared->exponent_digits = SignificantDigits(prepared->exponent, kNumberDigits);
  PrepareMontgomery(&prepared->montgomery, prepared->modulus, prepared->modulus_digits,
                    DetectKernel());
}

int RsaPublicEncryptPrepared(unsigned char* output, std::uint32_t* output_length,
                             const unsigned char* input, std::uint32_t input_length,
                             const RsaPreparedKey* key, RandomState* random) {
  if (key->key.bits > static_cast<std::uint32_t>(kMaxModulusBits)) return RSA_ERR_LENGTH;
  const std::uint32_t k = (key->key.bits + 7) / 8;
  if (static_cast<std::uint64_t>(input_length) + kRsaPaddingOverhead > k) return RSA_ERR_LENGTH;

  // EM = 0x00 0x02 PS 0x00 M with PS of non-zero random bytes.
  unsigned char em[kMaxModulusBytes];
  const std::uint32_t separator = k - input_length - 1;
  em[0] = 0x00;
  em[1] = 0x02;
  // An unseeded generator writes nothing: stop rather than spin.
  int result = DrawNonZeroBytes(em + 2, separator - 2, random);
  if (result == RSA_OK) {
    em[separator] = 0x00;
    if (input_length > 0) std::memcpy(em + separator + 1, input, input_length);
    result = RsaPublicBlockPrepared(output, output_length, em, k, key);
  }
  shared::SecureWipe(em, sizeof em);
  return result;
}

int RsaPublicBlockPrepared(unsigned char* output, std::uint32_t* output_length,
                           const unsigned char* input, std::uint32_t input_length,
                           const RsaPreparedKey* key) {
  if (key->key.bits > static_cast<std::uint32_t>(kMaxModulusBits)) return RSA_ERR_LENGTH;
  // Longer inputs are accepted only when the extra leading bytes are zero;
  // otherwise the integer cannot be below a 1024-bit modulus.
  while (input_length > static_cast<std::uint32_t>(kMaxModulusBytes)) {
    if (*input != 0) return RSA_ERR_DATA;
    ++input;
    --input_length;
  }
  const std::uint32_t k = (key->key.bits + 7) / 8;
  const int n_digits = key->modulus_digits;
  // The power replaces the message in m: the exponentiation has read all of
  // its base before it writes the result.
  Digit m[kNumberDigits];
  DecodeNumber(m, kNumberDigits, input, input_length);

  int result = RSA_OK;
  if (CompareNumbers(m, key->modulus, kNumberDigits) >= 0) {
    result = RSA_ERR_DATA;
  } else if (key->montgomery.words > 0) {
    MontgomeryModExp(m, m, n_digits, key->exponent, key->exponent_digits, key->montgomery);
  } else {
    PowerByDivision(m, key, n_digits);
  }
  if (result == RSA_OK) {
    *output_length = k;
    EncodeNumber(output, k, m, n_digits);
  }
  shared::SecureWipe(m, sizeof m);
  return result;
}

}  // namespace authlink
