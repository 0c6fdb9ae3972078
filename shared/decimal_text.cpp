/*
 * Reads and writes decimal numbers in fixed storage; both readers share ReadBounded, which
 * saturates the magnitude and applies the sign last.
 */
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
  for (; at < count && IsDecimalDigit(text[at]); ++at) {
    // Computed in long long so the step cannot overflow before it is compared. With ceiling 999,
    // "12345" goes 1, 12, 123, 999, 999.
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

bool WriteDecimal(int value, int width, char* out) {
  if (value < 0 || width < 1) return false;
  int rest = value;
  // 48 in width 4 leaves 0 and passes; in width 1 it leaves 4.
  for (int i = 0; i < width; ++i) rest /= 10;
  if (rest != 0) return false;
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return true;
}

}  // namespace shared
