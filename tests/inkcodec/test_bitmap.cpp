/*
 * Checks four builders that turn a 128 by 64 ink image, each from its own input layout, into a
 * complete 1-bit BMP file. Build runs the chosen builder and confirms its return value and that
 * the input is unchanged; ExpectHeader and Differing then examine the header and the pixel area.
 * Hand-computed cases fix the position of single pixels, and random images are read back through
 * Netpbm, so the result is also judged by an independent reader. In the file a set bit is white
 * and rows run from bottom to top.
 */
#include "inkcodec/bitmap.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/ink_test_settings.h"

namespace {

using Image = std::vector<unsigned char>;
constexpr int kFile = inkcodec::kBitmapFileSize;
constexpr int kPixels = inkcodec::kBitmapHeaderSize;  // offset of the pixel area

uint32_t Le32(const unsigned char* p) {
  // The top byte is widened before the shift because a value of 0x80 or more shifted by 24 does
  // not fit a signed int; the other three do fit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The builder's output with a guard area behind it.
struct Built {
  std::vector<unsigned char> out = std::vector<unsigned char>(kFile + 16, 0xC3);
  const unsigned char* area() const { return out.data() + kPixels; }
};

// The sizes depend on each other: 64 rows of 16 bytes make 1024, and the 62 bytes before them make
// 1086. A row of 16 bytes is already a multiple of four, so BMP row padding adds nothing. The
// positive height of 64 is what makes the rows bottom-up.
void ExpectHeader(const Built& b, uint32_t resolution) {
  const unsigned char* o = b.out.data();
  EXPECT_EQ(o[0], 'B');
  EXPECT_EQ(o[1], 'M');
  EXPECT_EQ(Le32(o + 2), 1086u);
  EXPECT_EQ(Le32(o + 6), 0u);
  EXPECT_EQ(Le32(o + 10), 62u);
  EXPECT_EQ(Le32(o + 14), 40u);
  EXPECT_EQ(Le32(o + 18), 128u);
  EXPECT_EQ(Le32(o + 22), 64u);
  EXPECT_EQ(o[26] | (o[27] << 8), 1);
  EXPECT_EQ(o[28] | (o[29] << 8), 1);
  EXPECT_EQ(Le32(o + 30), 0u);
  EXPECT_EQ(Le32(o + 34), 1024u);
  EXPECT_EQ(Le32(o + 38), resolution);
  EXPECT_EQ(Le32(o + 42), resolution);
  EXPECT_EQ(Le32(o + 46), 0u);
  EXPECT_EQ(Le32(o + 50), 0u);
  EXPECT_EQ(Le32(o + 54), 0u);           // black
  EXPECT_EQ(Le32(o + 58), 0x00FFFFFFu);  // white
  for (int i = kFile; i < kFile + 16; ++i) ASSERT_EQ(o[i], 0xC3) << "wrote past the file at " << i;
}

// Pixel-area bytes that differ from fill, as (offset, value) pairs.
std::vector<std::pair<int, int>> Differing(const Built& b, int fill) {
  // Pairs are collected in rising offset order, so expected lists must be written in that order to
  // compare equal.
  std::vector<std::pair<int, int>> d;
  for (int i = 0; i < inkcodec::kImageBytes; ++i) {
    if (b.area()[i] != fill) d.emplace_back(i, b.area()[i]);
  }
  return d;
}

// kPages packs eight vertical pixels into a byte, lowest bit on top. kRows packs eight horizontal
// pixels, highest bit on the left. kNative is already in the file's own row order and polarity. In
// kRuns the high bit of a byte is the colour, set for black, and the low seven bits are the length
// minus one.
enum class Layout { kPages, kRows, kNative, kRuns };

Built Build(Layout layout, const Image& input) {
  Built b;
  // Kept so that a builder writing through to its input is noticed.
  const Image copy = input;
  int r = 0;
  switch (layout) {
    case Layout::kPages: r = inkcodec::BuildBitmapFromPages(b.out.data(), input.data()); break;
    case Layout::kRows: r = inkcodec::BuildBitmapFromRows(b.out.data(), input.data()); break;
    case Layout::kNative: r = inkcodec::BuildBitmapFromNative(b.out.data(), input.data()); break;
    case Layout::kRuns:
      // Only the run builder is told the input length; inputs for the other layouts have to hold
      // 1024 bytes.
      r = inkcodec::BuildBitmapFromRuns(b.out.data(), input.data(), input.size());
      break;
  }
  EXPECT_EQ(r, 1086);
  EXPECT_EQ(input, copy) << "input changed";
  return b;
}

Image Bytes(std::size_t n, unsigned char fill) { return Image(n, fill); }
Image With(Image image, std::size_t at, unsigned char value) {
  image[at] = value;
  return image;
}

struct EdgeCase {
  const char* name;
  Layout layout;
  Image input;
  int fill;                                  // value of every other pixel byte
  std::vector<std::pair<int, int>> differ;   // pixel-area offset, value
};

TEST(BitmapBuilders, EdgeCases) {
  // Row 0 is stored last, at 16 * 63 = 1008, so a black top row is the final 16 bytes.
  std::vector<std::pair<int, int>> top_row_black;
  for (int i = 1008; i < 1024; ++i) top_row_black.emplace_back(i, 0);
  // Pages pixel (127,63) is byte 128 * 7 + 127 = 1023, bit 7; in the file it is the last bit of
  // the first stored row, so byte 15 becomes 254. For runs {127, 128}, 128 white pixels fill row 0
  // and the single black one starts row 1, stored at 16 * 62 = 992.
  const EdgeCase cases[] = {
      {"pages: pixel (0,0)", Layout::kPages, With(Bytes(1024, 0), 0, 1), 255, {{1008, 127}}},
      {"pages: pixel (127,63)", Layout::kPages, With(Bytes(1024, 0), 1023, 128), 255, {{15, 254}}},
      {"pages: all zero is white", Layout::kPages, Bytes(1024, 0), 255, {}},
      {"pages: all 255 is black", Layout::kPages, Bytes(1024, 255), 0, {}},
      {"rows: pixel (0,0)", Layout::kRows, With(Bytes(1024, 0), 0, 128), 255, {{1008, 127}}},
      {"rows: all zero is white", Layout::kRows, Bytes(1024, 0), 255, {}},
      {"rows: all 255 is black", Layout::kRows, Bytes(1024, 255), 0, {}},
      {"native: copied", Layout::kNative, With(Bytes(1024, 0x5A), 7, 0x11), 0x5A, {{7, 0x11}}},
      {"runs: 255 then zeros", Layout::kRuns, With(Bytes(64, 0), 0, 255), 255, top_row_black},
      {"runs: 64 x 255 all black, next byte unread", Layout::kRuns,
       With(Bytes(65, 255), 64, 127), 0, {}},
      {"runs: 127 is 128 white pixels, then 128 one black", Layout::kRuns,
       {127, 128}, 255, {{992, 127}}},
      {"runs: empty code is all white", Layout::kRuns, {}, 255, {}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = Build(c.layout, c.input);
    // Bitmaps built from runs carry 0 in both resolution fields, the others 3780.
    ExpectHeader(b, c.layout == Layout::kRuns ? 0 : 3780);
    EXPECT_EQ(Differing(b, c.fill), c.differ);
  }
}

TEST(BitmapBuilders, RunLengthCodeIsReadInReadingOrderAndCutAtTheEnd) {
  // A black run crossing from row 0 into row 1, then a run longer than what
  // is left of the image.
  Image code = {0x7F, 0x83, 0x7F};     // 128 white, 4 black, 128 white
  // The first three runs cover 260 pixels and leave 7932. Of the 97 black runs, 61 fit whole, the
  // 62nd is cut after 124 pixels and the rest have nowhere to go.
  code.resize(100, 0xFF);              // black runs of 128 to the end and beyond
  Built b = Build(Layout::kRuns, code);
  // Row 0 white; row 1: 4 black, then white running on into row 2 for 4
  // pixels; black from there to the end.
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(0, 0)], 255);
  // The left pixel is the highest bit, so four black pixels clear the upper half of the byte; in
  // row 2 four white pixels set it.
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(0, 1)], 0x0F);
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(120, 1)], 255);
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(0, 2)], 0xF0);
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(8, 2)], 0);
  EXPECT_EQ(b.area()[inkcodec::PixelAreaOffset(127, 63)], 0);
}

