// The signature bitmap: a 128 x 64, 1 bit per pixel BMP file image of 1086
// bytes, and its builders from the four container pixel layouts.
//
// BMP pixel area: 64 stored rows of 16 bytes, bottom row first; pixel (x, y)
// is bit 7 - x % 8 of byte 16 * (63 - y) + x / 8; 1 = white, 0 = black ink.
// Container layouts (ink = 1 unless said otherwise):
//   pages    byte 128 * (y / 8) + x, bit y % 8 (bit 0 = top pixel of the strip)
//   rows     byte 16 * y + x / 8, bit 7 - x % 8 (top row first)
//   native   exactly the BMP pixel area (ink = 0)
//   runs     one byte per run in reading order: bits 0-6 length - 1, bit 7 ink
// Every builder writes exactly kBitmapFileSize bytes from out[0] and returns
// kBitmapFileSize; it cannot fail and does not change its input.
#ifndef INKCODEC_BITMAP_H
#define INKCODEC_BITMAP_H

#include <cstdint>

#include <cstddef>

namespace inkcodec {

constexpr int32_t kImageWidth = 128;
constexpr int32_t kImageHeight = 64;
constexpr int32_t kPixelCount = kImageWidth * kImageHeight;   // 8192
constexpr int32_t kRowBytes = kImageWidth / 8;                // 16
constexpr int32_t kImageBytes = kRowBytes * kImageHeight;     // 1024, every layout but runs
constexpr int32_t kBitmapHeaderSize = 62;                     // file + info header + palette
constexpr int32_t kBitmapFileSize = kBitmapHeaderSize + kImageBytes;  // 1086
constexpr int32_t kBitmapResolution = 3780;                   // pixels per metre (96 dpi)

// Offset inside the pixel area of the byte that holds pixel (x, y), and the
// mask of its bit.
inline int32_t PixelAreaOffset(int32_t x, int32_t y) {
  return kRowBytes * (kImageHeight - 1 - y) + x / 8;
}
inline uint8_t PixelMask(int32_t x) { return static_cast<uint8_t>(0x80u >> (x % 8)); }

int32_t BuildBitmapFromPages(uint8_t* out, const uint8_t pages[kImageBytes]);
int32_t BuildBitmapFromRows(uint8_t* out, const uint8_t rows[kImageBytes]);
int32_t BuildBitmapFromNative(uint8_t* out, const uint8_t native[kImageBytes]);

// Reads code bytes from code[0] until all 8192 pixels are covered (a run that
// passes the last pixel is cut, nothing after it is read). Bytes past
// code_size are never read: they count as zero, a white run of one pixel
// each, which is what a short code followed by a zeroed area gives. Both
// resolution fields are 0 in this builder's header.
int32_t BuildBitmapFromRuns(uint8_t* out, const uint8_t* code, int32_t code_size);

}  // namespace inkcodec

#endif
