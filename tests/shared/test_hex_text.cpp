// The hexadecimal reader of both settings files: a key is exactly the digits
// asked for, then the end of the text; a number any digits whose value fits,
// right-aligned; otherwise nothing is written.
#include "shared/hex_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using shared::HexDigits;

TEST(ReadHexBytes, WholeKeysAndRightAlignedNumbers) {
  struct Case {
    const char* text;
    int count;
    HexDigits digits;
    bool ok;
    unsigned char want[4];
  };
  constexpr HexDigits kKey = HexDigits::kExactly, kNumber = HexDigits::kUpTo;
  const Case cases[] = {
      {"0123abCD", 4, kKey, true, {0x01, 0x23, 0xAB, 0xCD}},
      {"FFff0000", 4, kKey, true, {0xFF, 0xFF, 0x00, 0x00}},
      {"", 0, kKey, true, {}},
      {"0123abC", 4, kKey, false, {}},    // one digit short
      {"0123abCD0", 4, kKey, false, {}},  // one too many
      {"0123abCG", 4, kKey, false, {}},   // not a digit
      {"0123 abC", 4, kKey, false, {}},
      {"0x23abCD", 4, kKey, false, {}},
      {"12", -1, kKey, false, {}},
      {"1", 4, kNumber, true, {0, 0, 0, 0x01}},
      {"abc", 4, kNumber, true, {0, 0, 0x0A, 0xBC}},  // an odd count leaves a high half
      {"0001FfEe", 4, kNumber, true, {0, 0x01, 0xFF, 0xEE}},
      {"0000001dEaDbEeF", 4, kNumber, false, {}},  // nine digits once the zeros go
      {"000000000000DeadBeef", 4, kNumber, true, {0xDE, 0xAD, 0xBE, 0xEF}},
      {"", 4, kNumber, true, {0, 0, 0, 0}},  // the caller tells zero from a value
      {"0000", 4, kNumber, true, {0, 0, 0, 0}},
      {"12 3", 4, kNumber, false, {}},
      {"00z", 4, kNumber, false, {}},
      {"-1", 4, kNumber, false, {}},
  };
  for (const Case& c : cases) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(shared::ReadHexBytes(c.text, out, c.count, c.digits), c.ok) << c.text;
    const unsigned char untouched[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(out, c.ok && c.count > 0 ? c.want : untouched, sizeof out), 0) << c.text;
  }
}

}  // namespace
