// SEED engine: published vectors, the streaming rules of each mode, and
// OpenSSL's legacy SEED as an independent oracle.
#include "authlink/crypto/seed.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace authlink {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// RFC 4269 Appendix B.
struct BlockVector {
  const char* key;
  const char* plain;
  const char* cipher;
};
const BlockVector kRfc4269[] = {
    {"00000000000000000000000000000000", "000102030405060708090a0b0c0d0e0f",
     "5ebac6e0054e166819aff1cc6d346cdb"},
    {"000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "c11f22f20140505084483597e4370f43"},
    {"4706480851e61be85d74bfb3fd956185", "83a2f8a288641fb9a4e9a5cc2f131c7d",
     "ee54d13ebcae706d226bc3142cd40d4a"},
    {"28dbc3bc49ffd87dcfa509b11d422be7", "b41e6be2eba84a148e2eed84593c5ec7",
     "9b9b7bfcd1813cb95d0b3618f40f5122"},
};

SeedAlgInfo MakeContext(std::uint32_t mode, std::uint32_t padding, const Bytes& key,
                        const unsigned char* iv = nullptr) {
  SeedAlgInfo info;
  std::memset(&info, 0, sizeof info);
  SetSeedAlgInfo(mode, padding, iv, &info);
  EXPECT_EQ(SEED_KeySchedule(key.data(), static_cast<std::uint32_t>(key.size()), &info), SEED_OK);
  return info;
}

// Runs a whole message through init / updates at the given split points /
// final. Returns the result code of the first failing call.
int RunMessage(SeedAlgInfo* info, bool encrypt, const Bytes& in, const std::vector<std::size_t>& cuts,
        Bytes* out) {
  out->assign(in.size() + 32, 0);
  std::uint32_t produced = 0;
  (encrypt ? SEED_EncInit : SEED_DecInit)(info);
  std::size_t from = 0;
  std::vector<std::size_t> points = cuts;
  points.push_back(in.size());
  for (std::size_t to : points) {
    Bytes piece(in.begin() + static_cast<long>(from), in.begin() + static_cast<long>(to));
    std::uint32_t n = 0;
    const int rc = (encrypt ? SEED_EncUpdate : SEED_DecUpdate)(
        info, piece.data(), static_cast<std::uint32_t>(piece.size()), out->data() + produced, &n);
    if (rc != SEED_OK) return rc;
    produced += n;
    from = to;
  }
  std::uint32_t n = 0;
  const int rc = (encrypt ? SEED_EncFinal : SEED_DecFinal)(info, out->data() + produced, &n);
  if (rc != SEED_OK) return rc;
  out->resize(produced + n);
  return SEED_OK;
}

int RunMessage(SeedAlgInfo* info, bool encrypt, const Bytes& in, Bytes* out) {
  return RunMessage(info, encrypt, in, {}, out);
}

TEST(SeedVectors, Rfc4269ThroughBlockFunctionsAndEcb) {
  for (const BlockVector& v : kRfc4269) {
    SCOPED_TRACE(v.key);
    const Bytes key = Hex(v.key), plain = Hex(v.plain), cipher = Hex(v.cipher);
    SeedAlgInfo info = MakeContext(kSeedModeEcb, kSeedPaddingNone, key);
    Bytes block = plain;
    SEED_EncryptBlock(info.roundKeys, block.data());
    EXPECT_EQ(block, cipher);
    SEED_DecryptBlock(info.roundKeys, block.data());
    EXPECT_EQ(block, plain);

    Bytes out;
    ASSERT_EQ(RunMessage(&info, true, plain, &out), SEED_OK);
    EXPECT_EQ(out, cipher);
    ASSERT_EQ(RunMessage(&info, false, cipher, &out), SEED_OK);
    EXPECT_EQ(out, plain);
  }
}

// RFC 4196 section 4: SEED-CBC of whole blocks (no padding), cases 1 and 2.
struct CbcVector {
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};
const CbcVector kRfc4196[] = {
    {"ed2401ad22fa255991bafdb01fefd697", "93eb149f92c9905bae5cd34da06c3c8e",
     "b40d7003d9b6904b35622750c91a24575bb9a632364aa26e3ac0cf3a9c9d0dcb",
     "f072c5b1a0588c105af8301adcd91dd067f6822155304bf3aad75ceb44341c25"},
    {"88e34f8f081779f1e9f394370ad40589", "268d66a735a81a816fbad9fa36162501",
     "d76d0d18327ec562b15e6bc365ac0c0f8d41e0bb938568aeebfd92ed1affa096"
     "394d20fc5277ddfc4de8b0fce1eb2b93d4ae40ef4768c613b50b8942f7d4b9b3",
     "a293eae9d9aebfac37ba714bd774e427e8b706d7e7d9a097228639e0b62b3b34"
     "ced11609cef2abaaec2edf979308f379c31527a8267783e5cba3538982b48d06"},
};

TEST(SeedVectors, Rfc4196CbcWholeAndSplitAtEveryByte) {
  for (const CbcVector& v : kRfc4196) {
    SCOPED_TRACE(v.key);
    const Bytes key = Hex(v.key), iv = Hex(v.iv), plain = Hex(v.plain), cipher = Hex(v.cipher);
    for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
      const std::vector<std::size_t> cuts = {cut};
      Bytes out;
      SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingNone, key, iv.data());
      ASSERT_EQ(RunMessage(&info, true, plain, cuts, &out), SEED_OK);
      EXPECT_EQ(out, cipher) << "split at " << cut;
      info = MakeContext(kSeedModeCbc, kSeedPaddingNone, key, iv.data());
      ASSERT_EQ(RunMessage(&info, false, cipher, cuts, &out), SEED_OK);
      EXPECT_EQ(out, plain) << "split at " << cut;
    }
  }
}

