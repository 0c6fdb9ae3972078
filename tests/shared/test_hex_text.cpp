// The key reader of both settings files: exactly the digits asked for, then
// the end of the text, or nothing written.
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

}  // namespace
