#include "signature_bitmap.h"

#include <cstdint>

#include "inkcodec.h"

namespace inkcodec_cli {
namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;
constexpr int kPaletteEntrySize = 4;

std::int64_t Field(const Bytes& b, int offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | b[static_cast<std::size_t>(offset + i)];
  return size == 4 ? static_cast<std::int32_t>(value) : static_cast<std::int64_t>(value);
}

void Put(Bytes& b, int offset, int size, std::uint32_t value) {
  for (int i = 0; i < size; ++i) b[static_cast<std::size_t>(offset + i)] = (value >> (8 * i)) & 0xFF;
}

// Weighted brightness of the palette entry (blue, green, red, reserved).
int Brightness(const Bytes& b, int entry) {
  const int at = kFileHeaderSize + static_cast<int>(Field(b, kFileHeaderSize, 4)) +
                 kPaletteEntrySize * entry;
  return 114 * b[static_cast<std::size_t>(at)] + 587 * b[static_cast<std::size_t>(at + 1)] +
         299 * b[static_cast<std::size_t>(at + 2)];
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
  Fail(Quoted(path) + " is not a signature bitmap: " + why);
}

void Expect(const std::string& path, const char* field, std::int64_t value, bool ok,
            const char* expected) {
  if (!ok) Refuse(path, std::string(field) + " is " + std::to_string(value) + ", expected " + expected);
}

}  // namespace

Bytes ReadSignatureBitmap(const Bytes& file, const std::string& path) {
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M') {
    Refuse(path, "it does not start with \"BM\"");
  }
  if (file.size() < static_cast<std::size_t>(kPixelOffset)) {
    Refuse(path, "truncated: " + std::to_string(file.size()) + " bytes, shorter than its " +
                     std::to_string(kPixelOffset) + "-byte header");
  }
  const std::int64_t offset = Field(file, 10, 4), info = Field(file, 14, 4);
  const std::int64_t width = Field(file, 18, 4), height = Field(file, 22, 4);
  const std::int64_t bits = Field(file, 28, 2), compression = Field(file, 30, 4);
  const std::int64_t colours = Field(file, 46, 4);
  // The depth first: a 24-bit file's other fields follow from it.
  Expect(path, "bits per pixel", bits, bits == 1, "1");
  Expect(path, "compression", compression, compression == 0, "0 (none)");
  Expect(path, "pixel data offset", offset, offset == kPixelOffset, "62");
  Expect(path, "info header size", info, info >= kInfoHeaderSize, "40 or more");
  // The palette lies right behind the info header and before the pixels.
  Expect(path, "info header size", info,
         kFileHeaderSize + info + 2 * kPaletteEntrySize <= kPixelOffset,
         "40 (a longer header leaves no room for the palette before offset 62)");
  Expect(path, "width", width, width == kWidth, "128");
  Expect(path, "height", height, height == kHeight || height == -kHeight,
         "64 (bottom row first) or -64 (top row first)");
  Expect(path, "colours used", colours, colours == 0 || colours == 2, "0 or 2 (two palette entries)");
  const int light0 = Brightness(file, 0), light1 = Brightness(file, 1);
  if (light0 == light1) Refuse(path, "its two palette entries are equally bright, so ink is not told from paper");
  if (file.size() != static_cast<std::size_t>(INKCODEC_BMP_SIZE)) {
    Refuse(path, std::to_string(file.size()) + " bytes, expected " +
                     std::to_string(INKCODEC_BMP_SIZE) + " (62 header and 1024 pixel bytes)");
  }

  Bytes bmp(static_cast<std::size_t>(INKCODEC_BMP_SIZE), 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put(bmp, 2, 4, INKCODEC_BMP_SIZE);
  Put(bmp, 10, 4, kPixelOffset);
  Put(bmp, 14, 4, kInfoHeaderSize);
  Put(bmp, 18, 4, kWidth);
  Put(bmp, 22, 4, kHeight);
  Put(bmp, 26, 2, 1);
  Put(bmp, 28, 2, 1);
  Put(bmp, 34, 4, kPixelBytes);
  Put(bmp, 38, 4, 3780);
  Put(bmp, 42, 4, 3780);
  Put(bmp, 58, 4, 0x00FFFFFF);  // entry 0 black, entry 1 white
  // Bit 0 must select the ink: invert when the file's entry 0 is the light one.
  const unsigned char flip = light0 > light1 ? 0xFF : 0x00;
  for (int row = 0; row < kHeight; ++row) {
    const int from = height < 0 ? kHeight - 1 - row : row;  // stored row in the file
    for (int i = 0; i < kRowBytes; ++i) {
      bmp[static_cast<std::size_t>(kPixelOffset + row * kRowBytes + i)] =
          file[static_cast<std::size_t>(kPixelOffset + from * kRowBytes + i)] ^ flip;
    }
  }
  return bmp;
}

bool IsInk(const Bytes& bmp, int x, int y) {
  const unsigned char byte =
      bmp[static_cast<std::size_t>(kPixelOffset + kRowBytes * (kHeight - 1 - y) + x / 8)];
  return ((byte >> (7 - x % 8)) & 1) == 0;
}

int CountInk(const Bytes& bmp) {
  int ink = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) ink += IsInk(bmp, x, y) ? 1 : 0;
  }
  return ink;
}

}  // namespace inkcodec_cli
