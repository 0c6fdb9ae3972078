// SEED engine: the streaming rules of each mode, its result codes, and what
// an update keeps back or refuses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "authlink/crypto/seed.h"
#include "tests/crypto/seed_message.h"
#include "tests/support/hex_vectors.h"

namespace authlink {
namespace {

using namespace authlink_test;
using test_support::HexBytes;

// Pins down the SEED engine's output lengths, result codes and the state it keeps between calls.
// Some tests build a context with MakeContext and send whole messages through RunMessage; those
// concerned with buffering call Init, Update and Final themselves and inspect the pending count or
// compare the context before and after. EncryptBlock goes straight to the block function, so
// expected blocks and deliberately malformed ones do not depend on the streaming code under test.
// The tests share this one key.
const Bytes kKey = HexBytes("0123456789abcdeffedcba9876543210");

// Takes the block by value because SEED_EncryptBlock works in place, so the caller's bytes stay as
// they were. The block must hold 16 bytes. Only the round keys of the context are used; its mode
// and padding play no part.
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
  // PKCS padding adds 1 to 16 bytes, so the ciphertext is (plain / 16 + 1) * 16 long. For 16 that
  // gives 32, a whole extra block, and for 2031 it gives 127 * 16 = 2032.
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
  // With a zero IV the CBC XOR leaves the first block unchanged, so the plain block function
  // yields the expected ciphertext.
  EXPECT_EQ(out, EncryptBlock(kKey, Bytes(16, 0x10)));
}

// Runs each row as one message and compares only the result code, not the output. The bad-padding
// rows encrypt a chosen block first, so that decryption yields exactly those bytes and reaches the
// padding check.
TEST(SeedStreaming, ResultCodes) {
  struct Case {
    const char* what;
    std::uint32_t mode;
    std::uint32_t padding;
    bool encrypt;
    Bytes input;
    int expected;
  };
  // Sixteen bytes of 0x10 are a block made up of padding alone: valid, and decrypting to an empty
  // message.
  const Bytes good_block = EncryptBlock(kKey, Bytes(16, 0x10));
  // A decrypted last block of all `value` bytes, sealed with ECB.
  auto last_block = [](unsigned char value) { return EncryptBlock(kKey, Bytes(16, value)); };
  Bytes mixed_pad(16, 0x04);
  // The last byte, 4, claims the pad bytes at 12 to 15. The count is in range, so only a check of
  // every pad byte notices the 5 at index 12.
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
  // Only the encryption Init runs, yet both updates must be refused: the bad mode alone decides,
  // whichever direction is called.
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
  // n started at 99, so a zero here shows that a refused call still sets the output length.
  EXPECT_EQ(n, 0u);
  // Refusal must leave the count alone; resetting it would let a later call go on with a context
  // that was never initialised.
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
  // Ten bytes were padded with six to fill one block. An update cannot tell whether a full block
  // is the last, whose padding must be stripped, so it keeps the block until DecFinal.
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(info.pendingCount, 16u);
  ASSERT_EQ(SEED_DecFinal(&info, out, &n), SEED_OK);
  EXPECT_EQ(n, 10u);  // 16 - n with n = 6
  EXPECT_EQ(Bytes(out, out + 10), Bytes(10, 'x'));
  // DecFinal writes the full 16 bytes and reports 10, so the output needs room for a whole block,
  // not just for the plaintext.
  EXPECT_EQ(Bytes(out + 10, out + 16), Bytes(6, 6));  // pad bytes stay in the buffer
}

TEST(SeedStreaming, KeyLengthOtherThan16LeavesRoundKeys) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  std::uint32_t before[kSeedRoundKeyWords];
  std::memcpy(before, info.roundKeys, sizeof before);
  // Seventeen real bytes keep both wrong lengths, 15 and 17, inside the buffer. The content
  // differs from kKey, so a schedule computed from it would show in the comparison.
  const Bytes long_key(17, 0xaa);
  EXPECT_EQ(SEED_KeySchedule(long_key.data(), 15, &info), SEED_ERR_KEY_SIZE);
  EXPECT_EQ(SEED_KeySchedule(long_key.data(), 17, &info), SEED_ERR_KEY_SIZE);
  EXPECT_EQ(std::memcmp(before, info.roundKeys, sizeof before), 0);
}

