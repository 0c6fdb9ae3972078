// Kind-1 reversals of the even-port form, through BuildKind1Reversal with an
// even port: golden reversals laid out by hand from the message layouts, the
// edge cases of the form, AppendCrc16 against CRC-16/XMODEM, and the inputs
// that give no reversal.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "authlink/reversal/kind1_reversal.h"
#include "tests/reversal/reversal_buffers.h"
#include "tests/reversal/reversal_cases.h"
#include "tests/reversal/reversal_messages.h"

namespace {

using namespace authlink_test;

const std::string& kHead = kEvenHead;
const std::string& kBody = kEvenBody;

class EvenPortGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(EvenPortGolden, MatchesHandLayout) { ExpectReversal(kEvenPortKind1, GetParam()); }

const std::string kF6 = "FIELD-6!";
const std::string kR = "123456";
const std::string kFirstField = kHead + kFs;

// A1..E1: field 2 is 40 bytes long, so q = 61 and the third request piece
// request[58..82] is "MN", the second FS and 22 bytes of field 3.
const std::string kField3 = "ZYXWVUTSRQPONMLKJIHGFEDCBA";
std::string SlotRequest(const std::string& code) {
  return EvenRequest(code, kHead, kBody.substr(0, 40) + kFs + kField3);
}

// A1..E1 keep the request's letter and answer with '3'.
GoldenCase SlotCase(const char* code) {
  const std::string reversal_code = std::string(1, code[0]) + "3";
  return GoldenCase{code, SlotRequest(code), EvenReply(),
                    EvenPortFrame(reversal_code + kFirstField +
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" + "FIELD-6!    " + kR +
                                  "MN" + kFs + "ZYXWVUTSRQPONMLKJIHGFE" + "EIGHTEEN    " + kEtx)};
}

INSTANTIATE_TEST_SUITE_P(
    EveryCode, EvenPortGolden,
    ::testing::Values(
        // The worked layout: p = 20, F6 of 8 bytes, 87 bytes with ETX at 84.
        GoldenCase{"SA", EvenRequest("SA"), EvenReply(), EvenSaReversal()},
        GoldenCase{"SI", EvenRequest("SI"), EvenReply(),
                   EvenPortFrame("SK" + kFirstField + "abcdefghijklmnopqrst" + kF6 + kR +
                                 "uvwxyzABCDEF" + kEtx)},
        // p + 45 + |F6| bytes, nothing of the request after R.
        GoldenCase{"DA", EvenRequest("DA"), EvenReply(),
                   EvenPortFrame("DC" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ" +
                                 kF6 + kR + kEtx)},
        GoldenCase{"ba", EvenRequest("ba"), EvenReply(),
                   EvenPortFrame("bc" + kFirstField + "abcdefghi" + kF6 + kR + "jklmnopq" +
                                 kEtx)},
        // The ba reversal with "bk" and the rest up to the request's ETX.
        GoldenCase{"bi", EvenRequest("bi"), EvenReply(),
                   EvenPortFrame("bk" + kFirstField + "abcdefghi" + kF6 + kR + "jklmnopq" +
                                 "rstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" + kEtx)},
        SlotCase("A1"), SlotCase("B1"), SlotCase("C1"), SlotCase("D1"), SlotCase("E1")),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, EvenPortGolden,
    ::testing::Values(
        // 5th and 6th FS adjacent: R follows the first request piece directly.
        GoldenCase{"EmptyField6", EvenRequest("SA"), EvenReply(""),
                   EvenPortFrame("SC" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" +
                                 kR + "MNOPQRSTUVWX" + kEtx)},
        GoldenCase{"DaEmptyField6", EvenRequest("DA"), EvenReply(""),
                   EvenPortFrame("DC" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ" +
                                 kR + kEtx)},
        // 12-byte slots: 5 bytes and 7 spaces; 15 bytes cut to 12; empty.
        GoldenCase{"SlotShortAndLong", SlotRequest("A1"), EvenReply("FIVE5", "FIFTEEN-BYTES!!"),
                   EvenPortFrame("A3" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" +
                                 "FIVE5       " + kR + "MN" + kFs + "ZYXWVUTSRQPONMLKJIHGFE" +
                                 "FIFTEEN-BYTE" + kEtx)},
        GoldenCase{"SlotLongAndEmpty", SlotRequest("E1"), EvenReply("FIFTEEN-BYTES!!", ""),
                   EvenPortFrame("E3" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" +
                                 "FIFTEEN-BYTE" + kR + "MN" + kFs + "ZYXWVUTSRQPONMLKJIHGFE" +
                                 "            " + kEtx)},
        // Second FS at p + 15 (q = p + 16): the third request piece is empty.
        GoldenCase{"SlotThirdPieceEmpty",
                   EvenRequest("C1", kHead, "abcdefghijklmno" + kFs + kField3),
                   EvenReply(),
                   EvenPortFrame("C3" + kFirstField + "abcdefghijklmno" + kFs +
                                 "ZYXWVUTSRQPONMLKJIHGFE" + "FIELD-6!    " + kR +
                                 "EIGHTEEN    " + kEtx)},
        // bi whose ETX directly follows p + 16: nothing is inserted.
        GoldenCase{"BiEtxRightAfterPieces",
                   EvenRequest("bi", kHead, "abcdefghijklmnopq"), EvenReply(),
                   EvenPortFrame("bk" + kFirstField + "abcdefghi" + kF6 + kR + "jklmnopq" +
                                 kEtx)},
        // A check value whose low byte is 0x00 is written and counted: 87 bytes.
        GoldenCase{"CheckByteZero", EvenRequest("SA", "0123456789ABC66"), EvenReply(),
                   "2" + kStx + "SC" + "0123456789ABC66" + kFs +
                       "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" + kF6 + kR + "MNOPQRSTUVWX" +
                       kEtx + std::string("\x5d\x00", 2)},
        // An ETX inside a piece ends the check there, and the reversal with it.
        GoldenCase{"EtxInsideFirstPiece",
                   EvenRequest("SA", kHead, "abcde" + kEtx + kBody), EvenReply(),
                   EvenPortFrame("SC" + kFirstField + "abcde" + kEtx)}),
    RowName());

TEST(EvenPortReversal, FirstFieldStandsAtItsOwnPositions) {
  const Built built = Build(kEvenPortKind1, EvenRequest("SA"), EvenReply());
  ASSERT_EQ(built.length, 87);
  const std::string text = Text(built.out, built.length);
  EXPECT_EQ(text.substr(4, 16), kHead + kFs);
  EXPECT_EQ(text[84], '\x03');
}

TEST(EvenPortReversal, PortZeroIsEven) {
  EXPECT_EQ(Build(Entry{1, 0}, EvenRequest("SA"), EvenReply()).length, 87);
  EXPECT_EQ(Build(Entry{1, 8001}, EvenRequest("SA"), EvenReply()).length, 0);
}

// ---- AppendCrc16 ------------------------------------------------------------

TEST(AppendCrc16, PublishedCheckValue) {
  // Position 0 is not covered; the zero byte ends the text before any ETX.
  Buffer text = MakeBuffer("#123456789");
  EXPECT_EQ(authlink::AppendCrc16(text.data(), kBufferSize), 12);
  EXPECT_EQ(text[10], 0x31);
  EXPECT_EQ(text[11], 0xC3);
  EXPECT_EQ(text[12], 0);
}

TEST(AppendCrc16, MatchesBitwiseComputationOverRandomTexts) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 200; ++round) {
    const int length = 1 + static_cast<int>(random() % 700);
    std::string covered;
    for (int i = 0; i < length; ++i) {
      unsigned char byte = static_cast<unsigned char>(random() % 256);
      if (byte == 0 || byte == 0x03) byte = 'q';
      covered += static_cast<char>(byte);
    }
    covered += kEtx;
    // Bytes after the first ETX are not covered.
    Buffer text = MakeBuffer(kStx + covered + "after");
    const int end = authlink::AppendCrc16(text.data(), kBufferSize);
    ASSERT_EQ(end, static_cast<int>(covered.size()) + 3);
    const unsigned expected = BitwiseCrc16(covered);
    ASSERT_EQ(text[end - 2], expected >> 8);
    ASSERT_EQ(text[end - 1], expected & 0xFF);
    ASSERT_EQ(text[end], 0);
  }
}

