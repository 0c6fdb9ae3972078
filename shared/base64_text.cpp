#include "shared/base64_text.h"

#include "shared/base64_alphabet.h"

namespace shared {

int DecodeBase64Text(const char* text, unsigned char* output, int output_size) {
  unsigned int bits = 0;
  int group = 0;  // characters of the current group of four
  int written = 0;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    char c = *p;
    if (IsBase64Space(c)) continue;
    if (c == '=') break;
    int value = Base64Value(c);
    if (value < 0) return -1;
    bits = (bits << 6) | static_cast<unsigned>(value);
    if (++group == 4) {
      if (written + 3 > output_size) return -1;
      output[written++] = static_cast<unsigned char>(bits >> 16);
      output[written++] = static_cast<unsigned char>(bits >> 8);
      output[written++] = static_cast<unsigned char>(bits);
      bits = 0;
      group = 0;
    }
  }
  if (*p == '\0') return group == 0 ? written : -1;
  // Padding: one "=" after three characters, two after two.
  if (group < 2) return -1;
  ++p;
  if (group == 2) {
    while (IsBase64Space(*p)) ++p;
    if (*p != '=') return -1;
    ++p;
  }
  while (IsBase64Space(*p)) ++p;
  if (*p != '\0') return -1;
  if (group == 2) {
    if ((bits & 0xF) != 0 || written + 1 > output_size) return -1;
    output[written++] = static_cast<unsigned char>(bits >> 4);
  } else {
    if ((bits & 0x3) != 0 || written + 2 > output_size) return -1;
    output[written++] = static_cast<unsigned char>(bits >> 10);
    output[written++] = static_cast<unsigned char>(bits >> 2);
  }
  return written;
}

}  // namespace shared
