// The stroke rasteriser over arbitrary texts, against the pixel sets of its
// segments in closed form: fields read by the C library's atoi, and for each
// segment, pixel i of its longer axis (i = 0 .. steps - 1; the end point is
// not drawn) is the ideal line's nearest pixel on the shorter axis, a tie
// rounded away from the start:
//   minor(i) = floor((2 * i * short + long) / (2 * long)),
// a single pixel for a zero-length segment, and only pixels inside the
// 128x64 image. The result is 1024, the image holds exactly the union of the
// segments (every byte rewritten, nothing set outside), and the text is read
// no further than its terminator (a heap block of its exact size). The
// closed form itself is checked once against the hand-worked cases of the
// rasteriser's description before the first input, with the null text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "inkcodec/stroke_rasteriser.h"

namespace {

constexpr int kWidth = 128, kHeight = 64;

int Field(const std::string& text, std::size_t at, std::size_t width) {
  return std::atoi(text.substr(at, width).c_str());
}

void Plot(std::uint8_t* image, int x, int y) {
  if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) image[16 * y + x / 8] |= 0x80 >> (x % 8);
}

int Sign(int v) { return v < 0 ? -1 : 1; }

// Nearest pixel of each step, ties away from the start.
void Segment(std::uint8_t* image, int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = Sign(x1 - x0), sy = Sign(y1 - y0);
  if (dx == 0 && dy == 0) {
    Plot(image, x0, y0);
    return;
  }
  const bool wide = dx > dy;
  const int steps = wide ? dx : dy, minor = wide ? dy : dx;
  for (int i = 0; i < steps; ++i) {
    const int m = (2 * i * minor + steps) / (2 * steps);
    if (wide) Plot(image, x0 + sx * i, y0 + sy * m);
    else Plot(image, x0 + sx * m, y0 + sy * i);
  }
}

// Records of a 4-character count and 6-character points; a point cut short
// by the end of the text is not drawn, and the pen restarts every record.
void Expected(const std::string& text, std::uint8_t* image) {
  std::memset(image, 0, inkcodec::kImageSize);
  std::size_t p = 0;
  while (p < text.size()) {
    const int count = Field(text, p, 4);
    p += 4;
    for (int i = 0; i < count; ++i, p += 6) {
      if (p + 6 > text.size()) {
        p = text.size();
        break;
      }
      if (i > 0) Segment(image, Field(text, p - 6, 3), Field(text, p - 3, 3), Field(text, p, 3),
                         Field(text, p + 3, 3));
    }
  }
}

// The worked cases: text, then (byte, value) pairs, all other bytes zero.
struct WorkedCase {
  const char* text;
  std::vector<std::pair<int, int>> bytes;
};

std::vector<std::pair<int, int>> VerticalBit0() {
  std::vector<std::pair<int, int>> bytes;
  for (int y = 1; y <= 10; ++y) bytes.push_back({16 * y, 1});
  return bytes;
}

void CheckWorkedCases() {
  const WorkedCase kCases[] = {
      {"", {}},
      {"0001005005", {}},
      {"0002005005005005", {{80, 4}}},
      {"0002000000003001", {{0, 192}, {16, 32}}},
      {"0003000000003001003001", {{0, 192}, {16, 48}}},
      {"0002000000004004", {{0, 128}, {16, 64}, {32, 32}, {48, 16}}},
      {"0002007010007000", VerticalBit0()},
      {"0002000000010000" "0002000005010005", {{0, 255}, {1, 192}, {80, 255}, {81, 192}}},
      {"0002000000002000" "0000" "0002000005002005", {{0, 192}, {80, 192}}},
      {"0002000000002000" "00x5" "0002000005002005", {{0, 192}, {80, 192}}},
      {"0002000000002001", {{0, 128}, {16, 64}}},  // a tie: (1, 1), away from the start
      {"0002000000002000" "12", {{0, 192}}},
      {"0002000000002000" "  1", {{0, 192}}},
  };
  for (const WorkedCase& c : kCases) {
    std::uint8_t want[inkcodec::kImageSize] = {};
    for (const auto& b : c.bytes) want[b.first] = static_cast<std::uint8_t>(b.second);
    std::uint8_t model[inkcodec::kImageSize];
    Expected(c.text, model);
    FUZZ_CHECK(std::memcmp(model, want, sizeof want) == 0);
  }
  // A null text reads as empty.
  std::uint8_t image[inkcodec::kImageSize];
  fuzzing::FillSentinel(image, sizeof image);
  FUZZ_CHECK(inkcodec::RasteriseStrokes(image, nullptr) == inkcodec::kImageSize);
  for (std::uint8_t byte : image) FUZZ_CHECK(byte == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CheckWorkedCases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text ends at the input's first zero byte, or at its end.
  const std::string view(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  std::vector<char> text(view.begin(), view.end());
  text.push_back('\0');

  std::uint8_t image[inkcodec::kImageSize];
  fuzzing::FillSentinel(image, sizeof image);
  FUZZ_CHECK(inkcodec::RasteriseStrokes(image, text.data()) == inkcodec::kImageSize);

  std::uint8_t want[inkcodec::kImageSize];
  Expected(view, want);
  FUZZ_CHECK(std::memcmp(image, want, sizeof want) == 0);
  return 0;
}
