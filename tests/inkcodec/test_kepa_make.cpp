// KEPA container making through the export: the empty text's container byte
// for byte (decrypted with OpenSSL), the largest container, and the round trip
// through TORVA_SIGN_EXTRACT over random stroke texts.
#include "inkcodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "inkcodec/bitmap.h"
#include "inkcodec/stroke_rasteriser.h"
#include "tests/support/ink_test_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kSentinel = 0xA7;

class KepaMake : public ::testing::Test {
 protected:
  Bytes Make(const std::string& strokes) {
    Bytes out(INKCODEC_KEPA_MAX + 8, kSentinel);
    const int n = TORVA_KEPA_MAKE(out.data(), strokes.c_str());
    EXPECT_EQ(out[INKCODEC_KEPA_MAX], kSentinel) << "wrote past the buffer";
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }
  Bytes Payload(const Bytes& container) {
    return inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(83), container, false);
  }
  static Bytes ExpectedBitmap(const std::string& strokes) {
    Bytes rows(inkcodec::kImageBytes), bmp(inkcodec::kBitmapFileSize);
    inkcodec::RasteriseStrokes(rows.data(), strokes.c_str());
    inkcodec::BuildBitmapFromRows(bmp.data(), rows.data());
    return bmp;
  }
  Bytes Extract(const Bytes& container) {
    Bytes bmp(inkcodec::kBitmapFileSize, kSentinel);
    EXPECT_EQ(TORVA_SIGN_EXTRACT("83", container.data(), static_cast<int>(container.size()),
                                 bmp.data()),
              1086);
    return bmp;
  }

  inkcodec_test::TestSettings settings_;
};

TEST_F(KepaMake, EmptyTextContainer) {
  const Bytes container = Make("");
  ASSERT_EQ(container.size(), 32u);
  const Bytes expected = {'K', 'E', 'P', 'A', 0x00, 0x11, 0xF6, 0x00, 0xFF, 0x00, 0xFF,
                          0x00, 0xFF, 0x00, 0xFF, 0x00, 0x04, 0, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Payload(container), expected);
  EXPECT_EQ(Extract(container), ExpectedBitmap(""));
}

// A dot in every second byte of the image: the 1536-byte zero-run stream,
// 1549 code bytes, the largest container.
TEST_F(KepaMake, LargestContainer) {
  std::string strokes;
  char point[8];
  for (int y = 0; y < 64; ++y) {
    for (int x = 8; x < 128; x += 16) {
      std::snprintf(point, sizeof point, "%03d%03d", x, y);
      strokes += std::string("0002") + point + point;
    }
  }
  const Bytes container = Make(strokes);
  ASSERT_EQ(container.size(), 3104u);
  const Bytes payload = Payload(container);
  EXPECT_EQ(payload[4], 0x15);
  EXPECT_EQ(payload[5], 0x49);
  EXPECT_EQ(Extract(container), ExpectedBitmap(strokes));
}

TEST_F(KepaMake, WithoutEntry83WritesNothing) {
  settings_.Write("sign_master_key = " + settings_.MasterHex() + "\n");
  Bytes out(INKCODEC_KEPA_MAX, kSentinel);
  EXPECT_EQ(TORVA_KEPA_MAKE(out.data(), "0002000000010010"), -1);
  EXPECT_EQ(out, Bytes(INKCODEC_KEPA_MAX, kSentinel));
}

// Stroke texts of every shape the pad and its failures give: strokes of many
// lengths and directions, repeated points, empty records, points outside the
// image, records cut short by the end of the text.
std::string RandomStrokes(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string text;
  char field[16];
  const int records = pick(12);
  for (int r = 0; r < records; ++r) {
    const int kind = pick(10);
    const int points = kind == 0 ? 0 : kind == 1 ? 1 : 2 + pick(kind < 8 ? 40 : 400);
    std::snprintf(field, sizeof field, "%04d", points);
    text += field;
    int x = pick(128), y = pick(64);
    for (int p = 0; p < points; ++p) {
      if (pick(8) != 0) {  // else the point repeats
        const int step = pick(4) == 0 ? 60 : 6;
        x += pick(2 * step + 1) - step;
        y += pick(2 * step + 1) - step;
      }
      if (kind == 9) {  // may wander off the image
        x = x < -99 ? -99 : x > 999 ? 999 : x;
        y = y < -99 ? -99 : y > 999 ? 999 : y;
      } else {
        x = x < 0 ? 0 : x > 127 ? 127 : x;
        y = y < 0 ? 0 : y > 63 ? 63 : y;
      }
      std::snprintf(field, sizeof field, "%03d%03d", x, y);
      text += field;
    }
  }
  if (pick(4) == 0 && !text.empty()) text.resize(text.size() - 1 - pick(static_cast<int>(std::min<std::size_t>(text.size(), 9))));
  return text;
}

TEST_F(KepaMake, RoundTripOfRandomStrokeTexts) {
  const unsigned seed = std::random_device{}();
  std::printf("stroke texts: seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int n = 0; n < 300; ++n) {
    const std::string strokes = RandomStrokes(rng);
    const Bytes container = Make(strokes);
    ASSERT_EQ(container.size() % 8, 0u) << "seed " << seed << " text " << strokes;
    ASSERT_GE(container.size(), 32u) << "seed " << seed << " text " << strokes;
    ASSERT_LE(container.size(), 3104u) << "seed " << seed << " text " << strokes;
    // About one container in 65,536 starts with "BM": refused as a bitmap.
    if (container[0] == 'B' && container[1] == 'M') {
      Bytes bmp(inkcodec::kBitmapFileSize);
      EXPECT_EQ(TORVA_SIGN_EXTRACT("83", container.data(), static_cast<int>(container.size()),
                                   bmp.data()),
                -1)
          << "seed " << seed << " text " << strokes;
      continue;
    }
    ASSERT_EQ(Extract(container), ExpectedBitmap(strokes)) << "seed " << seed << " text " << strokes;
  }
}

}  // namespace
