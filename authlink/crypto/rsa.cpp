// RSAES-PKCS1-v1_5 encryption (RFC 8017 7.2.1) over the arithmetic module.
#include "authlink/crypto/rsa.h"

#include <cstring>

#include "shared/secure_wipe.h"

namespace authlink {

int RsaPublicEncrypt(unsigned char* output, std::uint32_t* outputLength, const unsigned char* input,
                     std::uint32_t inputLength, const RsaPublicKey* key, RandomState* random) {
  if (key->bits > static_cast<std::uint32_t>(kMaxModulusBits)) return RSA_ERR_LENGTH;
  const std::uint32_t k = (key->bits + 7) / 8;
  if (static_cast<std::uint64_t>(inputLength) + kRsaPaddingOverhead > k) return RSA_ERR_LENGTH;

  // EM = 0x00 0x02 PS 0x00 M with PS of non-zero random bytes.
  unsigned char em[kMaxModulusBytes];
  unsigned char drawn = 0;
  int result = RSA_OK;
  em[0] = 0x00;
  em[1] = 0x02;
  const std::uint32_t separator = k - inputLength - 1;
  for (std::uint32_t i = 2; i < separator && result == RSA_OK; ++i) {
    do {
      // An unseeded generator writes nothing; stop rather than spin.
      result = RandomGenerate(&drawn, 1, random);
    } while (result == RSA_OK && drawn == 0);
    em[i] = drawn;
  }
  if (result == RSA_OK) {
    em[separator] = 0x00;
    if (inputLength > 0) std::memcpy(em + separator + 1, input, inputLength);
    result = RsaPublicBlock(output, outputLength, em, k, key);
  }
  shared::SecureWipe(em, sizeof em);
  shared::SecureWipe(&drawn, sizeof drawn);
  return result;
}

int RsaPublicBlock(unsigned char* output, std::uint32_t* outputLength, const unsigned char* input,
                   std::uint32_t inputLength, const RsaPublicKey* key) {
  if (key->bits > static_cast<std::uint32_t>(kMaxModulusBits)) return RSA_ERR_LENGTH;
  // Longer inputs are accepted only when the extra leading bytes are zero;
  // otherwise the integer cannot be below a 1024-bit modulus.
  while (inputLength > static_cast<std::uint32_t>(kMaxModulusBytes)) {
    if (*input != 0) return RSA_ERR_DATA;
    ++input;
    --inputLength;
  }
  const std::uint32_t k = (key->bits + 7) / 8;
  Digit m[kNumberDigits], n[kNumberDigits], e[kNumberDigits], c[kNumberDigits];
  DecodeNumber(m, kNumberDigits, input, inputLength);
  DecodeNumber(n, kNumberDigits, key->modulus, kMaxModulusBytes);
  DecodeNumber(e, kNumberDigits, key->exponent, kMaxModulusBytes);
  const int nDigits = SignificantDigits(n, kNumberDigits);
  const int eDigits = SignificantDigits(e, kNumberDigits);

  int result = RSA_OK;
  if (CompareNumbers(m, n, kNumberDigits) >= 0) {
    result = RSA_ERR_DATA;
  } else {
    ModExp(c, m, e, eDigits, n, nDigits);
    *outputLength = k;
    EncodeNumber(output, k, c, nDigits);
  }
  shared::SecureWipe(m, sizeof m);
  shared::SecureWipe(c, sizeof c);
  return result;
}

}  // namespace authlink
