// The client's DER reader of the server's public key, against OpenSSL. The
// first byte chooses the form (bit 0: SubjectPublicKeyInfo, else PKCS #1);
// the rest is the DER, alone in a heap block of its size.
// - An accepted key has 1..1024 bits, its bit count is the modulus's bit
//   length and its numbers are OpenSSL's reading of the same bytes.
// - Canonical DER of an RSA key within 1024 bits (OpenSSL reads it and writes
//   it back byte for byte) is accepted.
// - The raw public operation under an accepted key equals OpenSSL's modular
//   exponentiation, for any modulus, odd or even.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "authlink/crypto/rsa.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct OpenSslKey {
  bool canonical = false;  // read, RSA, and written back to the same bytes
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  ~OpenSslKey() {
    BN_free(n);
    BN_free(e);
  }
};

void ReadWithOpenSsl(const std::vector<unsigned char>& der, bool info, OpenSslKey* out) {
  const unsigned char* p = der.data();
  EVP_PKEY* key = info ? d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()))
                       : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
  if (key == nullptr) return;
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA &&
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &out->n) == 1 &&
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &out->e) == 1) {
    unsigned char* again = nullptr;
    const int length = info ? i2d_PUBKEY(key, &again) : i2d_PublicKey(key, &again);
    out->canonical = length == static_cast<int>(der.size()) &&
                     std::memcmp(again, der.data(), der.size()) == 0;
    OPENSSL_free(again);
  }
  EVP_PKEY_free(key);
}

bool SameNumber(const unsigned char* ours, const BIGNUM* theirs) {
  unsigned char bytes[authlink::kMaxModulusBytes];
  if (BN_is_negative(theirs) || BN_bn2binpad(theirs, bytes, sizeof bytes) < 0) return false;
  return std::memcmp(bytes, ours, sizeof bytes) == 0;
}

void CheckPublicBlock(const authlink::RsaPublicKey& key) {
  const std::uint32_t k = (key.bits + 7) / 8;
  const unsigned char* n = key.modulus + authlink::kMaxModulusBytes - k;
  // x = n / 2, always below n.
  std::vector<unsigned char> x(k);
  unsigned carry = 0;
  for (std::uint32_t i = 0; i < k; ++i) {
    x[i] = static_cast<unsigned char>((n[i] >> 1) | carry);
    carry = (n[i] & 1) << 7;
  }
  unsigned char out[authlink::kMaxModulusBytes];
  std::uint32_t out_length = 0;
  authlink::RsaPreparedKey prepared;
  authlink::RsaPrepareKey(&prepared, &key);
  FUZZ_CHECK(authlink::RsaPublicBlockPrepared(out, &out_length, x.data(), k, &prepared) ==
             authlink::RSA_OK);
  FUZZ_CHECK(out_length == k);

  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* bn_n = BN_bin2bn(n, static_cast<int>(k), nullptr);
  BIGNUM* bn_e = BN_bin2bn(key.exponent, authlink::kMaxModulusBytes, nullptr);
  BIGNUM* bn_x = BN_bin2bn(x.data(), static_cast<int>(k), nullptr);
  BIGNUM* bn_r = BN_new();
  FUZZ_CHECK(BN_mod_exp(bn_r, bn_x, bn_e, bn_n, ctx) == 1);
  std::vector<unsigned char> want(k);
  FUZZ_CHECK(BN_bn2binpad(bn_r, want.data(), static_cast<int>(k)) == static_cast<int>(k));
  FUZZ_CHECK(std::memcmp(out, want.data(), k) == 0);
  BN_free(bn_n);
  BN_free(bn_e);
  BN_free(bn_x);
  BN_free(bn_r);
  BN_CTX_free(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool info = data[0] & 1;
  const std::vector<unsigned char> der(data + 1, data + size);
  std::vector<unsigned char> exact(der);

  authlink::RsaPublicKey key;
  std::memset(&key, 0, sizeof key);
  const char* problem = nullptr;
  const bool ok = authlink::ParseRsaPublicKeyDer(exact.empty() ? nullptr : exact.data(),
                                                 exact.size(), info, &key, &problem);
  OpenSslKey theirs;
  ReadWithOpenSsl(der, info, &theirs);
  if (!ok) {
    FUZZ_CHECK(problem != nullptr && problem[0] != '\0');
    const bool small = theirs.n != nullptr && !BN_is_negative(theirs.n) && !BN_is_zero(theirs.n) &&
                       BN_num_bits(theirs.n) <= 1024 && !BN_is_negative(theirs.e) &&
                       !BN_is_zero(theirs.e) && BN_num_bits(theirs.e) <= 1024;
    FUZZ_CHECK(!(theirs.canonical && small));
    return 0;
  }
  FUZZ_CHECK(key.bits >= 1 && key.bits <= 1024);
  const std::uint32_t k = (key.bits + 7) / 8;
  for (std::uint32_t i = 0; i < authlink::kMaxModulusBytes - k; ++i) FUZZ_CHECK(key.modulus[i] == 0);
  FUZZ_CHECK(key.modulus[authlink::kMaxModulusBytes - k] >> ((key.bits - 1) % 8) == 1);
  if (theirs.n != nullptr) {
    FUZZ_CHECK(SameNumber(key.modulus, theirs.n));
    FUZZ_CHECK(SameNumber(key.exponent, theirs.e));
  }
  CheckPublicBlock(key);
  return 0;
}
