#include "inkcodec/base64.h"

#include "shared/base64_alphabet.h"

namespace inkcodec {
namespace {

using shared::Base64Value;
using shared::IsBase64Space;
using shared::kBase64Alphabet;

const char* SkipSpace(const char* p) {
  while (IsBase64Space(*p)) ++p;
  return p;
}

}  // namespace

int Base64Encode(const unsigned char* data, int length, char* out) {
  if (length < 0 || length > kBase64MaxInput) return -1;
  int n = 0;
  for (int i = 0; i < length; i += 3) {
    const int left = length - i;
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (left > 1) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (left > 2) v |= data[i + 2];
    out[n++] = kBase64Alphabet[(v >> 18) & 63];
    out[n++] = kBase64Alphabet[(v >> 12) & 63];
    out[n++] = left > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out[n++] = left > 2 ? kBase64Alphabet[v & 63] : '=';
  }
  return n;
}

int Base64Decode(const char* text, unsigned char* out, int capacity) {
  int state = 0;
  int index = 0;
  const char* p = text;
  for (;; ++p) {
    const char c = *p;
    if (c == '\0') return state == 0 ? index : -1;
    if (IsBase64Space(c)) continue;
    if (c == '=') break;
    const int v = Base64Value(c);
    if (v < 0) return -1;
    switch (state) {
      case 0:
        if (index >= capacity) return -1;
        out[index] = static_cast<unsigned char>(v << 2);
        break;
      case 1:
        if (index + 1 >= capacity) return -1;
        out[index] |= static_cast<unsigned char>(v >> 4);
        out[index + 1] = static_cast<unsigned char>((v & 15) << 4);
        ++index;
        break;
      case 2:
        if (index + 1 >= capacity) return -1;
        out[index] |= static_cast<unsigned char>(v >> 2);
        out[index + 1] = static_cast<unsigned char>((v & 3) << 6);
        ++index;
        break;
      default:
        if (index >= capacity) return -1;
        out[index] |= static_cast<unsigned char>(v);
        ++index;
        break;
    }
    state = (state + 1) & 3;
  }
  // At the first "=".
  if (state < 2) return -1;
  ++p;
  if (state == 2) {
    p = SkipSpace(p);
    if (*p != '=') return -1;
    ++p;
  }
  if (*SkipSpace(p) != '\0') return -1;
  if (out[index] != 0) return -1;  // unused low bits of the last character
  return index;
}

}  // namespace inkcodec
