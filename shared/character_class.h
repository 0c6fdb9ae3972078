// The character classes both libraries read text with.
#ifndef SHARED_CHARACTER_CLASS_H
#define SHARED_CHARACTER_CLASS_H

namespace shared {

// The blanks of the C locale's isspace: space, tab, line feed, vertical tab,
// form feed and carriage return. Unlike isspace it takes any char, sign and
// locale aside.
constexpr bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The blanks that a settings line is trimmed of: space, tab, and the carriage
// return of a "\r\n" line end. Line feeds end the line before this applies.
constexpr bool IsLineBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value 0..15 of a hexadecimal digit of either case, or -1.
constexpr int HexDigitValue(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : -1;
}

}  // namespace shared

#endif
