// Base64 text as the kind-4 requests and PEM files carry it: the shared
// decoder under its text rules (see shared/base64.h).
#ifndef SHARED_BASE64_TEXT_H
#define SHARED_BASE64_TEXT_H

#include "shared/base64.h"

namespace shared {

// Standard base64 (RFC 4648) of a zero-terminated text into output
// (output_size bytes). White space is skipped anywhere; "=" padding must be
// complete and only white space may follow it; the unused bits of the last
// character must be zero; without padding the text must end on a whole
// group. Returns the number of bytes, or -1 for a malformed text or one that
// does not fit: the output needs room for exactly the bytes decoded.
inline int DecodeBase64Text(const char* text, unsigned char* output, int output_size) {
  return DecodeBase64(text, output, output_size, Base64Rules::kText);
}

}  // namespace shared

#endif
