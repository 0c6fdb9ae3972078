// Kind-2 and kind-3 reversals: golden reversals laid out by hand from the
// message layouts, block and element lengths at their edges, the LRC and BCD
// helpers, and the inputs that give no reversal.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "authlink/reversal/kind2_kind3_reversal.h"
#include "tests/reversal/reversal_buffers.h"
#include "tests/reversal/reversal_cases.h"
#include "tests/reversal/reversal_messages.h"

namespace {

using namespace authlink_test;

// Builds kind-2 and kind-3 reversals from requests and replies put together by helpers, and
// compares them with reversals assembled field by field. The golden cases go through
// ExpectReversal, while the kind-3 length cases call Build and check the tail, the length digits
// and the LRC separately. Inputs that must be refused also go through ExpectReversal, with a
// NoReversalCase in place of a GoldenCase. AppendLrc and BcdByteValue are called directly, so an
// error in them shows apart from the layout.
std::string BinaryBlock(int n) {
  std::string block;
  for (int i = 0; i < n; ++i) block += static_cast<char>(i % 256);
  return block;
}

// The request with this code and block, and its reversal with these length
// digits.
GoldenCase Kind2Case(const char* name, const char* code, const std::string& block,
                     const char* digits) {
  return GoldenCase{name, Kind2Request(code, block), Kind2Reply(), Kind2Reversal(digits, block)};
}

class Kind2Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Kind2Golden, MatchesHandLayout) {
  const GoldenCase& c = GetParam();
  // 178 bytes and the block, whose length request[227..228] gives.
  const int n = static_cast<unsigned char>(c.request[227]) * 256 +
                static_cast<unsigned char>(c.request[228]);
  // Checks the hand-made expectation before the builder runs: for 300 the bytes 01 2C give 1 * 256
  // + 44, so the reversal must have 478 bytes.
  ASSERT_EQ(static_cast<int>(c.expected.size()), 178 + n);
  ExpectReversal(kKind2, c);
}

// The length digits are the total less 5: 178 bytes give "0173" and 478 give "0473". The block
// starts at request[229], so 1820 bytes end exactly at 2049.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Kind2Golden,
    ::testing::Values(
        // A binary block keeps its zero, FS and ETX bytes.
        Kind2Case("NA", "NA", std::string("\x00\x1c\x03", 3), "0176"),
        Kind2Case("NE", "NE", "ABCDE", "0178"),
        Kind2Case("EmptyBlock", "NA", "", "0173"),
        Kind2Case("Block300", "NE", BinaryBlock(300), "0473"),
        // The largest block that fits the request buffer.
        Kind2Case("Block1820", "NA", BinaryBlock(1820), "1993")),
    RowName());

TEST(Kind2Reversal, EmptyBlockEndsWithItsLengthAndFraming) {
  const Built built = Build(kKind2, Kind2Request("NA", ""), Kind2Reply());
  // Stops the test on a refused or misplaced reversal, whose bytes would say nothing about the
  // ending.
  ASSERT_EQ(built.length, 178);
  // Positions 173 and 174 hold the block length, then FS, ETX and CR follow at once. The explicit
  // count of 5 is needed because the literal starts with zero bytes.
  EXPECT_EQ(Text(built.out, 178).substr(173), std::string("\x00\x00\x1c\x03\r", 5));
}

TEST(Kind2Reversal, Block300HasLengthBytes012C) {
  // Tests the request helper, not the builder: the length goes in as binary, high byte first.
  const Buffer request = MakeBuffer(Kind2Request("NA", BinaryBlock(300)));
  EXPECT_EQ(request[227], 0x01);
  EXPECT_EQ(request[228], 0x2C);
}

// ---- kind 3 -------------------------------------------------------------------

TEST(Kind3Reversal, MatchesHandLayout) {
  const std::string expected = MainKind3Reversal();
  // 104 fixed bytes, 6 for FIELD5 and 12 of element text.
  ASSERT_EQ(expected.size(), 122u);
  ExpectReversal(kKind3, GoldenCase{"Main", Kind3Request("0100", kMainElements),
                                    Kind3Reply("FIELD5"), expected});
}

