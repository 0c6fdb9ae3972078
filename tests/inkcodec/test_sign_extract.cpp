// Network container extraction through the export: the four payload forms and
// the order in which they are told apart, every refusal (output untouched),
// block and length rules. Containers are encrypted with OpenSSL under the
// test keys, the expected BMPs come from the bitmap builders, and one BMP is
// read back by netpbm.
#include "inkcodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "inkcodec/bitmap.h"
#include "inkcodec/image_packer.h"
#include "tests/support/ink_test_settings.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kSentinel = 0xA7;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const char* s) { return Bytes(s, s + std::string(s).size()); }

// The maker-form packed image: count = code length, code, zero filler.
Bytes Packed(const Bytes& image) {
  // Works in two stages: zero runs are collapsed first, then that stream is run-coded. Both
  // buffers have the encoders' full capacity, and only the m and n bytes reported are used.
  Bytes stream(inkcodec::kZeroRunStreamCapacity), code(inkcodec::kRunCodeCapacity);
  const int32_t m = inkcodec::ZeroRunEncode(image.data(), stream.data());
  const int32_t n = inkcodec::RunEncode(stream.data(), m, code.data());
  Bytes packed(2);
  // The count takes two bytes with two decimal digits in each: 11 code bytes give 0x00 0x11, and
  // 1549 give 0x15 0x49.
  inkcodec::WritePackedCount(n, packed.data());
  packed.insert(packed.end(), code.begin(), code.begin() + n);
  packed.insert(packed.end(), static_cast<std::size_t>(n), 0);
  return packed;
}

// Counted packed image of the all-zero image whose last zero pair is (0, last).
Bytes CountedEmpty(uint8_t last) {
  // Four pairs of 255 zeros make 1020, so last = 4 completes the 1024-byte image, 3 leaves it at
  // 1023 and 5 gives 1025. The count reads 10 although 11 bytes follow it, one less than Packed
  // would write.
  return {0x00, 0x10, 0xF6, 0, 255, 0, 255, 0, 255, 0, 255, 0, last};
}

enum class Builder { kPages, kRows, kRuns, kNone };

// The page and row builders get no length, so their input must be a full 1024-byte image; the run
// builder is told the size and accepts short code.
Bytes Build(Builder b, const Bytes& input) {
  Bytes out(inkcodec::kBitmapFileSize);
  switch (b) {
    case Builder::kPages: inkcodec::BuildBitmapFromPages(out.data(), input.data()); break;
    case Builder::kRows: inkcodec::BuildBitmapFromRows(out.data(), input.data()); break;
    case Builder::kRuns: inkcodec::BuildBitmapFromRuns(out.data(), input.data(), input.size()); break;
    case Builder::kNone: break;
  }
  return out;
}

class SignExtract : public ::testing::Test {
 protected:
  // The payload encrypted under entry `index`, zero-padded to whole blocks;
  // `extra` trailing bytes of a partial block are appended after.
  Bytes Seal(const Bytes& payload, int index = 83, std::size_t extra = 0) {
    Bytes padded = payload;
    padded.resize((payload.size() + 7) / 8 * 8, 0);
    Bytes c = inkcodec_test::OpenSslDesEcb(settings_.WorkingKey(index), padded, true);
    // These bytes are appended after encryption, and the extraction is expected to ignore them.
    // Eight payload bytes with extra = 7 make a 15-byte container.
    for (std::size_t i = 0; i < extra; ++i) c.push_back(static_cast<uint8_t>(0x5A + i));
    return c;
  }

  // The default -2 stands for the container's real size; other values, such as 0 and -8, go to the
  // export unchanged.
  int Extract(const char* key, const Bytes& container, Bytes* out, int length = -2) {
    out->assign(inkcodec::kBitmapFileSize + 16, kSentinel);
    return TORVA_SIGN_EXTRACT(key, container.data(),
                              length == -2 ? static_cast<int>(container.size()) : length,
                              out->data());
  }

  inkcodec_test::TestSettings settings_;
};

