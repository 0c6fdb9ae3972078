// The blank test and the hex digit reader against the C library's own
// classes in the "C" locale.
#include "shared/character_class.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

namespace {

TEST(IsWhiteSpace, IsIsspaceOfTheCLocaleForEveryByte) {
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(shared::IsWhiteSpace(static_cast<char>(c)), std::isspace(c) != 0) << c;
  }
}

TEST(HexDigitValue, IsStrtolsDigitValueForEveryByte) {
  for (int c = 0; c < 256; ++c) {
    const char text[2] = {static_cast<char>(c), '\0'};
    const int want = std::isxdigit(c) ? static_cast<int>(std::strtol(text, nullptr, 16)) : -1;
    EXPECT_EQ(shared::HexDigitValue(static_cast<char>(c)), want) << c;
  }
}

}  // namespace
