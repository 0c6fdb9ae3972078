// Kind-4 requests: a kind-2 message whose binary block comes as base64
// text. The rewrite decodes the block, puts its 16-bit big-endian length in
// front of it and recomputes the four length digits, in place.
#ifndef AUTHLINK_CLIENT_KIND4_REWRITE_H
#define AUTHLINK_CLIENT_KIND4_REWRITE_H

#include "shared/base64_text.h"

namespace authlink {

// Block positions by transaction code (message positions 5-6).
constexpr int kBlockPositionNc = 172;
constexpr int kBlockPositionNa = 226;
// The block text is kept in a buffer of this size, terminator included.
constexpr int kBlockTextSize = 1600;
constexpr int kBase64OutputSize = 4096;
// FS and the two bytes after it, kept behind the block.
constexpr int kKeptTailBytes = 3;

// Rewrites message (message_length bytes) from the kind-4 to the kind-2
// form and returns the new length L (never more than message_length).
// Returns -1 and leaves message untouched when the code is neither "NC" nor
// "NA", no FS follows the block text, the text has kBlockTextSize or more
// characters, DecodeBase64Text rejects it, or the FS and its two following
// bytes do not lie inside message_length (the rewrite would otherwise write
// past the caller's message).
int RewriteKind4Request(unsigned char* message, int message_length);

// The block text is decoded by the shared base64 text reader.
using shared::DecodeBase64Text;

}  // namespace authlink

#endif