TEST_F(SignExtract, PayloadFormsInTheirOrder) {
  // A fixed seed gives the same image in each run; about three bytes in four are zero, so runs of
  // zeros alternate with other values.
  std::mt19937 rng(7);
  Bytes image(1024);
  for (uint8_t& b : image) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
  Bytes raw(1040);
  for (uint8_t& b : raw) b = static_cast<uint8_t>(rng());
  // Keeps the random bytes from starting with a tag, so that only their length decides the form.
  raw[0] = 'X';
  Bytes runs = {0xFF, 0x85, 0x00, 0x7F, 0x80, 0x81};
  struct Case {
    const char* name;
    Bytes payload;
    Builder builder;
    Bytes builder_input;
  };
  // The tag is looked at first, then the decrypted length: 1024 or more is a page image, less is
  // run code. 1016 is the longest whole-block length below that limit, and the KEPA case with 1100
  // extra bytes shows that a long tagged payload is not taken for a page image.
  const std::vector<Case> cases = {
      {"NULL: packed page image", Cat({Text("NULL"), Packed(image)}), Builder::kPages, image},
      {"KEPA: packed row image", Cat({Text("KEPA"), Packed(image)}), Builder::kRows, image},
      {"counted NULL payload", Cat({Text("NULL"), CountedEmpty(4)}), Builder::kPages,
       Bytes(1024, 0)},
      {"tag wins over length", Cat({Text("KEPA"), Packed(image), Bytes(1100, 0)}), Builder::kRows,
       image},
      {"untagged 1024: page image", Bytes(raw.begin(), raw.begin() + 1024), Builder::kPages,
       Bytes(raw.begin(), raw.begin() + 1024)},
      {"untagged longer: its first 1024", raw, Builder::kPages,
       Bytes(raw.begin(), raw.begin() + 1024)},
      {"untagged 1016: run code", Bytes(raw.begin(), raw.begin() + 1016), Builder::kRuns,
       Bytes(raw.begin(), raw.begin() + 1016)},
      {"short run code, rest white", runs, Builder::kRuns, runs},
      {"tag in lower case is no tag", Cat({Text("kepa"), Bytes(100, 0x11)}), Builder::kRuns,
       Cat({Text("kepa"), Bytes(100, 0x11), Bytes(4, 0)})},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_EQ(Extract("83", Seal(c.payload), &out), 1086) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1086), Build(c.builder, c.builder_input)) << c.name;
    EXPECT_EQ(out[1086], kSentinel) << c.name << ": wrote past the BMP";
  }
}

TEST_F(SignExtract, RefusalsLeaveTheOutputUntouched) {
  // A container that would be accepted, so that a case built on it fails only for the one thing
  // changed.
  Bytes good = Seal(Cat({Text("KEPA"), Packed(Bytes(1024, 0))}));
  Bytes bm = good;
  // Written over encrypted bytes, so the refusal must come from the container as received and not
  // from its payload.
  bm[0] = 'B';
  bm[1] = 'M';
  struct Case {
    const char* name;
    const char* key;
    Bytes container;
    int length;  // -2: the container's size
  };
  // The oversized container is 32823 + 1 = 32824 bytes long, one more than the longest that
  // KeyIndexTextAndBlocks has accepted. A tagged image must unpack to exactly 1024 bytes, so 1023
  // and 1025 both fail.
  const std::vector<Case> cases = {
      {"length 0", "83", good, 0},
      {"negative length", "83", good, -8},
      {"7 bytes", "83", Bytes(good.begin(), good.begin() + 7), -2},
      {"starts with BM", "83", bm, -2},
      {"key index 0", "0", good, -2},
      {"key index 100", "100", good, -2},
      {"key index without digits", "x83", good, -2},
      {"empty key index", "", good, -2},
      {"negative key index", "-83", good, -2},
      {"longer than the payload area", "83", Cat({good, Bytes(32823 - good.size() + 1, 0)}), -2},
      {"NULL image of 1023 bytes", "83", Seal(Cat({Text("NULL"), CountedEmpty(3)})), -2},
      {"NULL image of 1025 bytes", "83", Seal(Cat({Text("NULL"), CountedEmpty(5)})), -2},
      {"KEPA image of 1025 bytes", "83", Seal(Cat({Text("KEPA"), CountedEmpty(5)})), -2},
      {"KEPA with count 0", "83", Seal(Cat({Text("KEPA"), {0, 0}, Bytes(20, 0)})), -2},
  };
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(Extract(c.key, c.container, &out, c.length), -1) << c.name;
    // The spare bytes are compared too: a refusal must not leave a partly built BMP.
    EXPECT_EQ(out, Bytes(inkcodec::kBitmapFileSize + 16, kSentinel)) << c.name;
  }
  Bytes out(16, kSentinel);
  EXPECT_EQ(TORVA_SIGN_EXTRACT("83", nullptr, 8, out.data()), -1);
  EXPECT_EQ(TORVA_SIGN_EXTRACT(nullptr, good.data(), 8, out.data()), -1);
  EXPECT_EQ(TORVA_SIGN_EXTRACT("83", good.data(), static_cast<int>(good.size()), nullptr), -1);
}

