// Kind-1 reversals of the odd-port form, through BuildKind1Reversal with an
// odd port: golden reversals laid out by hand, the CA form chosen by the
// position of the first ETX, the bq lengths, and the inputs that give none.
#include <gtest/gtest.h>

#include <string>

#include "tests/reversal/reversal_buffers.h"
#include "tests/reversal/reversal_cases.h"
#include "tests/reversal/reversal_messages.h"

namespace {

using namespace authlink_test;

const std::string& kHead = kOddHead;
const std::string& kBody = kOddBody;

const std::string kFirstField = kHead + kFs;
const std::string kR = "654321";
const std::string kSpaces6 = "      ";

class OddPortGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(OddPortGolden, MatchesHandLayout) { ExpectReversal(kOddPortKind1, GetParam()); }

// p = 30, body 81 bytes to 110: fillers of 187, 188, 189 bytes put the first
// ETX at 298, 299, 300.
const std::string kFiller298 = std::string(187, '~');
const std::string kFiller299 = std::string(188, '~');
const std::string kFiller300 = std::string(189, '~');

std::string CodePairReversal(const std::string& code) {
  return "2K" + code + kFirstField + "abcdefghijk" + "0123456789AB" + kR +
         "DEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+" + kEtx + kCr;
}

// bq: request[0..104] is "2K", "bs", the first field and kBody[0..74].
const std::string kBqHead =
    "2Kbs" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" +
    "!#$%&()*+,-./";
const std::string kBqReply = "123456789" "TWELVEBYTES!" "654321";

INSTANTIATE_TEST_SUITE_P(
    EveryCode, OddPortGolden,
    ::testing::Values(
        // p = 30: 110 bytes, six spaces before ETX CR.
        GoldenCase{"CA", OddRequest("CA"), OddReply(), OddCaReversal()},
        GoldenCase{"LongCA", OddRequest("CA", kFiller299), OddReply(),
                   "2KCC" + kFirstField + "abcdefghijklmnopqrst" + "DEFGHIJKLMNOPQRSTU" +
                       "01234567" + kR + "VWXYZ0123456789!#$%&" + kSpaces6 + kEtx + kCr},
        GoldenCase{"DA", OddRequest("DA"), OddReply(),
                   "2KDC" + kFirstField + "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL" +
                       "0123456789AB" + kR + "MNOPQRSTUVWXYZ0123456789!#" + kEtx + kCr},
        GoldenCase{"ba", OddRequest("ba"), OddReply(), CodePairReversal("bc")},
        GoldenCase{"bi", OddRequest("bi"), OddReply(), CodePairReversal("bk")},
        GoldenCase{"b0", OddRequest("b0"), OddReply(), CodePairReversal("b2")},
        GoldenCase{"b4", OddRequest("b4"), OddReply(), CodePairReversal("b6")},
        GoldenCase{"la", OddRequest("la"), OddReply(), CodePairReversal("lc")},
        GoldenCase{"li", OddRequest("li"), OddReply(), CodePairReversal("lk")},
        GoldenCase{"MA", OddRequest("MA"), OddReply(), CodePairReversal("MC")},
        GoldenCase{"pa", OddRequest("pa"), OddReply(), CodePairReversal("pc")},
        GoldenCase{"ya", OddRequest("ya"), OddReply(), CodePairReversal("yc")},
        GoldenCase{"ha", OddRequest("ha"), OddReply(), CodePairReversal("hc")},
        // 113-byte request: 132 + 8 bytes, the request's ETX CR at the end.
        GoldenCase{"bq", OddRequest("bq"), OddReply(),
                   kBqHead + kBqReply + ":;<=>?" + kEtx + kCr}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, OddPortGolden,
    ::testing::Values(
        GoldenCase{"CaEtxAt298", OddRequest("CA", kFiller298), OddReply(), OddCaReversal()},
        GoldenCase{"CaEtxAt300", OddRequest("CA", kFiller300), OddReply(), OddCaReversal()},
        GoldenCase{"CaWithoutEtx", "2KCA" + kFirstField + kBody + kFiller299, OddReply(),
                   OddCaReversal()},
        // 247 bytes: 274, the last 142 being request[105..246], ETX CR included.
        GoldenCase{"Bq247", OddRequest("bq", std::string(134, '~')), OddReply(),
                   kBqHead + kBqReply + ":;<=>?" + std::string(134, '~') + kEtx + kCr},
        // Longer: still 274, only request[105..246].
        GoldenCase{"Bq300", OddRequest("bq", std::string(187, '~')), OddReply(),
                   kBqHead + kBqReply + ":;<=>?" + std::string(136, '~')},
        // Exactly 105 bytes: the head and the reply pieces, 132 bytes.
        GoldenCase{"Bq105", OddRequest("bq").substr(0, 105), OddReply(), kBqHead + kBqReply},
        // Fixed-width pieces past the request text carry its zero bytes.
        GoldenCase{"ShortRequestKeepsZeros", "2KDA" + kFirstField + "abc", OddReply(),
                   "2KDC" + kFirstField + "abc" + std::string(35, '\0') + "0123456789AB" + kR +
                       std::string(26, '\0') + kEtx + kCr}),
    RowName());

TEST(OddPortReversal, NegativeOddPortIsOdd) {
  const Built built = Build(Entry{1, -8001}, OddRequest("DA"), OddReply());
  EXPECT_EQ(built.length, 30 + 84);
  EXPECT_EQ(built.out[114 - 1], '\r');
}

class OddPortNoReversal : public ::testing::TestWithParam<NoReversalCase> {};

TEST_P(OddPortNoReversal, ReturnsZeroAndLeavesOutAlone) {
  ExpectReversal(kOddPortKind1, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, OddPortNoReversal,
    ::testing::Values(
        NoReversalCase{"LowerCaseCa", OddRequest("ca"), OddReply()},
        NoReversalCase{"SaOnOddPort", OddRequest("SA"), OddReply()},
        NoReversalCase{"A1OnOddPort", OddRequest("A1"), OddReply()},
        NoReversalCase{"UnknownCode", OddRequest("ZZ"), OddReply()},
        NoReversalCase{"NoFsInRequest", "2KCA" + kHead + kBody + kEtx + kCr, OddReply()},
        NoReversalCase{"FsOnlyAtPosition1", "2" + kFs + "DA" + kHead + kBody + kEtx + kCr,
                       OddReply()},
        NoReversalCase{"FirstFieldPastWorkingBuffer",
                       "2Kba" + std::string(1000, 'h') + kFs + kBody + kEtx + kCr, OddReply()},
        NoReversalCase{"Bq104", OddRequest("bq").substr(0, 104), OddReply()},
        NoReversalCase{"BqReply158", OddRequest("bq"), OddReply().substr(0, 158)}),
    RowName());

}  // namespace