// Ink of pixel (x, y) as each layout stores it.
bool InkIn(Layout layout, const Image& in, int x, int y) {
  switch (layout) {
    // Pixel (5, 10) is byte 128 * 1 + 5 = 133, bit 2.
    case Layout::kPages: return (in[128 * (y / 8) + x] >> (y % 8)) & 1;
    case Layout::kRows: return (in[16 * y + x / 8] >> (7 - x % 8)) & 1;
    // Rows count from the bottom and a set bit is white, hence 63 - y and the negation; pixel (5,
    // 10) is byte 848, bit 2.
    case Layout::kNative: return !((in[16 * (63 - y) + x / 8] >> (7 - x % 8)) & 1);
    // Runs have no fixed place for a pixel, so the caller expands them itself.
    case Layout::kRuns: break;
  }
  return false;
}

TEST(BitmapBuilders, NetpbmReadsBackEveryPixel) {
  for (Layout layout : {Layout::kPages, Layout::kRows, Layout::kNative, Layout::kRuns}) {
    Image input(1024);
    RAND_bytes(input.data(), 1024);
    std::vector<bool> want(8192);
    if (layout == Layout::kRuns) {
      // Runs of random colour and length, so that 8192 pixels need a few hundred bytes.
      int i = 0;
      for (unsigned char& run : input) {
        for (int n = (run & 0x7F) + 1; n > 0 && i < 8192; --n) want[static_cast<std::size_t>(i++)] = run & 0x80;
      }
      // Guards against a random input too short to fill the image, which would leave the
      // expectation incomplete.
      ASSERT_EQ(i, 8192);
    } else {
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) want[static_cast<std::size_t>(128 * y + x)] = InkIn(layout, input, x, y);
    }
    Built b = Build(layout, input);
    int width = 0, height = 0;
    std::vector<bool> got = inkcodec_test::DecodeBmpWithNetpbm(b.out.data(), kFile, &width, &height);
    // The size is checked first so that an unreadable file stops here instead of showing up as a
    // pixel mismatch.
    ASSERT_EQ(got.size(), 8192u) << "bmptopnm could not read the bitmap";
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(got, want) << "layout " << static_cast<int>(layout);
  }
}

}  // namespace