TEST(SeedStreaming, SetSeedAlgInfoTouchesOnlyItsFields) {
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  const Bytes iv = HexBytes("00112233445566778899aabbccddeeff");
  // Padding 7 is stored as given: the setter does not validate it, and a bad value shows up only
  // when a message is run.
  SetSeedAlgInfo(kSeedModeCfb, 7, iv.data(), &info);
  // A second context built from the same key supplies the reference round keys, which the setter
  // must not disturb.
  SeedAlgInfo expected = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  EXPECT_EQ(std::memcmp(info.roundKeys, expected.roundKeys, sizeof info.roundKeys), 0);
  EXPECT_EQ(info.mode, kSeedModeCfb);
  EXPECT_EQ(info.padding, 7u);
  EXPECT_EQ(Bytes(info.iv, info.iv + 16), iv);
  // A null IV must overwrite the earlier one with zeros, not leave it in place.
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
    // With 15 bytes pending, 17 more make 32, enough for output when encrypting; with 16 pending
    // they make 33, enough when decrypting. Output into the input's own buffer is then refused.
    EXPECT_EQ(update(&info, buffer, 17, buffer, &n), SEED_ERR_GENERAL);
    // Nothing changed by the failed call.
    EXPECT_EQ(std::memcmp(&before, &info, sizeof info), 0);
  }
}

TEST(SeedStreaming, CbcDecryptionSplitsGiveTheSamePlaintext) {
  std::mt19937 rng(7);
  // 1030 is 64 blocks and 6 bytes, so padding brings the ciphertext to 65 blocks, or 1040 bytes.
  Bytes plain(1030);
  for (auto& b : plain) b = static_cast<unsigned char>(rng());
  SeedAlgInfo info = MakeContext(kSeedModeCbc, kSeedPaddingPkcs, kKey);
  Bytes cipher, whole, split;
  ASSERT_EQ(RunMessage(&info, true, plain, &cipher), SEED_OK);
  ASSERT_EQ(cipher.size(), 1040u);
  ASSERT_EQ(RunMessage(&info, false, cipher, &whole), SEED_OK);
  EXPECT_EQ(whole, plain);
  // 1024 is a block boundary that leaves exactly the final block for the second piece, so a
  // held-back block has to carry over between updates.
  ASSERT_EQ(RunMessage(&info, false, cipher, {1024}, &split), SEED_OK);
  EXPECT_EQ(split, plain);
  // The first cut passes through every offset within a block. The 17-byte piece after it always
  // crosses a block boundary, and the largest second cut, 65, stays below 1024, keeping the cuts
  // in order.
  for (std::size_t a = 0; a <= 48; ++a) {
    ASSERT_EQ(RunMessage(&info, false, cipher, {a, a + 17, 1024}, &split), SEED_OK);
    ASSERT_EQ(split, plain) << a;
  }
}

TEST(SeedStreaming, StreamModesRoundTripEveryLength) {
  const Bytes iv = HexBytes("f0e1d2c3b4a5968778695a4b3c2d1e0f");
  for (std::uint32_t mode : {kSeedModeOfb, kSeedModeCfb}) {
    for (std::size_t length = 0; length <= 40; ++length) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " length " << length);
      Bytes plain(length);
      // Multiplying by the odd number 7 gives every position here a different byte value, so lost,
      // repeated or swapped bytes show up.
      for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<unsigned char>(i * 7 + 1);
      SeedAlgInfo info = MakeContext(mode, kSeedPaddingPkcs, kKey, iv.data());
      Bytes cipher, back;
      ASSERT_EQ(RunMessage(&info, true, plain, &cipher), SEED_OK);
      // Stream modes add no padding even though the context asks for PKCS, so the lengths must
      // match, including for the empty message.
      EXPECT_EQ(cipher.size(), length);
      ASSERT_EQ(RunMessage(&info, false, cipher, &back), SEED_OK);
      EXPECT_EQ(back, plain);
    }
  }
}

}  // namespace
}  // namespace authlink