// ---- the streaming rules ------------------------------------------------

const Bytes kKey = Hex("0123456789abcdeffedcba9876543210");

Bytes EncryptBlock(const Bytes& key, Bytes block) {
  SeedAlgInfo info = MakeContext(kSeedModeEcb, kSeedPaddingNone, key);
  SEED_EncryptBlock(info.roundKeys, block.data());
  return block;
}

TEST(SeedStreaming, CbcPkcsOutputLengths) {
  struct Case {
    std::size_t plain;
    std::size_t cipher;
  };
  for (const Case& c : {Case{0, 16}, Case{15, 16}, Case{16, 32}, Case{17, 32}, Case{2031, 2032}}) {
    SCOPED_TRACE(c.plain);
    SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
    Bytes out;
    ASSERT_EQ(RunMessage(&info, true, Bytes(c.plain, 'a'), &out), SEED_OK);
    EXPECT_EQ(out.size(), c.cipher);
  }
  // The empty message is the encryption of sixteen 0x10 bytes (zero IV).
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  Bytes out;
  ASSERT_EQ(RunMessage(&info, true, Bytes(), &out), SEED_OK);
  EXPECT_EQ(out, EncryptBlock(kKey, Bytes(16, 0x10)));
}

TEST(SeedStreaming, ResultCodes) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    std::uint32_t padding;
    bool encrypt;
    Bytes input;
    int expected;
  };
  const Bytes good_block = EncryptBlock(kKey, Bytes(16, 0x10));
  // A decrypted last block of all `value` bytes, sealed with ECB.
  auto last_block = [](unsigned char value) { return EncryptBlock(kKey, Bytes(16, value)); };
  Bytes mixed_pad(16, 0x04);
  mixed_pad[12] = 0x05;
  const Case cases[] = {
      {"padding 1, 5 bytes left", kSeedModeCbc, kSeedPaddingNone, true, Bytes(21, 1),
       SEED_ERR_PARTIAL_BLOCK},
      {"padding 1, whole blocks", kSeedModeEcb, kSeedPaddingNone, true, Bytes(32, 1), SEED_OK},
      {"15 pending at decryption, ECB", kSeedModeEcb, kSeedPaddingPkcs, false, Bytes(15, 1),
       SEED_ERR_CIPHERTEXT_LENGTH},
      {"31 bytes at decryption, CBC", kSeedModeCbc, kSeedPaddingPkcs, false, Bytes(31, 1),
       SEED_ERR_CIPHERTEXT_LENGTH},
      {"pad byte 0", kSeedModeEcb, kSeedPaddingPkcs, false, last_block(0x00),
       SEED_ERR_BAD_PADDING},
      {"pad byte 17", kSeedModeEcb, kSeedPaddingPkcs, false, last_block(0x11),
       SEED_ERR_BAD_PADDING},
      {"pad byte 0xff", kSeedModeEcb, kSeedPaddingPkcs, false, last_block(0xff),
       SEED_ERR_BAD_PADDING},
      {"pad bytes differ", kSeedModeEcb, kSeedPaddingPkcs, false, EncryptBlock(kKey, mixed_pad),
       SEED_ERR_BAD_PADDING},
      {"pad 16 accepted", kSeedModeEcb, kSeedPaddingPkcs, false, good_block, SEED_OK},
      {"empty ciphertext, ECB", kSeedModeEcb, kSeedPaddingPkcs, false, Bytes(), SEED_OK},
      {"empty ciphertext, CBC", kSeedModeCbc, kSeedPaddingNone, false, Bytes(), SEED_OK},
      {"mode 5, encrypt", 5, kSeedPaddingPkcs, true, Bytes(3, 1), SEED_ERR_GENERAL},
      {"mode 5, decrypt", 5, kSeedPaddingPkcs, false, Bytes(), SEED_ERR_GENERAL},
      {"mode 0, encrypt", 0, kSeedPaddingPkcs, true, Bytes(40, 1), SEED_ERR_GENERAL},
      {"padding 3, ECB encrypt", kSeedModeEcb, 3, true, Bytes(16, 1), SEED_ERR_GENERAL},
      {"padding 3, CBC decrypt", kSeedModeCbc, 3, false, Bytes(16, 1), SEED_ERR_GENERAL},
      {"padding 3, CBC decrypt, empty", kSeedModeCbc, 3, false, Bytes(), SEED_ERR_GENERAL},
      {"padding 3 ignored by OFB", kSeedModeOfb, 3, true, Bytes(7, 1), SEED_OK},
      {"padding 3 ignored by CFB", kSeedModeCfb, 3, false, Bytes(7, 1), SEED_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeedAlgInfo info = MakeContext(c.mode, c.padding, kKey);
    Bytes out;
    EXPECT_EQ(RunMessage(&info, c.encrypt, c.input, &out), c.expected);
  }
}

