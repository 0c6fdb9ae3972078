// The one base64 decoder under both of its rule sets: the same texts are
// accepted and refused, and only the room a padded text needs differs.
#include "shared/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shared::Base64Rules;

// Runs one table of texts through DecodeBase64 under both rule sets, checking the return value,
// the bytes and everything behind them. Output buffers are prefilled with this value, so a byte
// that no longer holds it was written by the decoder. Two further tests cover what a table shows
// poorly: a line break at every position of short texts, and long texts decoded into a buffer of
// exactly the right size.
constexpr int kSentinel = 0xEE;

// A result of -1 means refused, otherwise it is the number of bytes. When only one rule set
// succeeds, bytes still holds what that one yields.
struct Case {
  std::string text;
  // Passed to the decoder as it stands, negative values included.
  int capacity;
  int container;  // result under Base64Rules::kContainer
  int text_rules;  // result under Base64Rules::kText
  std::string bytes;  // what a success yields
  const char* why;
};

// Unused bits must be zero: in "QR==" the R is 17, binary 010001, and its low four bits are left
// over, so it is refused, while Q is 010000 and passes. With one pad the low two bits count, so
// "QUI=" passes and "QUJ=" does not. For room, "QUJDQQ==" yields 4 bytes but needs capacity 5
// under the container rules.
const Case kCases[] = {
    // Accepted by both.
    {"QUJD", 16, 3, 3, "ABC", "complete group"},
    {"QUI=", 16, 2, 2, "AB", "one pad"},
    {"QQ==", 16, 1, 1, "A", "two pads"},
    {"QUJDQUJD", 16, 6, 6, "ABCABC", "two groups"},
    {"+/+/", 16, 3, 3, "\xfb\xff\xbf", "the last two alphabet characters"},
    {" Q U\tJ\nD\r\v\f", 16, 3, 3, "ABC", "every white-space character between"},
    {"QUJD\r\nQUJD\r\n", 16, 6, 6, "ABCABC", "lines"},
    {"QQ= =", 16, 1, 1, "A", "white space between the pads"},
    {"QQ=\r\n\t=", 16, 1, 1, "A", "several blanks between the pads"},
    {"QUI= \n", 16, 2, 2, "AB", "white space after one pad"},
    {"QQ==\t ", 16, 1, 1, "A", "white space after two pads"},
    {"", 16, 0, 0, "", "empty text"},
    {" \t\r\n", 16, 0, 0, "", "white space only"},
    // Refused by both.
    {"QQ=", 16, -1, -1, "", "single = where two are needed"},
    {"QQ= x", 16, -1, -1, "", "other character instead of the second ="},
    {"QQ= ", 16, -1, -1, "", "text ends before the second ="},
    {"QR==", 16, -1, -1, "", "unused bits (two pads) not zero"},
    {"QUJ=", 16, -1, -1, "", "unused bits (one pad) not zero"},
    {"QUJ", 16, -1, -1, "", "incomplete group without padding"},
    {"QUJDQQ", 16, -1, -1, "", "incomplete group after a complete one"},
    {"Q", 16, -1, -1, "", "one character"},
    {"=", 16, -1, -1, "", "= at the start"},
    {"QUJD====", 16, -1, -1, "", "= at the start of a group"},
    {"Q===", 16, -1, -1, "", "= after the first character"},
    {"QQ==QUJD", 16, -1, -1, "", "data after the padding"},
    {"QUI=Q", 16, -1, -1, "", "data after one pad"},
    {"QUI==", 16, -1, -1, "", "a third ="},
    {"QU*D", 16, -1, -1, "", "character outside the alphabet"},
    {"QUJD-", 16, -1, -1, "", "url-safe alphabet"},
    {"QUJD_", 16, -1, -1, "", "url-safe alphabet"},
    {"QU\xc3JD", 16, -1, -1, "", "byte above 127"},
    {"QUI=.", 16, -1, -1, "", "non-space after the padding"},
    // Room: the container rules need one byte more behind a padded group.
    {"QQ==", 1, -1, 1, "A", "pair with == at capacity 1"},
    {"QQ==", 2, 1, 1, "A", "pair with == at capacity 2"},
    {"QQ==", 0, -1, -1, "", "pair with == at capacity 0"},
    {"QUI=", 2, -1, 2, "AB", "one pad at capacity 2"},
    {"QUI=", 3, 2, 2, "AB", "one pad at capacity 3"},
    {"QUI=", 1, -1, -1, "", "one pad at capacity 1"},
    {"QUJD", 2, -1, -1, "", "complete group at capacity 2"},
    {"QUJD", 3, 3, 3, "ABC", "complete group at capacity 3"},
    {"QUJDQUJD", 5, -1, -1, "", "second group at capacity 5"},
    {"QUJDQUJD", 6, 6, 6, "ABCABC", "second group at capacity 6"},
    {"QU JD", 2, -1, -1, "", "a group split by a blank at capacity 2"},
    {"QUJDQQ==", 4, -1, 4, "ABCA", "second group's pair at capacity 4"},
    {"QUJDQQ==", 5, 4, 4, "ABCA", "second group's pair at capacity 5"},
    {"Q", 0, -1, -1, "", "capacity 0"},
    {"", 0, 0, 0, "", "empty text at capacity 0"},
    {"", -1, 0, 0, "", "empty text at a negative capacity"},
    {"QUJD", -1, -1, -1, "", "a group at a negative capacity"},
};

