// The atoi-style number reader of both libraries, against atoi's rules.
#include "shared/decimal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Checks the number reader in two forms, one bounded by a field width and one by a ceiling, and
// the writer that fills a fixed width with leading zeros. The readers have no error result: text
// without a number gives 0, and a number that is too large stops at the limit. The writer does
// report failure, and then leaves the field untouched. Each table row names its expected value,
// and the tests loop over the rows.
struct FieldCase {
  std::string text;
  int count;
  int want;
  const char* why;
};

// The count covers blanks and sign as well as digits, so "   123" with count 3 gives 0. A zero
// byte ends the text earlier, which lets the count exceed the text. Negative overflow stops at
// -INT_MAX, not INT_MIN.
TEST(ReadDecimal, AtoiRulesInsideTheField) {
  const FieldCase cases[] = {
      {"0012", 4, 12, "leading zeros"},
      {"  12", 4, 12, "leading spaces"},
      {"\t\n\v\f\r 7", 7, 7, "every white-space character"},
      {"+034", 4, 34, "plus sign"},
      {"-034", 4, -34, "minus sign"},
      {"-01", 3, -1, "negative coordinate"},
      {"12ab", 4, 12, "digits up to the first other character"},
      {"00x5", 4, 0, "a letter ends the number"},
      {"1 2", 3, 1, "a blank inside ends it"},
      {"abcd", 4, 0, "no digits"},
      {"", 4, 0, "empty"},
      {"    ", 4, 0, "blanks only"},
      {"+", 1, 0, "sign alone"},
      {"- 5", 3, 0, "blank after the sign"},
      {"+-5", 3, 0, "two signs"},
      {"--5", 3, 0, "two minus signs"},
      {"123456", 3, 123, "count cuts the digits"},
      {"   123", 3, 0, "count cuts before the digits"},
      {"  -5", 3, 0, "count cuts after the sign"},
      {std::string("1\0" "9", 3), 3, 1, "a zero byte ends the text"},
      {"999999", 6, 999999, "widest frame length"},
      {"-99999", 6, -99999, "negative frame length"},
      {"2147483647", 10, INT_MAX, "largest int"},
      {"2147483648", 10, INT_MAX, "one above saturates"},
      {"99999999999999999999", 20, INT_MAX, "long digits saturate"},
      {"-99999999999999999999", 21, -INT_MAX, "negative saturates"},
      {"5", 0, 0, "count 0"},
      {"5", -3, 0, "negative count"},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(shared::ReadDecimal(c.text.data(), c.count), c.want) << c.why;
    // The overload for unsigned bytes must give the same result for each row.
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.text.data());
    EXPECT_EQ(shared::ReadDecimal(bytes, c.count), c.want) << c.why << " (bytes)";
  }
}

TEST(ReadDecimal, ReadsNoCharacterBeyondTheField) {
  // The field's last character is the last byte of the allocation.
  for (const char* field : {"12", " 3", "+4", "--"}) {
    std::string exact(field);
    // Holds no terminator, so the count alone can stop the reader. A read past it would show under
    // a memory checker, not in the compared value.
    char* text = new char[exact.size()];
    exact.copy(text, exact.size());
    EXPECT_EQ(shared::ReadDecimal(text, static_cast<int>(exact.size())), std::atoi(field)) << field;
    delete[] text;
  }
}

// The text has no count here and ends at its zero byte. The ceiling limits the magnitude on both
// sides, so 100 allows -100 to 100.
struct SaturatingCase {
  const char* text;
  int ceiling;
  int want;
  const char* why;
};

TEST(ReadDecimalSaturating, StopsGrowingAtTheCeiling) {
  // 4294967296 is 2 to the power 32 and would wrap to 0 in 32 bits, so the limit has to act while
  // digits are read. Leading zeros add nothing and do not trigger it.
  const SaturatingCase cases[] = {
      {"83", 100, 83, "in range"},
      {" +083x", 100, 83, "blanks, sign, zeros and a tail"},
      {"99", 100, 99, "below the ceiling"},
      {"100", 100, 100, "at the ceiling"},
      {"101", 100, 100, "above"},
      {"99999999999999999999", 100, 100, "no wrap into range"},
      {"00000000000000000000083", 100, 83, "long zeros do not saturate"},
      {"-83", 100, -83, "negative"},
      {"-99999999999", 100, -100, "negative saturates"},
      {"", 100, 0, "empty"},
      {"x83", 100, 0, "no digits first"},
      {"5", 0, 0, "ceiling 0"},
      {"5", -4, 0, "a negative ceiling counts as 0"},
      {"4294967296", INT_MAX, INT_MAX, "beyond 32 bits"},
  };
  for (const SaturatingCase& c : cases) {
    EXPECT_EQ(shared::ReadDecimalSaturating(c.text, c.ceiling), c.want) << c.why;
  }
}

TEST(WriteDecimal, FillsTheWidthOrWritesNothing) {
  struct Case {
    int value;
    int width;
    const char* want;  // the field after the call, which starts as "######"
  };
  const Case cases[] = {
      {48, 6, "000048"}, {0, 4, "0000##"},  {9999, 4, "9999##"},   {999999, 6, "999999"},
      {10000, 4, "######"}, {-1, 4, "######"}, {5, 0, "######"}, {INT_MAX, 6, "######"},
  };
  for (const Case& c : cases) {
    // Fresh for each row. The writer adds no terminator, so width 4 leaves the last two characters
    // as they were.
    char field[] = "######";
    // An untouched field stands for a refusal, so the expected return value follows from want.
    const bool fits = std::string(c.want) != "######";
    EXPECT_EQ(shared::WriteDecimal(c.value, c.width, field), fits) << c.value;
    EXPECT_STREQ(field, c.want) << c.value << " in " << c.width;
  }
}

}  // namespace
