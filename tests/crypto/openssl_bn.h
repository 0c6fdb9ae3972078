// Our digit arrays as OpenSSL BIGNUMs, the oracle of the big-number and
// Montgomery test programs.
#ifndef TESTS_CRYPTO_OPENSSL_BN_H
#define TESTS_CRYPTO_OPENSSL_BN_H

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "authlink/crypto/big_number.h"

namespace authlink_test {

// A BIGNUM freed with its scope.
struct Bn {
  BIGNUM* p = BN_new();
  ~Bn() { BN_free(p); }
};

inline void ToBn(const authlink::Digit* a, int digits, Bn* out) {
  std::vector<unsigned char> bytes(4 * static_cast<std::size_t>(digits));
  authlink::EncodeNumber(bytes.data(), static_cast<std::uint32_t>(bytes.size()), a, digits);
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), out->p);
}

// Whether a (digits digits) is the number expected.
inline bool EqualsBn(const authlink::Digit* a, int digits, const BIGNUM* expected) {
  Bn bn;
  ToBn(a, digits, &bn);
  return BN_cmp(bn.p, expected) == 0;
}

}  // namespace authlink_test

#endif
