// Base64 text (standard alphabet, "=" padding) in the exact form the partner
// containers use, with the decoder's strict acceptance rules.
#ifndef INKCODEC_BASE64_H
#define INKCODEC_BASE64_H

#include "shared/base64.h"

namespace inkcodec {

// The encoder's limit: 4092 characters, so 3069 input bytes.
constexpr int kBase64MaxInput = 3069;
constexpr int kBase64MaxOutput = 4092;

// Writes 4 characters per started group of 3 bytes ("=" for the missing ones)
// to out, without a terminator, and returns their number. A length outside
// 0..kBase64MaxInput writes nothing and returns -1.
int Base64Encode(const unsigned char* data, int length, char* out);

// Decodes the zero-terminated text into out (capacity bytes): the number of
// bytes, or -1. The shared decoder with the containers' rules (see
// shared/base64.h): a text ending in padding needs capacity one above its
// yield (a pair with "==" needs 2, a complete group 3).
inline int Base64Decode(const char* text, unsigned char* out, int capacity) {
  return shared::DecodeBase64(text, out, capacity, shared::Base64Rules::kContainer);
}

}  // namespace inkcodec

#endif
