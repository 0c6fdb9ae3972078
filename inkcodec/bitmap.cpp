/*
 * Turns container pixels into a complete BMP image in the caller's buffer. Each builder writes the
 * header first and the pixel area after it, so the source must not overlap the header bytes. They
 * reach the BMP's bottom-up rows and white-is-1 polarity differently: by clearing or setting
 * single pixels, by inverting whole bytes, or by a plain copy.
 */
#include "inkcodec/bitmap.h"

#include <cstdint>

#include <cstring>

namespace inkcodec {
namespace {

constexpr int32_t kInfoHeaderSize = 40;

// BMP fields are little-endian, whatever the host's order: 1086 (0x043E) is stored as 3E 04.
void Put16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, unsigned v) {
  Put16(p, v & 0xffffu);
  Put16(p + 2, v >> 16);
}

// BITMAPFILEHEADER, BITMAPINFOHEADER and the black/white palette.
void WriteHeader(uint8_t* out, unsigned resolution) {
  // Fields not set below, such as the compression type, rely on this zero fill.
  std::memset(out, 0, kBitmapHeaderSize);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, kBitmapFileSize);
  Put32(out + 10, kBitmapHeaderSize);
  Put32(out + 14, kInfoHeaderSize);
  Put32(out + 18, kImageWidth);
  Put32(out + 22, kImageHeight);  // positive: bottom row stored first
  Put16(out + 26, 1);             // planes
  Put16(out + 28, 1);             // bits per pixel
  Put32(out + 34, kImageBytes);
  Put32(out + 38, resolution);
  Put32(out + 42, resolution);
  // Palette entry 0 stays black; entry 1 is white.
  out[58] = out[59] = out[60] = 255;
}

}  // namespace

int32_t BuildBitmapFromPages(uint8_t* out, const uint8_t pages[kImageBytes]) {
  WriteHeader(out, kBitmapResolution);
  uint8_t* area = out + kBitmapHeaderSize;
  std::memset(area, 0xff, kImageBytes);
  for (int32_t y = 0; y < kImageHeight; ++y) {
    const uint8_t* page = pages + kImageWidth * (y / 8);
    const unsigned bit = 1u << (y % 8);
    for (int32_t x = 0; x < kImageWidth; ++x) {
      // Ink at (10, 9) is bit 1 of page byte 138; it clears mask 0x20 in area byte 16 * 54 + 1 =
      // 865.
      if (page[x] & bit) area[PixelAreaOffset(x, y)] &= static_cast<uint8_t>(~PixelMask(x));
    }
  }
  return kBitmapFileSize;
}

int32_t BuildBitmapFromRows(uint8_t* out, const uint8_t rows[kImageBytes]) {
  WriteHeader(out, kBitmapResolution);
  uint8_t* area = out + kBitmapHeaderSize;
  for (int32_t y = 0; y < kImageHeight; ++y) {
    for (int32_t i = 0; i < kRowBytes; ++i) {
      area[PixelAreaOffset(0, y) + i] = static_cast<uint8_t>(~rows[kRowBytes * y + i]);
    }
  }
  return kBitmapFileSize;
}

int32_t BuildBitmapFromNative(uint8_t* out, const uint8_t native[kImageBytes]) {
  WriteHeader(out, kBitmapResolution);
  // memmove, so native may already lie in out's pixel area.
  std::memmove(out + kBitmapHeaderSize, native, kImageBytes);
  return kBitmapFileSize;
}

int32_t BuildBitmapFromRuns(uint8_t* out, const uint8_t* code, int32_t code_size) {
  WriteHeader(out, 0);
  uint8_t* area = out + kBitmapHeaderSize;
  std::memset(area, 0, kImageBytes);
  int32_t i = 0;
  for (int32_t next = 0; i < kPixelCount; ++next) {
    const uint8_t run = next < code_size ? code[next] : 0;
    const bool white = (run & 0x80) == 0;
    // Code 0x83 skips four pixels, leaving them black, and 0x03 sets four white. The + 1 makes
    // every run advance i, so the outer loop ends even when the code is empty.
    for (int32_t n = (run & 0x7f) + 1; n > 0 && i < kPixelCount; --n, ++i) {
      if (white) {
        const int32_t x = i % kImageWidth, y = i / kImageWidth;
        area[PixelAreaOffset(x, y)] |= PixelMask(x);
      }
    }
  }
  return kBitmapFileSize;
}

}  // namespace inkcodec
