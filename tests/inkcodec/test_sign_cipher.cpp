/*
 * Checks the codec's block encryption and decryption against OpenSSL's DES in ECB mode. SetUp
 * loads the working key of entry 83 from the fixture's settings, and the tests compare the codec's
 * output under it with OpenSSL's under the same key. Encryption rounds a length up to whole blocks
 * with zeros, decryption rounds it down, and both report the resulting length through a pointer.
 * The two length sweeps prefill their output buffers so that stray writes show.
 */
#include "inkcodec/sign_cipher.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "shared/secure_wipe.h"
#include "inkcodec/sign_settings.h"
#include "tests/support/ink_test_settings.h"

namespace {

std::vector<unsigned char> Random(std::size_t n) {
  std::vector<unsigned char> v(n);
  if (n > 0) RAND_bytes(v.data(), static_cast<int>(n));
  return v;
}

// The cipher under the working key the exports get: entry 83 of a settings
// file, unwrapped by the settings' reading.
class SignCipherTest : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so no test runs on an unloaded
  // key.
  void SetUp() override { ASSERT_TRUE(inkcodec::LoadWorkingKey(index_, &key_)); }
  void TearDown() override { shared::SecureWipe(&key_, sizeof key_); }
  // OpenSSL under the working key, the data zero-filled to whole blocks.
  std::vector<unsigned char> Expected(std::vector<unsigned char> data) {
    // Rounds up to a multiple of 8: 13 becomes 20 / 8 * 8 = 16, while 0 and 8 stay as they are.
    data.resize((data.size() + 7) / 8 * 8, 0);
    return inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(index_), data, true);
  }
  inkcodec_test::TestSettings settings_;
  int index_ = 83;
  inkcodec::WorkingKey key_;
};

TEST_F(SignCipherTest, EncryptMatchesOpenSslUnderTheUnwrappedKeyForLengths0To64) {
  for (int length = 0; length <= 64; ++length) {
    std::vector<unsigned char> data = Random(static_cast<std::size_t>(length));
    const std::vector<unsigned char> copy = data;
    // 80 bytes leave at least 16 sentinel bytes behind the longest output of 64. The -7 below is
    // no block multiple, so a length left unset fails.
    std::vector<unsigned char> out(80, 0xAA);
    int out_length = -7;
    inkcodec::SignEncrypt(key_, data.data(), length, out.data(), &out_length);
    const std::vector<unsigned char> want = Expected(data);
    ASSERT_EQ(out_length, static_cast<int>(want.size())) << "length " << length;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "length " << length;
    EXPECT_TRUE(std::all_of(out.begin() + out_length, out.end(), [](unsigned char c) { return c == 0xAA; }))
        << "wrote past the rounded length " << length;
    EXPECT_EQ(data, copy);

    // Decrypt gives the data followed by the zero padding.
    std::vector<unsigned char> back(80, 0xAA);
    int back_length = -7;
    inkcodec::SignDecrypt(key_, out.data(), out_length, back.data(), &back_length);
    ASSERT_EQ(back_length, out_length);
    // No length is stored with the data, so decryption cannot drop the filler: 13 bytes come back
    // as 16, the last three zero.
    std::vector<unsigned char> padded = data;
    padded.resize(static_cast<std::size_t>(out_length), 0);
    EXPECT_TRUE(std::equal(padded.begin(), padded.end(), back.begin())) << "length " << length;
  }
}

TEST_F(SignCipherTest, DecryptMatchesOpenSslAndIgnoresThePartialTail) {
  for (int length = 0; length <= 64; ++length) {
    std::vector<unsigned char> data = Random(static_cast<std::size_t>(length));
    // The longest result is 64 bytes, so out[whole] below stays inside the 72 and is the first
    // byte past the output.
    std::vector<unsigned char> out(72, 0xAA);
    int out_length = -7;
    inkcodec::SignDecrypt(key_, data.data(), length, out.data(), &out_length);
    const int whole = length / 8 * 8;
    ASSERT_EQ(out_length, whole);
    std::vector<unsigned char> blocks(data.begin(), data.begin() + whole);
    std::vector<unsigned char> want = inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(index_), blocks, false);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin())) << "length " << length;
    EXPECT_EQ(out[static_cast<std::size_t>(whole)], 0xAA);
  }
}

TEST_F(SignCipherTest, ThirteenBytesGiveTwoBlocksTheSecondZeroFilled) {
  std::vector<unsigned char> data = Random(13);
  unsigned char out[16];
  int out_length = 0;
  inkcodec::SignEncrypt(key_, data.data(), 13, out, &out_length);
  ASSERT_EQ(out_length, 16);
  // ECB encrypts each block on its own, so bytes 8 to 12 plus three zeros, encrypted alone, must
  // equal the second output block.
  std::vector<unsigned char> tail(data.begin() + 8, data.end());
  tail.resize(8, 0);
  EXPECT_EQ(std::vector<unsigned char>(out + 8, out + 16),
            inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(index_), tail, true));
  // Decrypting 13 bytes takes one block only.
  unsigned char back[16];
  inkcodec::SignDecrypt(key_, out, 13, back, &out_length);
  EXPECT_EQ(out_length, 8);
  EXPECT_EQ(0, std::memcmp(back, data.data(), 8));
}

TEST_F(SignCipherTest, TheEntryBytesThemselvesAreNotTheKey) {
  std::vector<unsigned char> data = Random(32);
  // Encrypted under the wrapped entry itself: if the codec skipped the unwrapping, its decryption
  // would give the data back.
  std::vector<unsigned char> wrong = inkcodec_test::OpenSslDesEcb(settings_.WrappedKey(index_), data, true);
  unsigned char back[32];
  int back_length = 0;
  inkcodec::SignDecrypt(key_, wrong.data(), 32, back, &back_length);
  ASSERT_EQ(back_length, 32);
  EXPECT_NE(0, std::memcmp(back, data.data(), 32));
}

TEST_F(SignCipherTest, InPlaceAndNegativeLength) {
  std::vector<unsigned char> data = Random(24);
  std::vector<unsigned char> buffer = data;
  int n = 0;
  inkcodec::SignEncrypt(key_, buffer.data(), 24, buffer.data(), &n);
  EXPECT_EQ(buffer, Expected(data));
  inkcodec::SignDecrypt(key_, buffer.data(), 24, buffer.data(), &n);
  EXPECT_EQ(buffer, data);
  unsigned char untouched = 0x5A;
  // n still holds 24 from the call before, so the zero must come from this one.
  inkcodec::SignEncrypt(key_, data.data(), -5, &untouched, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(untouched, 0x5A);
}

}  // namespace
