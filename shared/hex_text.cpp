#include "shared/hex_text.h"

#include <cstring>

#include "shared/character_class.h"

namespace shared {
namespace {

bool ReadHexNumber(const char* text, unsigned char* out, int count) {
  while (*text == '0') ++text;
  int length = 0;
  for (; text[length] != '\0'; ++length) {
    if (HexDigitValue(text[length]) < 0) return false;
  }
  if (length > 2 * count) return false;
  std::memset(out, 0, static_cast<std::size_t>(count));
  // From the last digit backwards, so that an odd count leaves a high half.
  for (int i = 0; i < length; ++i) {
    unsigned char* byte = out + count - 1 - i / 2;
    const int value = HexDigitValue(text[length - 1 - i]);
    *byte = static_cast<unsigned char>(*byte | (i % 2 != 0 ? value << 4 : value));
  }
  return true;
}

}  // namespace

bool ReadHexBytes(const char* text, unsigned char* out, int count, HexDigits digits) {
  if (count < 0) return false;
  if (digits == HexDigits::kUpTo) return ReadHexNumber(text, out, count);
  for (int i = 0; i < 2 * count; ++i) {
    if (HexDigitValue(text[i]) < 0) return false;  // also stops at the terminator
  }
  if (text[2 * count] != '\0') return false;
  for (int i = 0; i < count; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace shared
