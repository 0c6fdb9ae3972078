// Keys written as hexadecimal digit text, as both libraries' settings files
// give them.
#ifndef SHARED_HEX_TEXT_H
#define SHARED_HEX_TEXT_H

namespace shared {

// True when text is exactly 2 * count hexadecimal digits of either case,
// then its terminator; the count bytes then go to out, the first digit of
// each pair giving the high four bits. On false out is untouched. The text
// is read no further than its terminator or its 2 * count + 1st character.
bool ReadHexBytes(const char* text, unsigned char* out, int count);

}  // namespace shared

#endif
