// Base64 text (standard alphabet, "=" padding) in the exact form the partner
// containers use, with the decoder's strict acceptance rules.
#ifndef INKCODEC_BASE64_H
#define INKCODEC_BASE64_H

#include <cstdint>

#include "shared/base64.h"

namespace inkcodec {

// The encoder's limit: 4092 characters, so 3069 input bytes.
constexpr int32_t kBase64MaxInput = 3069;
constexpr int32_t kBase64MaxOutput = 4092;

// Writes 4 characters per started group of 3 bytes ("=" for the missing ones)
// to out, without a terminator, and returns their number. A length outside
// 0..kBase64MaxInput writes nothing and returns -1.
int32_t Base64Encode(const uint8_t* data, int32_t length, char* out);

// Decodes the zero-terminated text into out (capacity bytes): the number of
// bytes, or -1. The shared decoder with the containers' rules (see
// shared/base64.h): a text ending in padding needs capacity one above its
// yield (a pair with "==" needs 2, a complete group 3).
inline int32_t Base64Decode(const char* text, uint8_t* out, int32_t capacity) {
  return shared::DecodeBase64(text, out, capacity, shared::Base64Rules::kContainer);
}

}  // namespace inkcodec

#endif
