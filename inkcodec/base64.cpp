/*
 * Packs three input bytes at a time into a 24-bit value and emits it as four 6-bit alphabet
 * indexes, refusing a bad length before anything is written.
 */
#include "inkcodec/base64.h"

#include <cstdint>

#include "shared/base64.h"

namespace inkcodec {

using shared::kBase64Alphabet;

int32_t Base64Encode(const uint8_t* data, int32_t length, char* out) {
  if (length < 0 || length > kBase64MaxInput) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < length; i += 3) {
    const int32_t left = length - i;
    unsigned v = static_cast<unsigned>(data[i]) << 16;
    if (left > 1) v |= static_cast<unsigned>(data[i + 1]) << 8;
    if (left > 2) v |= data[i + 2];
    out[n++] = kBase64Alphabet[(v >> 18) & 63];
    out[n++] = kBase64Alphabet[(v >> 12) & 63];
    // A single last byte 0x4D gives v = 0x4D0000, indexes 19 and 16, so "TQ==".
    out[n++] = left > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out[n++] = left > 2 ? kBase64Alphabet[v & 63] : '=';
  }
  return n;
}

}  // namespace inkcodec