TEST(SeedStreaming, UpdateOnlyBuffersWithoutMode) {
  // Mode 5 also fails an update that would only buffer.
  SeedAlgInfo info = MakeContext(5, kSeedPaddingPkcs, kKey);
  SEED_EncInit(&info);
  unsigned char in[4] = {}, out[16];
  std::uint32_t n = 99;
  EXPECT_EQ(SEED_EncUpdate(&info, in, 4, out, &n), SEED_ERR_GENERAL);
  EXPECT_EQ(SEED_DecUpdate(&info, in, 4, out, &n), SEED_ERR_GENERAL);
}

TEST(SeedStreaming, UnarmedPendingCountIsRefused) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  SEED_EncInit(&info);
  info.pendingCount = 1000;  // as left by a record that was never armed
  unsigned char in[32] = {}, out[64] = {};
  std::uint32_t n = 99;
  EXPECT_EQ(SEED_EncUpdate(&info, in, 32, out, &n), SEED_ERR_GENERAL);
  EXPECT_EQ(SEED_DecUpdate(&info, in, 32, out, &n), SEED_ERR_GENERAL);
  EXPECT_EQ(SEED_EncFinal(&info, out, &n), SEED_ERR_GENERAL);
  EXPECT_EQ(SEED_DecFinal(&info, out, &n), SEED_ERR_GENERAL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(info.pendingCount, 1000u);
}

TEST(SeedStreaming, DecryptionHoldsBackTheLastBlock) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  Bytes cipher;
  ASSERT_EQ(RunMessage(&info, true, Bytes(10, 'x'), &cipher), SEED_OK);
  ASSERT_EQ(cipher.size(), 16u);
  SEED_DecInit(&info);
  unsigned char out[32];
  std::uint32_t n = 99;
  ASSERT_EQ(SEED_DecUpdate(&info, cipher.data(), 16, out, &n), SEED_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(info.pendingCount, 16u);
  ASSERT_EQ(SEED_DecFinal(&info, out, &n), SEED_OK);
  EXPECT_EQ(n, 10u);  // 16 - n with n = 6
  EXPECT_EQ(Bytes(out, out + 10), Bytes(10, 'x'));
  EXPECT_EQ(Bytes(out + 10, out + 16), Bytes(6, 6));  // pad bytes stay in the buffer
}

TEST(SeedStreaming, KeyLengthOtherThan16LeavesRoundKeys) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  std::uint32_t before[kSeedRoundKeyWords];
  std::memcpy(before, info.roundKeys, sizeof before);
  const Bytes long_key(17, 0xaa);
  EXPECT_EQ(SEED_KeySchedule(long_key.data(), 15, &info), SEED_ERR_KEY_SIZE);
  EXPECT_EQ(SEED_KeySchedule(long_key.data(), 17, &info), SEED_ERR_KEY_SIZE);
  EXPECT_EQ(std::memcmp(before, info.roundKeys, sizeof before), 0);
}

