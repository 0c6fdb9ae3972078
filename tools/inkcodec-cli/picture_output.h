// Where inkcodec-cli puts a signature: a BMP or PNG file chosen by the output
// name, or a picture in the terminal.
#ifndef TOOLS_INKCODEC_CLI_PICTURE_OUTPUT_H
#define TOOLS_INKCODEC_CLI_PICTURE_OUTPUT_H

#include <string>

#include "cli_files.h"

namespace inkcodec_cli {

// True when the name ends in ".png" (any case).
bool IsPngName(const std::string& path);

// A 1-bit greyscale PNG of a bitmap in the library's form.
Bytes EncodePng(const Bytes& bmp);

// Writes the bitmap as PNG when the name ends in ".png", else as it is;
// returns what was written ("signature BMP, 1086 bytes" and the like).
std::string WritePicture(const std::string& path, const Bytes& bmp);

// The picture as text, 64 columns by 32 lines in a frame: each character is
// 2 x 2 pixels drawn with the quarter-block characters, so that the whole
// picture fits an 80-column terminal.
std::string TerminalPicture(const Bytes& bmp);

}  // namespace inkcodec_cli

#endif
