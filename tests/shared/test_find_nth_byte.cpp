#include "authlink/protocol/find_nth_byte.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* text;
  unsigned char byte;
  int n;
  int want;
};

const Case kCases[] = {
    {"ab\x1c" "cd\x1c" "ef", 0x1c, 1, 3},   // first separator at index 2
    {"ab\x1c" "cd\x1c" "ef", 0x1c, 2, 6},
    {"ab\x1c" "cd\x1c" "ef", 0x1c, 3, 0},   // fewer occurrences than asked
    {"\x1c", 0x1c, 1, 1},
    {"", 0x1c, 1, 0},
    {"abc", 'a', 0, 0},                     // n below 1 finds nothing
    {"abc", 0, 1, 0},                       // the terminator is never a hit
};

TEST(FindNthByte, TableOfCases) {
  for (const Case& c : kCases) {
    EXPECT_EQ(authlink::FindNthByte(reinterpret_cast<const unsigned char*>(c.text), c.byte, c.n),
              c.want)
        << "text=" << ::testing::PrintToString(c.text) << " n=" << c.n;
  }
}

TEST(FindNthByte, StopsAtFirstZeroByte) {
  const unsigned char text[] = {'a', 0x1c, 0, 0x1c, 'b', 0};
  EXPECT_EQ(authlink::FindNthByte(text, 0x1c, 1), 2);
  EXPECT_EQ(authlink::FindNthByte(text, 0x1c, 2), 0);
}

TEST(FindNthByte, BoundedSearchNeverPassesItsSize) {
  const unsigned char text[4] = {'a', 'b', 0x1c, 'c'};  // no terminator inside
  EXPECT_EQ(authlink::FindNthByteBounded(text, 4, 0x1c, 1), 3);
  EXPECT_EQ(authlink::FindNthByteBounded(text, 2, 0x1c, 1), 0);
  EXPECT_EQ(authlink::FindNthByteBounded(text, 4, 'z', 1), 0);
}

}  // namespace
