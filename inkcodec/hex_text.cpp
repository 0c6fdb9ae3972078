#include "inkcodec/hex_text.h"

#include "shared/character_class.h"

namespace inkcodec {

using shared::HexDigitValue;

void HexToBytes(const char* text, int n, unsigned char* out) {
  for (int i = 0; i < n; ++i) {
    const unsigned high = static_cast<unsigned>(HexDigitValue(text[2 * i]));
    const unsigned low = static_cast<unsigned>(HexDigitValue(text[2 * i + 1]));
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
}

bool IsHexDigits(const char* text, int count) {
  for (int i = 0; i < count; ++i) {
    if (HexDigitValue(text[i]) < 0) return false;  // also stops at the terminator
  }
  return text[count] == '\0';
}

}  // namespace inkcodec
