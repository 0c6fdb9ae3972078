// The standard base64 alphabet, shared by both libraries' decoders (each keeps
// its own decoding rules).
#ifndef SHARED_BASE64_ALPHABET_H
#define SHARED_BASE64_ALPHABET_H

namespace shared {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, or -1.
constexpr int Base64Value(char c) {
  return (c >= 'A' && c <= 'Z')   ? c - 'A'
         : (c >= 'a' && c <= 'z') ? c - 'a' + 26
         : (c >= '0' && c <= '9') ? c - '0' + 52
         : c == '+'               ? 62
         : c == '/'               ? 63
                                  : -1;
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool IsBase64Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace shared

#endif