TEST_F(SignExtract, KeyIndexTextAndBlocks) {
  const Bytes runs = {0xFF, 0x85, 0x00, 0x7F, 0x80, 0x81, 0x02, 0x03};
  const Bytes expected = Build(Builder::kRuns, runs);
  struct Case {
    const char* name;
    const char* key;
    Bytes container;
  };
  const std::vector<Case> cases = {
      {"leading zero", "083", Seal(runs)},
      {"leading spaces", "  83", Seal(runs)},
      {"digits then other characters", "83abc", Seal(runs)},
      {"one-digit index", "7", Seal(runs, 7)},
      {"15 bytes: one block", "83", Seal(runs, 83, 7)},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_EQ(Extract(c.key, c.container, &out), 1086) << c.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 1086), expected) << c.name;
  }
  // A payload area's worth is accepted; a wrong entry gives some image.
  Bytes out;
  EXPECT_EQ(Extract("83", Seal(Bytes(32816, 0x33), 83, 7), &out), 1086);
  // This payload carries nothing that tells its entry, so a return of 1086 does not prove that the
  // right key was used; only the image differs.
  EXPECT_EQ(Extract("82", Seal(runs), &out), 1086);
  EXPECT_NE(Bytes(out.begin(), out.begin() + 1086), expected);
}

TEST_F(SignExtract, MissingSettingsRefuse) {
  const Bytes container = Seal(Bytes(16, 0x01));
  // The container is sealed before the file loses its entries; the master key alone gives no
  // working key for 83.
  settings_.Write("sign_master_key = " + settings_.MasterHex() + "\n");
  Bytes out;
  EXPECT_EQ(Extract("83", container, &out), -1);
  EXPECT_EQ(out, Bytes(inkcodec::kBitmapFileSize + 16, kSentinel));
}

// The BMP of a row-major image read back by an independent decoder.
TEST_F(SignExtract, BitmapReadsBackWithNetpbm) {
  Bytes rows(1024, 0);
  // Draws the diagonal x = y: for y = 10 that is byte 16 * 10 + 1 = 161, mask 0x20. It stays in
  // the left half, so a mirrored or upside-down image would not match.
  for (int y = 0; y < 64; ++y) rows[static_cast<std::size_t>(16 * y + y / 8)] |= 0x80 >> (y % 8);
  rows[0] |= 0x80;   // (0, 0)
  rows[1023] |= 1;   // (127, 63)
  Bytes out;
  ASSERT_EQ(Extract("83", Seal(Cat({Text("KEPA"), Packed(rows)})), &out), 1086);
  int width = 0, height = 0;
  const std::vector<bool> ink = inkcodec_test::DecodeBmpWithNetpbm(out.data(), 1086, &width, &height);
  ASSERT_FALSE(ink.empty()) << "bmptopnm failed (netpbm installed?)";
  ASSERT_EQ(width, 128);
  ASSERT_EQ(height, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 16 * y + 1 shifted right by 5.
      const bool set = rows[static_cast<std::size_t>(16 * y + x / 8)] >> (7 - x % 8) & 1;
      ASSERT_EQ(ink[static_cast<std::size_t>(128 * y + x)], set) << x << "," << y;
    }
  }
}

}  // namespace