TEST(AppendCrc16, NoRoomForTheCheckBytesWritesNothing) {
  unsigned char text[6] = {0x02, 'a', 'b', 0x03, 0xEE, 0xEE};
  EXPECT_EQ(authlink::AppendCrc16(text, 6), 0);
  EXPECT_EQ(text[4], 0xEE);
  EXPECT_EQ(text[5], 0xEE);
  unsigned char fits[7] = {0x02, 'a', 'b', 0x03, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(authlink::AppendCrc16(fits, 7), 6);
}

// ---- inputs that give no reversal --------------------------------------------

class EvenPortNoReversal : public ::testing::TestWithParam<NoReversalCase> {};

TEST_P(EvenPortNoReversal, ReturnsZeroAndLeavesOutAlone) {
  ExpectReversal(kEvenPortKind1, GetParam());
}

std::string ReplyWithFields(int separators) {
  std::string reply = "HDR0123456789A" "O" "123456";
  for (int k = 1; k <= separators; ++k) reply += "g" + std::to_string(k) + kFs;
  return reply;
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, EvenPortNoReversal,
    ::testing::Values(
        NoReversalCase{"NoFsInRequest", "2" + kStx + "SA" + kHead + kBody + kEtx, EvenReply()},
        NoReversalCase{"FsOnlyBeforePosition4", "2" + kFs + "SA" + kHead + kBody + kEtx,
                       EvenReply()},
        NoReversalCase{"ReplyWithFiveFs", EvenRequest("SA"), ReplyWithFields(5)},
        NoReversalCase{"ReplyFsAfterZeroNotCounted", EvenRequest("DA"),
                       ReplyWithFields(4) + std::string(1, '\0') + kFs + "f6" + kFs},
        NoReversalCase{"SlotReplyWithSeventeenFs", SlotRequest("A1"), ReplyWithFields(17)},
        NoReversalCase{"SlotWithoutSecondFs", EvenRequest("B1"), EvenReply()},
        NoReversalCase{"SlotSecondFsBeforePPlus15",
                       EvenRequest("D1", kHead, "abcdefghijklmn" + kFs + kField3), EvenReply()},
        NoReversalCase{"BiWithoutEtx", "2" + kStx + "bi" + kHead + kFs + kBody, EvenReply()},
        NoReversalCase{"BiEtxAtPPlus16", EvenRequest("bi", kHead, "abcdefghijklmnop"),
                       EvenReply()},
        // The request text ends inside the 38-byte piece: the check meets a zero.
        NoReversalCase{"RequestEndsInsidePiece", "2" + kStx + "SA" + kHead + kFs + "abc",
                       EvenReply()},
        NoReversalCase{"FirstFieldPastWorkingBuffer",
                       EvenRequest("SI", std::string(1100, 'h')), EvenReply()},
        NoReversalCase{"Field6PastWorkingBuffer", EvenRequest("SA"),
                       EvenReply(std::string(1000, 'w'))},
        NoReversalCase{"CodeOfOtherForm", EvenRequest("CA"), EvenReply()},
        NoReversalCase{"BqOnEvenPort", EvenRequest("bq"), EvenReply()},
        NoReversalCase{"LowerCaseCode", EvenRequest("sa"), EvenReply()}),
    RowName());

}  // namespace