void CheckCase(const Case& c, Base64Rules rules, int want) {
  // A negative capacity cannot size a vector, so the buffer is sized as for 0 while the decoder
  // still gets the original value.
  const int room = c.capacity > 0 ? c.capacity : 0;
  // The four bytes past the room belong to the vector, so a small overrun is reported as a failure
  // instead of damaging memory.
  std::vector<unsigned char> out(static_cast<std::size_t>(room) + 4, kSentinel);
  const int got = shared::DecodeBase64(c.text.c_str(), out.data(), c.capacity, rules);
  EXPECT_EQ(got, want);
  // Comes before the early return because a refused text must not write past the room either.
  // Bytes inside the room are left unchecked after a refusal.
  for (std::size_t i = static_cast<std::size_t>(room); i < out.size(); ++i) {
    EXPECT_EQ(out[i], kSentinel) << "wrote at " << i;
  }
  if (got < 0) return;
  EXPECT_EQ(std::string(out.begin(), out.begin() + got), c.bytes);
  const bool padded = c.text.find('=') != std::string::npos;
  // This zero is why the container rules need the extra byte: "QQ==" stores 'A' at 0 and 0 at 1,
  // so capacity 1 is too small.
  if (rules == Base64Rules::kContainer && padded) {
    EXPECT_EQ(out[static_cast<std::size_t>(got)], 0) << "the partly filled byte";
  } else if (got < room) {
    // Looked at only when got is below the room, since the bytes from the room onwards were
    // checked above.
    EXPECT_EQ(out[static_cast<std::size_t>(got)], kSentinel) << "wrote past the yield";
  }
}

TEST(DecodeBase64, EveryRuleOfBothSets) {
  for (const Case& c : kCases) {
    // Adds the reason to each failure message, as the checks in CheckCase do not name the row.
    SCOPED_TRACE(c.why);
    CheckCase(c, Base64Rules::kContainer, c.container);
    CheckCase(c, Base64Rules::kText, c.text_rules);
  }
}

// RFC 4648, section 10, with a blank put at every position: the whole-group
// path and the one-character path must agree wherever a group breaks.
TEST(DecodeBase64, RfcVectorsWithABlankAtEveryPosition) {
  const std::pair<std::string, std::string> vectors[] = {
      {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [data, text] : vectors) {
    // Runs to text.size() inclusive, so the break also lands before the first and after the last
    // character, past any padding.
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const std::string spaced = text.substr(0, at) + "\n" + text.substr(at);
      for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
        // The longest result is 6 bytes, so 16 leaves ample room under both rule sets.
        unsigned char out[16] = {};
        ASSERT_EQ(shared::DecodeBase64(spaced.c_str(), out, sizeof out, rules),
                  static_cast<int>(data.size()))
            << spaced;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), data.size()), data);
      }
    }
  }
}

// "TWFu" is "Man": long texts, with and without line breaks, and a bad
// character at every position of the last group.
TEST(DecodeBase64, LongTextsWholeAndBrokenIntoLines) {
  std::string text, lines, data;
  for (int i = 0; i < 256; ++i) {
    text += "TWFu";
    lines += "TWFu";
    // Breaks after every 19 groups, or 76 characters; the 9 groups left after the 13th break end
    // without one.
    if (i % 19 == 18) lines += "\r\n";
    data += "Man";
  }
  for (const std::string& t : {text, lines}) {
    for (Base64Rules rules : {Base64Rules::kContainer, Base64Rules::kText}) {
      // Exactly 768 bytes are enough under both rule sets because the text has no padding.
      std::vector<unsigned char> out(data.size(), kSentinel);
      ASSERT_EQ(shared::DecodeBase64(t.c_str(), out.data(), static_cast<int>(out.size()), rules),
                static_cast<int>(data.size()));
      EXPECT_EQ(std::string(out.begin(), out.end()), data);
      // With 767 bytes the last group no longer fits, and the call must return -1 rather than a
      // partial count.
      EXPECT_EQ(shared::DecodeBase64(t.c_str(), out.data(), static_cast<int>(out.size()) - 1, rules),
                -1);
    }
  }
  // The 255 groups before the bad one are valid, yet the result must still be -1 for each of the
  // last four positions.
  for (std::size_t at = text.size() - 4; at < text.size(); ++at) {
    std::string bad = text;
    bad[at] = '*';
    std::vector<unsigned char> out(data.size());
    EXPECT_EQ(shared::DecodeBase64(bad.c_str(), out.data(), static_cast<int>(out.size()),
                                   Base64Rules::kText),
              -1)
        << at;
  }
}

}  // namespace
