// Decimal numbers in text. Read the way the C library's atoi reads them:
// leading white space (shared::IsWhiteSpace) skipped, an optional '+' or '-',
// then decimal digits up to the first other character; no digits give 0.
// Unlike atoi they never overflow, and they never read past the characters
// they are given. Written as the fixed-width fields of the messages are: a
// set number of digits, zeros in front.
#ifndef SHARED_DECIMAL_TEXT_H
#define SHARED_DECIMAL_TEXT_H

namespace shared {

// The number in the first count characters of text (a zero byte ends the
// text earlier). A magnitude beyond INT_MAX, which no fixed-width field of
// either library can hold, reads as INT_MAX. count below 1 reads 0.
int ReadDecimal(const char* text, int count);

inline int ReadDecimal(const unsigned char* text, int count) {
  return ReadDecimal(reinterpret_cast<const char*>(text), count);
}

// The number in the zero-terminated text, with its magnitude saturating at
// ceiling (0 or more), for readings of unbounded text whose valid range ends
// below ceiling: then no string of digits, however long, wraps into range.
int ReadDecimalSaturating(const char* text, int ceiling);

// Writes value as exactly width digits, zeros in front ("0048" for 48 in
// four). False, with nothing written, for a negative value or one that needs
// more than width digits.
bool WriteDecimal(int value, int width, char* out);

inline bool WriteDecimal(int value, int width, unsigned char* out) {
  return WriteDecimal(value, width, reinterpret_cast<char*>(out));
}

}  // namespace shared

#endif
