/*
 * Turns hexadecimal text into bytes in two passes: the first checks the digits and the exact
 * length, the second writes, so a refusal comes before the first store.
 */
#include "shared/hex_text.h"

#include "shared/character_class.h"

namespace shared {

bool ReadHexBytes(const char* text, unsigned char* out, int count) {
  if (count < 0) return false;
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
