#include "inkcodec/des.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "shared/hex_text.h"
#include "tests/support/hex_vectors.h"
#include "tests/support/ink_test_settings.h"

namespace {

// Known answers: the FIPS 46-3 worked example and entries of the NIST
// SP 800-17 variable-plaintext and variable-key tables, plus the classic
// "Now is t" vector.
struct Vector {
  // All three fields are 16 upper-case hex digits, that is 8 bytes; the expected texts are
  // compared as strings, so the letter case matters.
  const char* key;
  const char* plain;
  const char* cipher;
};
const Vector kVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
};

std::vector<unsigned char> Bytes(const char* hex) {
  // Two digits make one byte, and the vector has its final size before the reader fills it.
  std::vector<unsigned char> b(std::string(hex).size() / 2);
  shared::ReadHexBytes(hex, b.data(), static_cast<int>(b.size()));
  return b;
}

// One block under a key, scheduled as the settings' reading does.
void CryptBlock(int direction, const unsigned char* in, const std::vector<unsigned char>& key,
                unsigned char* out) {
  inkcodec::DesKeySchedule schedule;
  inkcodec::DesSetKey(key.data(), &schedule);
  inkcodec::DesCryptBlocks(schedule, direction, in, out, 1);
}

TEST(DesCryptBlocks, KnownAnswersBothDirections) {
  for (const Vector& v : kVectors) {
    std::vector<unsigned char> key = Bytes(v.key), plain = Bytes(v.plain), cipher = Bytes(v.cipher);
    const std::vector<unsigned char> plain_copy = plain;
    unsigned char out[8];
    CryptBlock(inkcodec::kDesEncrypt, plain.data(), key, out);
    EXPECT_EQ(test_support::HexText(out, 8), v.cipher) << "key " << v.key;
    EXPECT_EQ(plain, plain_copy) << "input block changed";
    CryptBlock(inkcodec::kDesDecrypt, cipher.data(), key, out);
    EXPECT_EQ(test_support::HexText(out, 8), v.plain) << "key " << v.key;
    // Every direction other than 1 decrypts.
    CryptBlock(0, cipher.data(), key, out);
    EXPECT_EQ(test_support::HexText(out, 8), v.plain);
    // In place.
    CryptBlock(inkcodec::kDesEncrypt, plain.data(), key, plain.data());
    EXPECT_EQ(plain, cipher);
  }
}

TEST(DesSetKey, ParityBitsAreIgnored) {
  std::vector<unsigned char> key = Bytes("133457799BBCDFF1"), plain = Bytes("0123456789ABCDEF");
  for (unsigned char& b : key) b ^= 1;
  unsigned char out[8];
  CryptBlock(inkcodec::kDesEncrypt, plain.data(), key, out);
  EXPECT_EQ(test_support::HexText(out, 8), "85E813540F0AB405");
}

// Random keys and block counts 0..37 (the grouped and single-block paths)
// against OpenSSL's DES-ECB.
TEST(DesCryptBlocks, MatchesOpenSslOnRandomData) {
  for (int trial = 0; trial < 200; ++trial) {
    inkcodec_test::Key key;
    ASSERT_EQ(RAND_bytes(key.data(), 8), 1);
    // 200 trials go through the counts 0 to 37 at least five times, each with a fresh key.
    const std::size_t blocks = static_cast<std::size_t>(trial % 38);
    std::vector<unsigned char> plain(8 * blocks);
    // With zero blocks there is nothing to randomise, and data() of an empty vector may be null.
    if (!plain.empty()) { ASSERT_EQ(RAND_bytes(plain.data(), static_cast<int>(plain.size())), 1); }
    inkcodec::DesKeySchedule schedule;
    // One schedule serves both directions; the direction is chosen at each call.
    inkcodec::DesSetKey(key.data(), &schedule);
    std::vector<unsigned char> ours(plain.size());
    inkcodec::DesCryptBlocks(schedule, inkcodec::kDesEncrypt, plain.data(), ours.data(), blocks);
    ASSERT_EQ(ours, inkcodec_test::OpenSslDesEcb(key, plain, true)) << "blocks " << blocks;
    // Decrypts in place, so ours holds plaintext again for the comparison.
    inkcodec::DesCryptBlocks(schedule, inkcodec::kDesDecrypt, ours.data(), ours.data(), blocks);
    ASSERT_EQ(ours, plain);
  }
}

// Runs of one repeated block (computed once) at the start, in the middle and
// at the end, single repeats and whole repeated inputs, both in place and
// into another buffer, against OpenSSL's DES-ECB.
TEST(DesCryptBlocks, RepeatedBlocksMatchOpenSsl) {
  // Each letter is one block: equal letters are equal blocks.
  const char* patterns[] = {"aaaa", "a", "aab", "abb", "abbbbbbbc", "abab", "aabbccdd",
                            "abcdeffffffffffffffg", "aaaaabaaaaa", "abcdefgh"};
  inkcodec_test::Key key;
  ASSERT_EQ(RAND_bytes(key.data(), 8), 1);
  inkcodec::DesKeySchedule schedule;
  inkcodec::DesSetKey(key.data(), &schedule);
  for (const char* pattern : patterns) {
    const std::string shape(pattern);
    // Random blocks for the 26 letters, drawn anew for each pattern; a chance match between two
    // letters is too unlikely to matter.
    unsigned char letters[26][8];
    ASSERT_EQ(RAND_bytes(&letters[0][0], sizeof letters), 1);
    std::vector<unsigned char> plain;
    // The letter picks its 8 bytes, so "aab" becomes 24 bytes whose first two blocks are equal.
    for (char c : shape) plain.insert(plain.end(), letters[c - 'a'], letters[c - 'a'] + 8);
    const std::vector<unsigned char> want = inkcodec_test::OpenSslDesEcb(key, plain, true);
    std::vector<unsigned char> apart(plain.size());
    inkcodec::DesCryptBlocks(schedule, inkcodec::kDesEncrypt, plain.data(), apart.data(), shape.size());
    EXPECT_EQ(apart, want) << shape;
    // In place, each result replaces its source block. Code that looked for a repeat by reading
    // the previous input block after writing its result would compare against ciphertext and go
    // wrong here, though not with separate buffers.
    std::vector<unsigned char> in_place = plain;
    inkcodec::DesCryptBlocks(schedule, inkcodec::kDesEncrypt, in_place.data(), in_place.data(),
                             shape.size());
    EXPECT_EQ(in_place, want) << shape << " in place";
    // The ciphertext repeats in the same places as the plaintext, so decryption meets the same
    // runs.
    inkcodec::DesCryptBlocks(schedule, inkcodec::kDesDecrypt, in_place.data(), in_place.data(),
                             shape.size());
    EXPECT_EQ(in_place, plain) << shape << " back";
  }
}

}  // namespace
