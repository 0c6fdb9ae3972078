// The hexadecimal reader of both settings files: a key is exactly the digits
// asked for, then the end of the text; a number any digits whose value fits,
// right-aligned; or nothing written.
#include "shared/hex_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ReadHexBytes, WholeKeysOnly) {
  struct Case {
    const char* text;
    int count;
    bool ok;
    unsigned char want[4];
  };
  const Case cases[] = {
      {"0123abCD", 4, true, {0x01, 0x23, 0xAB, 0xCD}},
      {"FFff0000", 4, true, {0xFF, 0xFF, 0x00, 0x00}},
      {"", 0, true, {}},
      {"0123abC", 4, false, {}},    // one digit short
      {"0123abCD0", 4, false, {}},  // one too many
      {"0123abCG", 4, false, {}},   // not a digit
      {"0123 abC", 4, false, {}},
      {"0x23abCD", 4, false, {}},
      {"12", -1, false, {}},
  };
  for (const Case& c : cases) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(shared::ReadHexBytes(c.text, out, c.count), c.ok) << c.text;
    const unsigned char untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out, c.ok && c.count > 0 ? c.want : untouched, sizeof out), 0) << c.text;
  }
}

TEST(ReadHexBytes, NumbersRightAligned) {
  struct Case {
    const char* text;
    bool ok;
    unsigned char want[4];
  };
  const Case cases[] = {
      {"1", true, {0, 0, 0, 0x01}},
      {"abc", true, {0, 0, 0x0A, 0xBC}},  // an odd count leaves a high half
      {"0001FfEe", true, {0, 0x01, 0xFF, 0xEE}},
      {"0000001dEaDbEeF", false, {}},  // nine digits once the zeros go
      {"000000000000DeadBeef", true, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"", true, {0, 0, 0, 0}},     // the caller tells zero from a value
      {"0000", true, {0, 0, 0, 0}},
      {"12 3", false, {}},
      {"00z", false, {}},
      {"-1", false, {}},
  };
  for (const Case& c : cases) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(shared::ReadHexBytes(c.text, out, 4, shared::HexDigits::kUpTo), c.ok) << c.text;
    const unsigned char untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out, c.ok ? c.want : untouched, sizeof out), 0) << c.text;
  }
}

}  // namespace
