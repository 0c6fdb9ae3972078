/*
 * Turns a signature image into a 128 x 64 one-bit BMP in two passes. InkOf reduces any layout to
 * one flag per pixel, top row first, and ExpectedBitmap then writes the headers and sets a white
 * bit for each pixel without ink. Layouts therefore differ only in InkOf and in the resolution
 * fields. CheckExpectedBitmap sends small images down the same path and compares the pixel area
 * byte by byte.
 */
#include "fuzz/support/expected_bitmap.h"

#include "fuzz/support/fuzz_support.h"

namespace fuzzing {
namespace {

constexpr int kWidth = 128, kHeight = 64, kHeaderSize = 62, kFileSize = 1086;

// Stores v low byte first, as BMP fields require: 1086 (0x43E) becomes 3E 04 00 00. The vector
// must already reach at + 3.
void Put32(std::vector<std::uint8_t>* out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Ink of every pixel, in reading order (8192 pixels).
std::vector<bool> InkOf(Layout layout, const std::uint8_t* image, std::size_t size) {
  std::vector<bool> ink(kWidth * kHeight);
  if (layout == Layout::kRuns) {
    std::size_t pixel = 0;
    // Bounded by pixels, not by size: a code past the end reads as 0 and still yields one white
    // pixel, so the loop ends. A run that would pass pixel 8191 is cut there.
    for (std::size_t i = 0; pixel < ink.size(); ++i) {
      const std::uint8_t code = i < size ? image[i] : 0;
      for (int n = 0; n <= (code & 127) && pixel < ink.size(); ++n) ink[pixel++] = code & 128;
    }
    return ink;
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bool on;
      // These layouts ignore size, so image must hold 1024 bytes. Pixel (127, 63) in pages is byte
      // 128 * 7 + 127 = 1023, bit 7.
      if (layout == Layout::kPages) on = (image[128 * (y / 8) + x] >> (y % 8)) & 1;
      else if (layout == Layout::kRows) on = (image[16 * y + x / 8] >> (7 - x % 8)) & 1;
      else on = !((image[16 * (63 - y) + x / 8] >> (7 - x % 8)) & 1);
      ink[static_cast<std::size_t>(kWidth * y + x)] = on;
    }
  }
  return ink;
}

}  // namespace

std::vector<std::uint8_t> ExpectedBitmap(Layout layout, const std::uint8_t* image,
                                         std::size_t size) {
  std::vector<std::uint8_t> bmp(kFileSize, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(&bmp, 2, kFileSize);
  Put32(&bmp, 10, kHeaderSize);
  Put32(&bmp, 14, 40);
  Put32(&bmp, 18, kWidth);
  Put32(&bmp, 22, kHeight);
  bmp[26] = 1;  // planes
  bmp[28] = 1;  // bits per pixel
  Put32(&bmp, 34, 1024);
  const std::uint32_t resolution = layout == Layout::kRuns ? 0 : 3780;
  Put32(&bmp, 38, resolution);
  Put32(&bmp, 42, resolution);
  Put32(&bmp, 58, 0x00FFFFFF);  // entry 1 white; entry 0 stays black
  const std::vector<bool> ink = InkOf(layout, image, size);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (!ink[static_cast<std::size_t>(kWidth * y + x)]) {
        // Rows are stored bottom up, so pixel (0, 0) lands in area byte 16 * 63 = 1008, top bit;
        // inked alone, it leaves 127 there.
        bmp[kHeaderSize + 16 * (63 - y) + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return bmp;
}

namespace {

// Pixel-area bytes first..last hold `value`, every other one 255.
bool OnlyByte(const std::vector<std::uint8_t>& bmp, std::size_t first, std::size_t last,
              std::uint8_t value) {
  for (std::size_t at = 0; at < 1024; ++at) {
    const std::uint8_t want = at >= first && at <= last ? value : 255;
    if (bmp[kHeaderSize + at] != want) return false;
  }
  return true;
}

}  // namespace

void CheckExpectedBitmap() {
  std::uint8_t image[1024] = {};
  image[0] = 1;  // pages: pixel (0, 0)
  FUZZ_CHECK(OnlyByte(ExpectedBitmap(Layout::kPages, image, 1024), 1008, 1008, 127));
  image[0] = 0;
  image[1023] = 128;  // pages: pixel (127, 63)
  FUZZ_CHECK(OnlyByte(ExpectedBitmap(Layout::kPages, image, 1024), 15, 15, 254));
  image[1023] = 0;
  image[0] = 128;  // rows: pixel (0, 0)
  FUZZ_CHECK(OnlyByte(ExpectedBitmap(Layout::kRows, image, 1024), 1008, 1008, 127));
  const std::uint8_t black_row = 255;  // runs: 128 black pixels, then white
  const std::vector<std::uint8_t> runs = ExpectedBitmap(Layout::kRuns, &black_row, 1);
  FUZZ_CHECK(OnlyByte(runs, 1008, 1023, 0));
  FUZZ_CHECK(runs[38] == 0 && runs[42] == 0);  // no resolution
  const std::vector<std::uint8_t> native = ExpectedBitmap(Layout::kNative, image, 1024);
  // A native area comes back unchanged, hence 128 again; 3780 is 0x0EC4, stored as C4 0E.
  FUZZ_CHECK(native[kHeaderSize] == 128 && native[38] == 0xC4 && native[39] == 0x0E);
}

int PrepareBitmapTarget() {
  InstallCodecSettings();
  CheckExpectedBitmap();
  return 0;
}

}  // namespace fuzzing
