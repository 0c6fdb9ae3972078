// SEED engine against OpenSSL's legacy SEED as an independent oracle: every
// mode, both directions, messages in random splits.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "authlink/crypto/seed.h"
#include "tests/crypto/seed_message.h"

namespace authlink {
namespace {

using namespace authlink_test;

// Checks the SEED engine byte for byte against OpenSSL: both encrypt the same random message, then
// each side's ciphertext is decrypted by the other. The suite setup loads the providers once, and
// the test aborts if the legacy one is absent, because the cipher fetch in the helper depends on
// it. The test then walks a table of modes and paddings over a list of lengths, with the helper
// computing the reference in one call while the engine receives the message in pieces.
class SeedOracle : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading a provider explicitly turns off OpenSSL's automatic loading of the default one, so
    // it has to be loaded by hand beside the legacy provider.
    default_ = OSSL_PROVIDER_load(nullptr, "default");
  }
  static void TearDownTestSuite() {
    if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
    if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
  }

  // OpenSSL's answer for one whole message.
  static Bytes OpenSsl(const char* name, bool encrypt, bool pad, const Bytes& key, const Bytes& iv,
                       const Bytes& in) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EXPECT_NE(cipher, nullptr) << name;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding can add a full block, so 16 bytes in may give 32 out; the spare 32 bytes cover that
    // in either direction.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    // The final call writes behind the n bytes already produced. A padded 20-byte ECB message
    // gives n = 16 and m = 16, and the resize then cuts the buffer to 32.
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    out.resize(static_cast<std::size_t>(n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
  }

  static OSSL_PROVIDER* legacy_;
  static OSSL_PROVIDER* default_;
};
OSSL_PROVIDER* SeedOracle::legacy_ = nullptr;
OSSL_PROVIDER* SeedOracle::default_ = nullptr;

TEST_F(SeedOracle, AllModesBothDirectionsInRandomSplits) {
  ASSERT_NE(legacy_, nullptr) << "OpenSSL legacy provider not available";
  struct Mode {
    const char* name;
    std::uint32_t mode;
    std::uint32_t padding;
    bool whole_blocks_only;
  };
  const Mode modes[] = {
      {"SEED-ECB", kSeedModeEcb, kSeedPaddingPkcs, false},
      {"SEED-CBC", kSeedModeCbc, kSeedPaddingPkcs, false},
      {"SEED-ECB", kSeedModeEcb, kSeedPaddingNone, true},
      {"SEED-CBC", kSeedModeCbc, kSeedPaddingNone, true},
      {"SEED-OFB", kSeedModeOfb, kSeedPaddingPkcs, false},
      {"SEED-CFB", kSeedModeCfb, kSeedPaddingPkcs, false},
  };
  // The fixed seed makes keys, IVs, messages and cuts repeat on each run. They share this one
  // generator, so an added or reordered draw changes all the later ones.
  std::mt19937 rng(20261222);
  auto random = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
    return b;
  };
  auto random_cuts = [&](std::size_t length) {
    std::vector<std::size_t> cuts;
    const std::size_t count = rng() % 5;
    // The modulus is length + 1 so that a cut may fall at the very end. Cuts at 0 and equal cuts
    // can occur as well, and sorting puts the positions in message order.
    for (std::size_t i = 0; i < count; ++i) cuts.push_back(length == 0 ? 0 : rng() % (length + 1));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {1024u, 2032u, 4096u, 5000u, 8191u}) lengths.push_back(n);

  for (const Mode& m : modes) {
    for (std::size_t length : lengths) {
      // Without padding, OpenSSL's final call fails on a partial block, so these rows run only
      // lengths that are multiples of 16.
      if (m.whole_blocks_only && length % 16 != 0) continue;
      SCOPED_TRACE(testing::Message()
                   << m.name << " padding " << m.padding << " length " << length);
      const Bytes key = random(16), iv = random(16), plain = random(length);
      // The OFB and CFB rows also get true here, which has no effect: OpenSSL pads only block
      // modes.
      const bool pad = m.padding == kSeedPaddingPkcs && !m.whole_blocks_only;
      const Bytes expected = OpenSsl(m.name, true, pad, key, iv, plain);

      // One context serves both directions, so decryption passes only if the encryption before it
      // leaves nothing behind that affects the next message.
      SeedAlgInfo info = MakeContext(m.mode, m.padding, key, iv.data());
      Bytes cipher, back;
      ASSERT_EQ(RunMessage(&info, true, plain, random_cuts(plain.size()), &cipher), SEED_OK);
      ASSERT_EQ(cipher, expected);
      ASSERT_EQ(RunMessage(&info, false, expected, random_cuts(expected.size()), &back), SEED_OK);
      ASSERT_EQ(back, plain);
      // OpenSSL decrypts ours, too.
      ASSERT_EQ(OpenSsl(m.name, false, pad, key, iv, cipher), plain);
    }
  }
}

}  // namespace
}  // namespace authlink
