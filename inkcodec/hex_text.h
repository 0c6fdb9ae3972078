// Hexadecimal digit text to bytes, as the key settings are written.
#ifndef INKCODEC_HEX_TEXT_H
#define INKCODEC_HEX_TEXT_H

namespace inkcodec {

// Reads 2n characters of text and writes n bytes, the first character of each
// pair giving the high four bits. Nothing is validated: only hexadecimal
// digits give meaningful bytes (the settings reader checks the digits before
// they get here). n below 1 writes nothing.
void HexToBytes(const char* text, int n, unsigned char* out);

// True when text starts with exactly count characters that are hexadecimal
// digits of either case, followed by the end of the text.
bool IsHexDigits(const char* text, int count);

}  // namespace inkcodec

#endif