struct Kind3Case {
  const char* name;
  Elements elements;
  std::string field5;
  std::string expected_tail;  // from position 82 through ETX
  // Whole reversal including the LRC, so expected_tail must have length - 83 characters.
  int length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Kind3Case; without it a failure would dump the raw bytes of the struct.
void PrintTo(const Kind3Case& c, std::ostream* os) { *os << c.name; }

class Kind3Lengths : public ::testing::TestWithParam<Kind3Case> {};

TEST_P(Kind3Lengths, ElementsAndGroupsLandWhereTheLayoutSays) {
  const Kind3Case& c = GetParam();
  const Built built = Build(kKind3, Kind3Request("0100", c.elements), Kind3Reply(c.field5));
  const int length = built.length;
  // Must be an ASSERT: with a length of 0, length - 83 would wrap to a huge size_t below.
  ASSERT_EQ(length, c.length);
  const std::string text = Text(built.out, length);
  // Leaves out the last byte, the LRC. At length 104 this compares the 21 bytes at 82 to 102.
  EXPECT_EQ(text.substr(82, static_cast<std::size_t>(length) - 83), c.expected_tail);
  char digits[12];
  // The digits at 3 to 6 count all but 8 bytes, so 104 gives "0096" and 216 gives "0208".
  std::snprintf(digits, sizeof digits, "%04d", length - 8);
  EXPECT_EQ(text.substr(3, 4), digits);
  // Recomputes the LRC over everything before it, which also covers the bytes that the tail
  // comparison skips.
  EXPECT_EQ(text, WithLrc(text.substr(0, static_cast<std::size_t>(length) - 1)));
}

// The zero byte is built by count because a string made from a plain literal would end at it.
const std::string kClose = std::string(1, '\0') + "0510" + kEtx;

// Only the first two elements add their text to the length: 104 + 1 + 12 + 99 = 216 in the second
// case. The third and fifth leave no trace in the tail, and the fourth gives just its length byte,
// as the lone 0x99 in the last case shows.
INSTANTIATE_TEST_SUITE_P(
    Bcd, Kind3Lengths,
    ::testing::Values(
        // All elements empty; an empty field 5 puts the FS at 82.
        Kind3Case{"AllEmpty", {{0x00, 0x00, 0x00, 0x00, 0x00}, {"", "", "", "", ""}}, "",
                  kFs + "WXYZ" + std::string(3, '\0') + "five5" + "23" + kClose, 104},
        Kind3Case{"TwelveAndNinetyNine",
                  {{0x12, 0x99, 0x12, 0x00, 0x99},
                   {"twelve-bytes", std::string(99, 'n'), "skipped-3...", "",
                    std::string(99, '5')}},
                  "F",
                  "F" + kFs + "WXYZ" + "\x12" "twelve-bytes" "\x99" + std::string(99, 'n') +
                      std::string(1, '\0') + "five5" + "23" + kClose,
                  104 + 1 + 12 + 99},
        Kind3Case{"NinetyNineFirst",
                  {{0x99, 0x12, 0x00, 0x99, 0x12},
                   {std::string(99, 'o'), "twelve-bytes", "", std::string(99, '4'),
                    "twelve-five!"}},
                  "",
                  kFs + "WXYZ" + "\x99" + std::string(99, 'o') + "\x12" "twelve-bytes" "\x99" +
                      "five5" + "23" + kClose,
                  104 + 99 + 12}),
    RowName());

// ---- helpers ------------------------------------------------------------------

TEST(AppendLrc, XorAfterStxThroughEtxWithBit20) {
  // STX stays out of the XOR and ETX goes in; then 0x42 | 0x20 = 0x62. With STX included the
  // result would be 0x60.
  unsigned char clear_bit[4] = {0x02, 'A', 0x03, 0xEE};  // 0x41 ^ 0x03 = 0x42
  ASSERT_TRUE(authlink::AppendLrc(clear_bit, 3, 4));
  EXPECT_EQ(clear_bit[3], 0x62);
  // Bit 0x20 is set, not toggled: toggling would turn 0x33 into 0x13.
  unsigned char set_bit[5] = {0x02, 0x20, 0x10, 0x03, 0xEE};  // 0x33 already has it
  ASSERT_TRUE(authlink::AppendLrc(set_bit, 4, 5));
  EXPECT_EQ(set_bit[4], 0x33);
  unsigned char empty[3] = {0x02, 0x03, 0xEE};  // 0x03 -> 0x23
  ASSERT_TRUE(authlink::AppendLrc(empty, 2, 3));
  EXPECT_EQ(empty[2], 0x23);
}

TEST(AppendLrc, RefusesFramesWithoutStxAndEtxAndWritesNothing) {
  unsigned char no_stx[4] = {0x01, 'A', 0x03, 0xEE};
  EXPECT_FALSE(authlink::AppendLrc(no_stx, 3, 4));
  EXPECT_EQ(no_stx[3], 0xEE);
  unsigned char no_etx[4] = {0x02, 'A', 'B', 0xEE};
  EXPECT_FALSE(authlink::AppendLrc(no_etx, 3, 4));
  EXPECT_EQ(no_etx[3], 0xEE);
  // The LRC needs one byte behind ETX, so a capacity equal to the length is refused. A write here
  // would land outside the array.
  unsigned char no_room[3] = {0x02, 'A', 0x03};
  EXPECT_FALSE(authlink::AppendLrc(no_room, 3, 3));
}

TEST(BcdByteValue, HighNibbleTensLowNibbleUnits) {
  EXPECT_EQ(authlink::BcdByteValue(0x00), 0);
  EXPECT_EQ(authlink::BcdByteValue(0x12), 12);
  EXPECT_EQ(authlink::BcdByteValue(0x99), 99);
  EXPECT_EQ(authlink::BcdByteValue(0x80), 80);
  // Nibbles above 9 are not refused: 15 * 10 + 15 = 165.
  EXPECT_EQ(authlink::BcdByteValue(0xFF), 165);
}

// ---- inputs that give no reversal ---------------------------------------------

class Kind2NoReversal : public ::testing::TestWithParam<NoReversalCase> {};
class Kind3NoReversal : public ::testing::TestWithParam<NoReversalCase> {};

TEST_P(Kind2NoReversal, ReturnsZeroAndLeavesOutAlone) { ExpectReversal(kKind2, GetParam()); }
TEST_P(Kind3NoReversal, ReturnsZeroAndLeavesOutAlone) { ExpectReversal(kKind3, GetParam()); }

// Sets the two length bytes without adding a block, so the claimed length can exceed what the
// request holds.
std::string Kind2WithBlockLength(int n) {
  std::string request = Kind2Request("NA", "");
  request[227] = static_cast<char>(n >> 8);
  request[228] = static_cast<char>(n & 0xFF);
  return request;
}

// Codes are case-sensitive, and 1821 is one more than the largest accepted block: 229 + 1821 =
// 2050.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Kind2NoReversal,
    ::testing::Values(
        NoReversalCase{"Kind2Cancel", Kind2Request("NC", "abc"), Kind2Reply()},
        NoReversalCase{"Kind2LowerCase", Kind2Request("na", "abc"), Kind2Reply()},
        NoReversalCase{"Kind2BlockPastRequest", Kind2WithBlockLength(1821), Kind2Reply()},
        NoReversalCase{"Kind2BlockLengthFFFF", Kind2WithBlockLength(0xFFFF), Kind2Reply()}),
    RowName());

// The first two cases differ from the accepted main case only in the type, and the third has a
// reply with just four FS bytes.
INSTANTIATE_TEST_SUITE_P(
    Malformed, Kind3NoReversal,
    ::testing::Values(
        NoReversalCase{"Kind3OtherType", Kind3Request("0110", kMainElements), Kind3Reply("FIELD5")},
        NoReversalCase{"Kind3ReversalType", Kind3Request("0400", kMainElements),
                       Kind3Reply("FIELD5")},
        NoReversalCase{"Kind3ReplyWithFourFs", Kind3Request("0100", kMainElements),
                       "0" "0070" + std::string(37, '.') + "0012345" + kFs + "a" + kFs + "b" +
                           kFs + "c" + kFs + "FIELD5"},
        // 104 + 1950 + 12 bytes would not fit the 2049-byte output.
        NoReversalCase{"Kind3ReversalPastOutput", Kind3Request("0100", kMainElements),
                       Kind3Reply(std::string(1950, 'r'))}),
    RowName());

}  // namespace
