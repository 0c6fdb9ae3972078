// The codec's 1086-byte signature BMP written out from the pixel rules of its
// header and of the container layouts, pixel by pixel, as the oracle of the
// extraction targets: no builder of the codec is used.
#ifndef MIDDLEWARE_FUZZ_SUPPORT_EXPECTED_BITMAP_H
#define MIDDLEWARE_FUZZ_SUPPORT_EXPECTED_BITMAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzing {

enum class Layout {
  kPages,  // byte 128 * (y / 8) + x, bit y % 8 (bit 0 the top), 1 = ink
  kRows,   // byte 16 * y + x / 8, bit 7 - x % 8, top row first, 1 = ink
  kNative, // the BMP pixel area itself, bottom row first, 0 = ink
  kRuns,   // a byte a run in reading order: bits 0-6 length - 1, bit 7 ink;
           // zero bytes (one white pixel each) after the code
};

// The BMP file image of `image` in `layout` (1024 bytes read, or for runs
// `size` bytes and zeros after them): "BM", 1086, pixel data at 62, a 40-byte
// info header of 128 x 64 bottom-up, 1 bit, no compression, 1024 pixel bytes,
// 3780 pixels a metre (0 for runs), black then white in the palette.
std::vector<std::uint8_t> ExpectedBitmap(Layout layout, const std::uint8_t* image,
                                         std::size_t size);

// Checks ExpectedBitmap against the hand-worked cases of the layouts (a
// single inked pixel in each corner, runs of one black row); aborts on a
// mismatch. The extraction targets call it once before the first input.
void CheckExpectedBitmap();

// LLVMFuzzerInitialize of the targets whose output is a signature bitmap:
// InstallCodecSettings, then CheckExpectedBitmap. Returns 0.
int PrepareBitmapTarget();

}  // namespace fuzzing

#endif
