// SEED engine: the published vectors, through the block functions, ECB and
// CBC split at every byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "authlink/crypto/seed.h"
#include "tests/crypto/seed_message.h"
#include "tests/support/hex_vectors.h"

namespace authlink {
namespace {

using namespace authlink_test;
using test_support::HexBytes;

// RFC 4269 Appendix B.
struct BlockVector {
  // Key, plain and cipher are hexadecimal text; HexBytes turns them into bytes inside the test.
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

// Each vector runs twice in both directions: a single block changed in place by the block
// functions, then the same bytes as an ECB message through RunMessage. A fault in the message
// layer alone therefore leaves the first half passing.
TEST(SeedVectors, Rfc4269ThroughBlockFunctionsAndEcb) {
  for (const BlockVector& v : kRfc4269) {
    SCOPED_TRACE(v.key);
    const Bytes key = HexBytes(v.key), plain = HexBytes(v.plain), cipher = HexBytes(v.cipher);
    SeedAlgInfo info = MakeContext(kSeedModeEcb, kSeedPaddingNone, key);
    Bytes block = plain;
    SEED_EncryptBlock(info.roundKeys, block.data());
    EXPECT_EQ(block, cipher);
    // Decrypts the block just encrypted, in the same buffer and with the same round keys, so the
    // result must be the plaintext again.
    SEED_DecryptBlock(info.roundKeys, block.data());
    EXPECT_EQ(block, plain);

    Bytes out;
    ASSERT_EQ(RunMessage(&info, true, plain, &out), SEED_OK);
    EXPECT_EQ(out, cipher);
    // The context that encrypted is used again here for decryption, without a new MakeContext; the
    // CBC test below builds a new one for each direction.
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

// Cipher and plaintext must come out the same wherever the message is cut, including in the middle
// of a 16-byte block.
TEST(SeedVectors, Rfc4196CbcWholeAndSplitAtEveryByte) {
  for (const CbcVector& v : kRfc4196) {
    SCOPED_TRACE(v.key);
    const Bytes key = HexBytes(v.key), iv = HexBytes(v.iv);
    const Bytes plain = HexBytes(v.plain), cipher = HexBytes(v.cipher);
    // Both ends are included, so one part may be empty: the 32-byte first vector gives 33 cuts, 0
    // to 32, and the 64-byte second gives 65.
    for (std::size_t cut = 0; cut <= plain.size(); ++cut) {
      const std::vector<std::size_t> cuts = {cut};
      Bytes out;
      SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingNone, key, iv.data());
      ASSERT_EQ(RunMessage(&info, true, plain, cuts, &out), SEED_OK);
      EXPECT_EQ(out, cipher) << "split at " << cut;
      // CBC chains from block to block, so decryption gets a context made anew from the vector's
      // IV and does not depend on what encryption left in the old one.
      info = MakeContext(kSeedModeCbc, kSeedPaddingNone, key, iv.data());
      ASSERT_EQ(RunMessage(&info, false, cipher, cuts, &out), SEED_OK);
      EXPECT_EQ(out, plain) << "split at " << cut;
    }
  }
}

}  // namespace
}  // namespace authlink
