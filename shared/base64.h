// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding): the alphabet
// and the one decoder of both libraries, with its two sets of rules.
//
// Both sets accept exactly the same texts:
// - white space (shared::IsWhiteSpace) is skipped anywhere: before, between
//   and after the characters, between the two "=" and after the padding;
// - a text without "=" ends on a whole group of four characters;
// - "=" comes after the second or third character of a group: after the
//   second a second "=" must follow, and only white space after the padding;
// - the unused low bits of the last data character are zero;
// - any other character, the zero byte ending the text aside, fails.
// They differ in the room a text needs (see Base64Rules). The decoder never
// writes at or past out[capacity] and reads the text up to its terminator
// only; on failure out may hold partial bytes.
#ifndef SHARED_BASE64_H
#define SHARED_BASE64_H

namespace shared {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

enum class Base64Rules {
  // The signature containers' decoder, which fills each byte in place and
  // checks the last, partly filled one: a text ending in padding needs room
  // for one byte more than it yields, and that byte, out[result], is set to
  // zero.
  kContainer,
  // Message blocks and key files: the output needs room for exactly the
  // bytes the text yields.
  kText,
};

// Decodes the zero-terminated text into out (capacity bytes). Returns the
// number of bytes, or -1 for a text the rules above refuse or one that does
// not fit.
int DecodeBase64(const char* text, unsigned char* out, int capacity, Base64Rules rules);

}  // namespace shared

#endif
