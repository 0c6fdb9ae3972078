// Keys and numbers written as hexadecimal digit text, as both libraries'
// settings files give them.
#ifndef SHARED_HEX_TEXT_H
#define SHARED_HEX_TEXT_H

namespace shared {

// How many digits the text may have.
enum class HexDigits {
  kExactly,  // exactly 2 * count: a key
  kUpTo,     // any number of digits whose value fits count bytes: a number
};

// kExactly: true when text is exactly 2 * count hexadecimal digits of either
// case, then its terminator; the count bytes then go to out, the first digit
// of each pair giving the high four bits. The text is read no further than
// its terminator or its 2 * count + 1st character.
// kUpTo: true when text is hexadecimal digits only (none at all included)
// and, leading zeros aside, at most 2 * count of them; the value then goes
// to out big-endian, right-aligned, zero bytes in front.
// On false out is untouched.
bool ReadHexBytes(const char* text, unsigned char* out, int count,
                  HexDigits digits = HexDigits::kExactly);

}  // namespace shared

#endif
