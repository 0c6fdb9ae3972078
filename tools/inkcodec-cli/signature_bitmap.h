// The signature bitmap as inkcodec-cli reads it from people's files. The
// library's makers take any file (the header unread); the tool checks that
// the file is a 128 x 64, 1 bit per pixel, uncompressed two-colour BMP, and
// reads the two unambiguous variants correctly: a top-down file (negative
// height) and a palette whose entry 0 is the light one.
#ifndef TOOLS_INKCODEC_CLI_SIGNATURE_BITMAP_H
#define TOOLS_INKCODEC_CLI_SIGNATURE_BITMAP_H

#include <string>

#include "cli_files.h"

namespace inkcodec_cli {

constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kRowBytes = kWidth / 8;
constexpr int kPixelOffset = 62;   // 14-byte file header, 40-byte info header, 2 palette entries
constexpr int kPixelBytes = kRowBytes * kHeight;

// The file in the library's own form (bottom row first, entry 0 black, the
// standard 62-byte header), or a Failure naming the field that is wrong.
Bytes ReadSignatureBitmap(const Bytes& file, const std::string& path);

// Ink at column x (0 left), row y (0 top) of a bitmap in the library's form.
bool IsInk(const Bytes& bmp, int x, int y);

// Number of ink pixels of a bitmap in the library's form.
int CountInk(const Bytes& bmp);

}  // namespace inkcodec_cli

#endif
