/*
 * Recomputes cipher and base64 results with OpenSSL so that fuzz targets can compare them with the
 * code under test. Both cipher paths load the providers first and keep their fetched cipher in a
 * static for later calls. OpenSslSignCipher unwraps a working key with one DES decryption, then
 * runs the data through DesEcb under it. Setup failures abort through Fail, whereas input that
 * OpenSSL rejects in the SEED or base64 decoders comes back as false.
 */
#include "fuzz/support/openssl_oracles.h"

#include <cstdlib>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "fuzz/support/fuzz_support.h"

namespace fuzzing {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// 16 hexadecimal digits to 8 bytes, by the C library.
void KeyBytes(const char* text, unsigned char* out) {
  for (int i = 0; i < 8; ++i) {
    // Each pair of digits is terminated separately so that strtoul stops after it: "3F" gives 63.
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
  }
}

// DES-ECB over whole blocks, no padding.
void DesEcb(bool encrypt, const unsigned char key[8], const unsigned char* in, std::size_t length,
            unsigned char* out) {
  LoadOpenSslProviders();
  // The providers must be loaded before this runs: the static is set once, so a failed fetch would
  // never be retried.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
  if (cipher == nullptr) Fail("DES-ECB", __FILE__, __LINE__);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n1 = 0, n2 = 0;
  // With padding left on, encrypting 8 bytes would yield 16 and overrun an output sized for whole
  // blocks.
  const bool ok = EVP_CipherInit_ex2(ctx, cipher, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out, &n1, in, static_cast<int>(length)) == 1 &&
                  EVP_CipherFinal_ex(ctx, out + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok || static_cast<std::size_t>(n1 + n2) != length) Fail("DES-ECB", __FILE__, __LINE__);
}

}  // namespace

void LoadOpenSslProviders() {
  static bool loaded = false;
  if (loaded) return;
  // Loading a provider explicitly turns off OpenSSL's automatic fallback to the default one, so
  // that one is loaded by name too.
  if (OSSL_PROVIDER_load(nullptr, "legacy") == nullptr ||
      OSSL_PROVIDER_load(nullptr, "default") == nullptr) {
    Fail("OpenSSL providers", __FILE__, __LINE__);
  }
  loaded = true;
}

bool OpenSslSeedCbc(bool encrypt, const unsigned char key[16], const unsigned char* in,
                    std::size_t length, std::vector<unsigned char>* out) {
  LoadOpenSslProviders();
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  if (cipher == nullptr) Fail("SEED-CBC", __FILE__, __LINE__);
  const unsigned char iv[16] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Leaves room for padding, which adds a full block to input that is already whole: 16 bytes
  // encrypt to 32.
  out->assign(length + 32, 0);
  int n1 = 0, n2 = 0;
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CipherUpdate(ctx, out->data(), &n1, in, static_cast<int>(length)) == 1 &&
            EVP_CipherFinal_ex(ctx, out->data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  // A refused input leaves the result empty, with no partly decrypted bytes in it.
  out->resize(ok ? static_cast<std::size_t>(n1 + n2) : 0);
  return ok;
}

bool OpenSslBase64Decode(const char* text, std::vector<unsigned char>* bytes, int* padding) {
  std::string compact;
  for (const char* p = text; *p != '\0'; ++p) {
    if (IsBlank(*p)) continue;
    if (!InAlphabet(*p) && *p != '=') return false;
    compact += *p;
  }
  const std::size_t first_pad = compact.find('=');
  // Counts everything from the first "=" to the end, so "QQ=Q" gives 2 here and is refused only by
  // the search for other characters below.
  const std::size_t pad = first_pad == std::string::npos ? 0 : compact.size() - first_pad;
  if (pad > 2) return false;
  if (pad > 0 && compact.find_first_not_of('=', first_pad) != std::string::npos) return false;
  std::vector<unsigned char> out(compact.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                static_cast<int>(compact.size()));
  // Also refuses a text whose length without blanks is not a multiple of 4.
  if (n < 0) return false;
  for (std::size_t i = 0; i < pad; ++i) {
    // "QQ==" decodes to 41 00 00 in hex and passes; "QR==" gives 41 10 00 and is refused. Any
    // padding implies at least one full group, so the index cannot go below zero.
    if (out[static_cast<std::size_t>(n) - 1 - i] != 0) return false;
  }
  out.resize(static_cast<std::size_t>(n) - pad);
  *bytes = out;
  *padding = static_cast<int>(pad);
  return true;
}

std::string OpenSslBase64Encode(const unsigned char* data, std::size_t length) {
  // The extra byte takes the NUL that EVP_EncodeBlock appends and leaves out of its count: 4 bytes
  // need 8 characters plus 1.
  std::vector<unsigned char> out((length + 2) / 3 * 4 + 1);
  const int n = EVP_EncodeBlock(out.data(), data, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

std::vector<unsigned char> OpenSslSignCipher(bool encrypt, int index, const unsigned char* data,
                                             std::size_t length) {
  return OpenSslSignCipher(encrypt, CodecMasterKeyText(), CodecKeyText(index), data, length);
}

std::vector<unsigned char> OpenSslSignCipher(bool encrypt, const char* master_text,
                                             const char* entry_text, const unsigned char* data,
                                             std::size_t length) {
  unsigned char master[8], wrapped[8], working[8];
  KeyBytes(master_text, master);
  KeyBytes(entry_text, wrapped);
  // The entry is decrypted in both directions; `encrypt` applies to the data only.
  DesEcb(false, master, wrapped, 8, working);
  // For 13 bytes, encryption handles 16, the last 3 being zeros, and decryption handles 8 and
  // drops the other 5.
  const std::size_t whole = encrypt ? (length + 7) / 8 * 8 : length / 8 * 8;
  std::vector<unsigned char> in(whole, 0);
  if (whole > 0 && length > 0) std::memcpy(in.data(), data, whole < length ? whole : length);
  std::vector<unsigned char> out(whole);
  if (whole > 0) DesEcb(encrypt, working, in.data(), whole, out.data());
  return out;
}

}  // namespace fuzzing