TEST(SeedStreaming, SetSeedAlgInfoTouchesOnlyItsFields) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  const Bytes iv = Hex("00112233445566778899aabbccddeeff");
  SetSeedAlgInfo(kSeedModeCfb, 7, iv.data(), &info);
  SeedAlgInfo expected = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  EXPECT_EQ(std::memcmp(info.roundKeys, expected.roundKeys, sizeof info.roundKeys), 0);
  EXPECT_EQ(info.mode, kSeedModeCfb);
  EXPECT_EQ(info.padding, 7u);
  EXPECT_EQ(Bytes(info.iv, info.iv + 16), iv);
  SetSeedAlgInfo(kSeedModeCfb, 7, nullptr, &info);
  EXPECT_EQ(Bytes(info.iv, info.iv + 16), Bytes(16, 0));
}

TEST(SeedStreaming, SameBufferFailsOnlyWhenOutputWouldBeProduced) {
  for (bool encrypt : {true, false}) {
    SCOPED_TRACE(encrypt);
    SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
    (encrypt ? SEED_EncInit : SEED_DecInit)(&info);
    auto update = encrypt ? SEED_EncUpdate : SEED_DecUpdate;
    unsigned char buffer[64] = {1, 2, 3};
    std::uint32_t n = 99;
    // Buffering only: accepted (16 bytes still buffer when decrypting).
    ASSERT_EQ(update(&info, buffer, encrypt ? 15 : 16, buffer, &n), SEED_OK);
    EXPECT_EQ(n, 0u);
    const SeedAlgInfo before = info;
    EXPECT_EQ(update(&info, buffer, 17, buffer, &n), SEED_ERR_GENERAL);
    // Nothing changed by the failed call.
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
  }
}

TEST(SeedStreaming, CbcDecryptionSplitsGiveTheSamePlaintext) {
  std::mt19937 rng(7);
  Bytes plain(1030);
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  Bytes cipher, whole, split;
  ASSERT_EQ(RunMessage(&info, true, plain, &cipher), SEED_OK);
  ASSERT_EQ(cipher.size(), 1040u);
  ASSERT_EQ(RunMessage(&info, false, cipher, &whole), SEED_OK);
  EXPECT_EQ(whole, plain);
  ASSERT_EQ(RunMessage(&info, false, cipher, {1024}, &split), SEED_OK);
  EXPECT_EQ(split, plain);
  for (std::size_t a = 0; a <= 48; ++a) {
    ASSERT_EQ(RunMessage(&info, false, cipher, {a, a + 17, 1024}, &split), SEED_OK);
    ASSERT_EQ(split, plain) << a;
  }
}

TEST(SeedStreaming, StreamModesRoundTripEveryLength) {
  const Bytes iv = Hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  for (std::uint32_t mode : {kSeedModeOfb, kSeedModeCfb}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " length " << length);
      Bytes plain(length);
      for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
      SeedAlgInfo info = MakeContext(mode, kSeedPaddingPkcs, kKey, iv.data());
      Bytes cipher, back;
      ASSERT_EQ(RunMessage(&info, true, plain, &cipher), SEED_OK);
      EXPECT_EQ(cipher.size(), length);
      ASSERT_EQ(RunMessage(&info, false, cipher, &back), SEED_OK);
      EXPECT_EQ(back, plain);
    }
  }
}

// ---- OpenSSL legacy SEED as the oracle ----------------------------------

class SeedOracle : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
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
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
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
  std::mt19937 rng(20261222);
  auto random = [&](std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
    return b;
  };
  auto random_cuts = [&](std::size_t length) {
    std::vector<std::size_t> cuts;
    const std::size_t count = rng() % 5;
    for (std::size_t i = 0; i < count; ++i) cuts.push_back(length == 0 ? 0 : rng() % (length + 1));
    std::sort(cuts.begin(), cuts.end());
    return cuts;
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  for (std::size_t n : {1024u, 2032u, 4096u, 5000u, 8191u}) lengths.push_back(n);

  for (const Mode& m : modes) {
    for (std::size_t length : lengths) {
      if (m.whole_blocks_only && length % 16 != 0) continue;
      SCOPED_TRACE(testing::Message() << m.name << " padding " << m.padding << " length " << length);
      const Bytes key = random(16), iv = random(16), plain = random(length);
      const bool pad = m.padding == kSeedPaddingPkcs && !m.whole_blocks_only;
      const Bytes expected = OpenSsl(m.name, true, pad, key, iv, plain);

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
