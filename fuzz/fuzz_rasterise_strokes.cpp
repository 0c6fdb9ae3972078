// The stroke rasteriser over arbitrary texts, against a reference drawing on
// an unbounded canvas of which only the 128x64 window is kept: the same image,
// no write outside it, the text read no further than its terminator.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "inkcodec/stroke_rasteriser.h"

namespace {

// atoi over text[at, at + width), the text ending at its length.
int Field(const std::string& text, std::size_t at, std::size_t width) {
  const std::size_t end = at + width < text.size() ? at + width : text.size();
  return fuzzing::AtoiOfField(reinterpret_cast<const std::uint8_t*>(text.data()) + at, end - at);
}

void Plot(std::uint8_t* image, int x, int y) {
  if (x >= 0 && x < 128 && y >= 0 && y < 64) image[16 * y + x / 8] |= 0x80 >> (x % 8);
}

// The integer walk: start and every pixel on the way, not the end point.
void Segment(std::uint8_t* image, int x0, int y0, int x1, int y1) {
  int dx = x1 > x0 ? x1 - x0 : x0 - x1, sx = x1 < x0 ? -1 : 1;
  int dy = y1 > y0 ? y1 - y0 : y0 - y1, sy = y1 < y0 ? -1 : 1;
  int e = 0, x = x0, y = y0;
  if (dx > dy) {
    do {
      Plot(image, x, y);
      x += sx;
      e += dy;
      if (2 * e >= dx) y += sy, e -= dx;
    } while (x != x1);
  } else {
    do {
      Plot(image, x, y);
      if (dy == 0) return;
      e += dx;
      y += sy;
      if (2 * e >= dy) x += sx, e -= dy;
    } while (y != y1);
  }
}

void Reference(const std::string& text, std::uint8_t* image) {
  std::memset(image, 0, inkcodec::kImageSize);
  std::size_t p = 0;
  while (p < text.size()) {
    const int count = Field(text, p, 4);
    p += 4;
    int pen_x = 0, pen_y = 0;
    for (int i = 0; i < count; ++i, p += 6) {
      if (p + 6 > text.size()) {  // a point cut short: the record ends the text
        p = text.size();
        break;
      }
      const int x = Field(text, p, 3), y = Field(text, p + 3, 3);
      if (i > 0) Segment(image, pen_x, pen_y, x, y);
      pen_x = x;
      pen_y = y;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text ends at the input's first zero byte, or at its end.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const std::string view(text.data());

  std::uint8_t image[inkcodec::kImageSize];
  fuzzing::FillSentinel(image, sizeof image);
  FUZZ_CHECK(inkcodec::RasteriseStrokes(image, text.data()) == inkcodec::kImageSize);

  std::uint8_t want[inkcodec::kImageSize];
  Reference(view, want);
  FUZZ_CHECK(std::memcmp(image, want, sizeof want) == 0);
  return 0;
}
