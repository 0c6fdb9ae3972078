// The SEED engine's streaming interface, which unseals every received frame,
// in all four modes and both paddings, fed in pieces, against OpenSSL's
// SEED-ECB/CBC/OFB/CFB. Input: byte 0 bits 0-2 the mode code (1-4 valid,
// 0 and 5-7 not), bits 3-4 the padding code (1, 2 valid), bit 5 decrypt;
// byte 1 the piece size; 16 key bytes, 16 vector bytes, then the data.
// Checked: a bad mode fails every call with 4097 and 0 bytes; ECB/CBC with a
// bad padding code fail at the final with 4097; otherwise the verdict and the
// bytes equal OpenSSL's (padding only in ECB and CBC), with the documented
// codes (4100: padding 1, partial block; 4101: ciphertext not whole blocks;
// 4099: bad pad), and one documented difference: an empty ciphertext under
// padding 2 decrypts to nothing here, where OpenSSL refuses it. Encryption
// writes nothing after its result; no call reads or writes outside its
// buffers (each an exact heap block).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <openssl/evp.h>

#include "authlink/crypto/seed.h"
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/openssl_oracles.h"

namespace {

const char* const kCipherNames[] = {"SEED-ECB", "SEED-CBC", "SEED-OFB", "SEED-CFB"};

bool OpenSslSeed(std::uint32_t mode, bool pkcs, bool decrypt, const unsigned char* key,
                 const unsigned char* iv, const std::vector<unsigned char>& in,
                 std::vector<unsigned char>* out) {
  static EVP_CIPHER* ciphers[4] = {};
  EVP_CIPHER*& cipher = ciphers[mode - 1];
  if (cipher == nullptr) cipher = EVP_CIPHER_fetch(nullptr, kCipherNames[mode - 1], nullptr);
  if (cipher == nullptr) fuzzing::Fail("SEED cipher", __FILE__, __LINE__);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out->assign(in.size() + 32, 0);
  int n1 = 0, n2 = 0;
  const bool ok =
      EVP_CipherInit_ex2(ctx, cipher, key, iv, decrypt ? 0 : 1, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, pkcs && mode <= authlink::kSeedModeCbc ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx, out->data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out->data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  out->resize(ok ? static_cast<std::size_t>(n1 + n2) : 0);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::LoadOpenSslProviders();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 34 || size > 8000) return 0;
  const std::uint32_t mode = data[0] & 7;
  const std::uint32_t padding = (data[0] >> 3) & 3;
  const bool decrypt = (data[0] >> 5) & 1;
  static const std::size_t kPieces[] = {1, 5, 15, 16, 17, 32, 100, 8000};
  const std::size_t piece = kPieces[data[1] % 8];
  const unsigned char* key = data + 2;
  const unsigned char* iv = data + 18;
  const std::vector<unsigned char> in(data + 34, data + size);

  authlink::SeedAlgInfo info;
  std::memset(&info, 0, sizeof info);
  authlink::SetSeedAlgInfo(mode, padding, iv, &info);
  FUZZ_CHECK(authlink::SEED_KeySchedule(key, 16, &info) == authlink::SEED_OK);
  FUZZ_CHECK((decrypt ? authlink::SEED_DecInit(&info) : authlink::SEED_EncInit(&info)) ==
             authlink::SEED_OK);
  std::vector<unsigned char> out(in.size() + 16);
  fuzzing::FillSentinel(out.data(), out.size());
  const bool good_mode = mode >= authlink::kSeedModeEcb && mode <= authlink::kSeedModeCfb;
  std::size_t produced = 0;
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::size_t take = in.size() - at < piece ? in.size() - at : piece;
    std::vector<unsigned char> exact(in.begin() + static_cast<long>(at),
                                     in.begin() + static_cast<long>(at + take));
    std::uint32_t n = 7;
    const int status = decrypt ? authlink::SEED_DecUpdate(&info, exact.data(), take,
                                                          out.data() + produced, &n)
                               : authlink::SEED_EncUpdate(&info, exact.data(), take,
                                                          out.data() + produced, &n);
    FUZZ_CHECK(status == (good_mode ? authlink::SEED_OK : authlink::SEED_ERR_GENERAL));
    FUZZ_CHECK(good_mode || n == 0);
    produced += n;
  }
  std::vector<unsigned char> last(16);
  std::uint32_t n = 7;
  const int status = decrypt ? authlink::SEED_DecFinal(&info, last.data(), &n)
                             : authlink::SEED_EncFinal(&info, last.data(), &n);
  if (!good_mode) {
    FUZZ_CHECK(status == authlink::SEED_ERR_GENERAL && n == 0 && produced == 0);
    return 0;
  }
  const bool block_mode = mode <= authlink::kSeedModeCbc;
  const bool good_padding =
      padding == authlink::kSeedPaddingNone || padding == authlink::kSeedPaddingPkcs;
  if (block_mode && !good_padding) {
    FUZZ_CHECK(status == authlink::SEED_ERR_GENERAL);
    return 0;
  }
  const bool pkcs = padding == authlink::kSeedPaddingPkcs;
  std::vector<unsigned char> want;
  const bool accepted = OpenSslSeed(mode, pkcs, decrypt, key, iv, in, &want) ||
                        (decrypt && block_mode && pkcs && in.empty());
  if (!accepted) {
    int code = authlink::SEED_ERR_BAD_PADDING;
    if (!decrypt) code = authlink::SEED_ERR_PARTIAL_BLOCK;
    else if (in.size() % 16 != 0) code = authlink::SEED_ERR_CIPHERTEXT_LENGTH;
    FUZZ_CHECK(status == code);
    return 0;
  }
  FUZZ_CHECK(status == authlink::SEED_OK && n <= 16);
  if (n > 0) std::memcpy(out.data() + produced, last.data(), n);
  const std::size_t total = produced + n;
  FUZZ_CHECK(total == want.size());
  FUZZ_CHECK(total == 0 || std::memcmp(out.data(), want.data(), total) == 0);
  if (!decrypt) FUZZ_CHECK(fuzzing::IsSentinel(out.data() + total, out.size() - total));
  return 0;
}
