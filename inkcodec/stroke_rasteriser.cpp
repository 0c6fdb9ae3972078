#include "inkcodec/stroke_rasteriser.h"

#include <cstring>

#include "shared/decimal_text.h"

namespace inkcodec {
namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 64;
constexpr int32_t kRowBytes = kWidth / 8;
constexpr int32_t kCountWidth = 4;
constexpr int32_t kCoordinateWidth = 3;
constexpr int32_t kPointWidth = 2 * kCoordinateWidth;

void SetPixel(uint8_t* image, int32_t x, int32_t y) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
  image[kRowBytes * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// Integer line walk; sets the start and every pixel on the way, not the end.
void DrawSegment(uint8_t* image, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t dx = x1 < x0 ? x0 - x1 : x1 - x0;
  const int32_t sx = x1 < x0 ? -1 : 1;
  const int32_t dy = y1 < y0 ? y0 - y1 : y1 - y0;
  const int32_t sy = y1 < y0 ? -1 : 1;
  int32_t e = 0;
  int32_t x = x0;
  int32_t y = y0;
  if (dx > dy) {
    do {
      SetPixel(image, x, y);
      x += sx;
      e += dy;
      if (2 * e >= dx) {
        y += sy;
        e -= dx;
      }
    } while (x != x1);
  } else {
    do {
      SetPixel(image, x, y);
      if (dy == 0) return;
      e += dx;
      y += sy;
      if (2 * e >= dy) {
        x += sx;
        e -= dy;
      }
    } while (y != y1);
  }
}

}  // namespace

int32_t RasteriseStrokes(uint8_t image[kImageSize], const char* text) {
  std::memset(image, 0, kImageSize);
  if (text == nullptr) return kImageSize;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t p = 0;
  while (p < length) {
    const int32_t points = shared::ReadDecimal(text + p, kCountWidth);
    p += kCountWidth;
    int32_t pen_x = 0;
    int32_t pen_y = 0;
    for (int32_t n = 0; n < points; ++n) {
      if (p + kPointWidth > length) {
        p = length;  // the text ends inside this record
        break;
      }
      const int32_t x = shared::ReadDecimal(text + p, kCoordinateWidth);
      const int32_t y = shared::ReadDecimal(text + p + kCoordinateWidth, kCoordinateWidth);
      p += kPointWidth;
      if (n > 0) DrawSegment(image, pen_x, pen_y, x, y);
      pen_x = x;
      pen_y = y;
    }
  }
  return kImageSize;
}

}  // namespace inkcodec
