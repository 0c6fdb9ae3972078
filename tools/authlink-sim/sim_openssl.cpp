#include "sim_openssl.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <vector>

namespace authlink_sim {
namespace {

// SEED lives in the legacy provider. Unloaded at exit (before OpenSSL's own
// clean-up, which was registered earlier), so leak checkers stay quiet.
struct Providers {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  ~Providers() {
    if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
    if (base != nullptr) OSSL_PROVIDER_unload(base);
  }
};

// The EVP_PKEY of a PEM private key, or null.
EVP_PKEY* KeyOfPem(const std::string& private_pem) {
  BIO* in = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  return key;
}

}  // namespace

void LoadProviders() { static Providers providers; }

bool DecryptKey(void* key, const std::string& ciphertext, std::string* plaintext) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<EVP_PKEY*>(key), nullptr);
  bool ok = context != nullptr && EVP_PKEY_decrypt_init(context) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1;
  unsigned char out[512];
  std::size_t out_length = sizeof out;
  ok = ok && EVP_PKEY_decrypt(context, out, &out_length,
                              reinterpret_cast<const unsigned char*>(ciphertext.data()),
                              ciphertext.size()) == 1;
  EVP_PKEY_CTX_free(context);
  if (ok) plaintext->assign(reinterpret_cast<char*>(out), out_length);
  return ok;
}

void* ReadPrivateKey(const std::string& private_key_pem) {
  LoadProviders();
  return KeyOfPem(private_key_pem);
}

void FreePrivateKey(void* key) { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

bool SeedCbc(bool encrypt, const std::string& key, const std::string& input, bool pad,
             std::string* output) {
  LoadProviders();
  if (key.size() < 16) return false;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  unsigned char iv[16] = {0};
  std::vector<unsigned char> out(input.size() + 32);
  int length = 0;
  int final_length = 0;
  bool ok = cipher != nullptr && context != nullptr &&
            EVP_CipherInit_ex(context, cipher, nullptr,
                              reinterpret_cast<const unsigned char*>(key.data()), iv,
                              encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(context, pad ? 1 : 0) == 1 &&
            EVP_CipherUpdate(context, out.data(), &length,
                             reinterpret_cast<const unsigned char*>(input.data()),
                             static_cast<int>(input.size())) == 1 &&
            EVP_CipherFinal_ex(context, out.data() + length, &final_length) == 1;
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
  if (ok) output->assign(reinterpret_cast<char*>(out.data()), length + final_length);
  return ok;
}

namespace {

// What a memory BIO holds, and the BIO freed.
std::string TakeBioText(BIO* bio) {
  std::string text;
  char* data = nullptr;
  long size = bio != nullptr ? BIO_get_mem_data(bio, &data) : 0;
  if (size > 0) text.assign(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

}  // namespace

std::string GenerateRsaPrivateKeyPem(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  BIO* bio = BIO_new(BIO_s_mem());
  bool ok = key != nullptr && bio != nullptr &&
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::string pem = TakeBioText(bio);
  EVP_PKEY_free(key);
  return ok ? pem : std::string();
}

std::string PublicKeyPemOf(const std::string& private_pem, bool spki) {
  EVP_PKEY* key = KeyOfPem(private_pem);
  BIO* out = BIO_new(BIO_s_mem());
  int ok = 0;
  if (key != nullptr && out != nullptr) {
    if (spki) {
      ok = PEM_write_bio_PUBKEY(out, key);
    } else {
      // PKCS #1 RSAPublicKey through the encoder-free DER route.
      unsigned char* der = nullptr;
      int length = i2d_PublicKey(key, &der);
      if (length > 0) {
        ok = PEM_write_bio(out, "RSA PUBLIC KEY", "", der, length);
        OPENSSL_free(der);
      }
    }
  }
  std::string pem = TakeBioText(out);
  EVP_PKEY_free(key);
  return ok > 0 ? pem : std::string();
}

bool PublicNumbersHexOf(const std::string& private_pem, std::string* modulus,
                        std::string* exponent) {
  EVP_PKEY* key = KeyOfPem(private_pem);
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  bool ok = key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1 &&
            EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) == 1;
  if (ok) {
    char* n_hex = BN_bn2hex(n);
    char* e_hex = BN_bn2hex(e);
    *modulus = n_hex;
    *exponent = e_hex;
    OPENSSL_free(n_hex);
    OPENSSL_free(e_hex);
  }
  BN_free(n);
  BN_free(e);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace authlink_sim
