// The one reading of an IPv4 address for both platforms, so that a text
// reads the same everywhere; the C libraries' inet_addr and inet_pton differ
// (octal and shortened forms, leading zeros).
#include <cstdint>

#include "authlink/platform/net.h"
#include "shared/character_class.h"

namespace authlink {

bool NetParseIPv4(const char* text, std::uint32_t* address) {
  constexpr int kMaxAddressText = 15;
  unsigned char parts[4] = {0, 0, 0, 0};
  int part = 0;
  int digits = 0;
  int value = 0;
  int i = 0;
  for (;; ++i) {
    if (i > kMaxAddressText) return false;
    char c = text[i];
    if (shared::IsDecimalDigit(c)) {
      if (digits == 3) return false;
      value = value * 10 + (c - '0');
      ++digits;
      if (value > 255) return false;
    } else if (c == '.' || c == '\0') {
      if (digits == 0) return false;
      parts[part++] = static_cast<unsigned char>(value);
      value = 0;
      digits = 0;
      if (c == '\0') break;
      if (part == 4) return false;
    } else {
      return false;
    }
  }
  if (part != 4) return false;
  // Network byte order: the first number in the first byte.
  unsigned char* out = reinterpret_cast<unsigned char*>(address);
  for (int k = 0; k < 4; ++k) out[k] = parts[k];
  return true;
}

}  // namespace authlink
