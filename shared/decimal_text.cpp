#include "shared/decimal_text.h"

#include <climits>

#include "shared/character_class.h"

namespace shared {
namespace {

int ReadBounded(const char* text, int count, int ceiling) {
  int at = 0;
  while (at < count && IsWhiteSpace(text[at])) ++at;
  bool negative = false;
  if (at < count && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int value = 0;
  for (; at < count && text[at] >= '0' && text[at] <= '9'; ++at) {
    const long long next = value * 10LL + (text[at] - '0');
    value = next > ceiling ? ceiling : static_cast<int>(next);
  }
  return negative ? -value : value;
}

}  // namespace

int ReadDecimal(const char* text, int count) { return ReadBounded(text, count, INT_MAX); }

int ReadDecimalSaturating(const char* text, int ceiling) {
  return ReadBounded(text, INT_MAX, ceiling < 0 ? 0 : ceiling);
}

}  // namespace shared
