// The two encoders of the packed image: worked examples byte for byte, the
// worst-case images, and maker-form packing read back by the unpacker.
#include "inkcodec/image_packer.h"
#include "inkcodec/image_unpacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Repeat(int n, uint8_t value) { return Bytes(static_cast<std::size_t>(n), value); }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The bytes from index from to the end; from must not exceed the size.
Bytes Tail(const Bytes& b, std::size_t from) { return Bytes(b.begin() + from, b.end()); }

// n pairs (a, b).
Bytes Pairs(int n, uint8_t a, uint8_t b) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), {a, b});
  return out;
}

// n bytes in which no two neighbours are equal.
Bytes Distinct(int n) {
  Bytes out;
  // Values cycle from 1 to 250, so the wrap from 250 to 1 also gives unequal neighbours, and zero
  // does not occur.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(1 + i % 250));
  return out;
}

Bytes ZeroRun(const Bytes& image) {
  // The encoder is given no sizes: the image has to be 1024 bytes, and the buffer starts at full
  // capacity and is cut to the returned length.
  Bytes stream(inkcodec::kZeroRunStreamCapacity);
  stream.resize(static_cast<std::size_t>(inkcodec::ZeroRunEncode(image.data(), stream.data())));
  return stream;
}

Bytes Code(const Bytes& stream) {
  Bytes code(inkcodec::kRunCodeCapacity);
  const int32_t n = inkcodec::RunEncode(stream.data(), static_cast<int32_t>(stream.size()),
                                        code.data());
  // A refusal returns -1. The failure is recorded and the code becomes empty, because -1 cast to
  // an unsigned size would ask for an enormous buffer.
  EXPECT_GE(n, 0);
  code.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return code;
}

// Reads run-layer code back independently of the unpacker.
Bytes RunDecode(const Bytes& code) {
  Bytes out;
  for (std::size_t i = 0; i < code.size();) {
    // The control byte is signed. A positive value repeats the next byte that often, a negative
    // one announces that many literal bytes, and zero yields nothing. 02 0B FF 0D therefore reads
    // as 0B 0B 0D.
    const int c = static_cast<int8_t>(code[i++]);
    if (c > 0) {
      // at() throws when an operand lies past the end, so a truncated code fails the test instead
      // of reading outside the vector.
      out.insert(out.end(), static_cast<std::size_t>(c), code.at(i++));
    } else {
      for (int j = 0; j < -c; ++j) out.push_back(code.at(i++));
    }
  }
  return out;
}

// The maker's form: count = code length, the code, as many zero bytes.
Bytes MakerPacked(const Bytes& code) {
  // An 11-byte code gives 24 bytes: the count 00 11, the code and 11 zeros.
  Bytes packed(inkcodec::kPackedCountSize);
  inkcodec::WritePackedCount(static_cast<int32_t>(code.size()), packed.data());
  packed.insert(packed.end(), code.begin(), code.end());
  packed.insert(packed.end(), code.size(), 0);
  return packed;
}

TEST(ZeroRunEncode, EmptyImage) {
  // Four runs of 255 zeros and one of 4 add up to 1024.
  EXPECT_EQ(ZeroRun(Bytes(1024, 0)),
            (Bytes{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x04}));
}

TEST(ZeroRunEncode, ZeroRunsBetweenTwoInkBytes) {
  struct Case {
    int zeros;
    Bytes pairs;
  };
  // A pair holds at most 255 zeros, so 256 needs a second pair of length 1. Exact multiples such
  // as 255 and 510 end without an extra pair of length 0.
  const std::vector<Case> cases = {
      {1, {0, 1}},
      {255, {0, 255}},
      {256, {0, 255, 0, 1}},
      {510, {0, 255, 0, 255}},
      {511, {0, 255, 0, 255, 0, 1}},
  };
  for (const Case& c : cases) {
    Bytes image(1024, 0x11);
    for (int i = 0; i < c.zeros; ++i) image[static_cast<std::size_t>(1 + i)] = 0;
    const Bytes stream = ZeroRun(image);
    // One ink byte, the zeros and 1023 - zeros further ink bytes fill the 1024-byte image.
    const Bytes expected = Cat({{0x11}, c.pairs, Repeat(1023 - c.zeros, 0x11)});
    EXPECT_EQ(stream, expected) << c.zeros << " zeros";
  }
}

TEST(ZeroRunEncode, ImageWithoutZerosIsItsOwnStream) {
  EXPECT_EQ(ZeroRun(Bytes(1024, 0xFF)), Bytes(1024, 0xFF));
}

TEST(RunEncode, WorkedExamples) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes code;
  };
  // Keeping a pair inside a literal costs 5 bytes in the first case, while splitting it out would
  // cost 6. A literal holds at most 127 bytes, so 200 distinct bytes split into 127 (0x81) and 73
  // (0xB7). After 126 distinct bytes a pair would bring the literal to 128, so it becomes a repeat
  // of its own. 300 equal bytes are 127 + 127 + 46.
  const std::vector<Case> cases = {
      {"pair inside a literal", {0x0A, 0x0B, 0x0B, 0x0D}, {0xFC, 0x0A, 0x0B, 0x0B, 0x0D}},
      {"repeat then literal", {0x0B, 0x0B, 0x0D}, {0x02, 0x0B, 0xFF, 0x0D}},
      {"literal backs off before a triple",
       {0x0A, 0x0B, 0x0D, 0x0D, 0x0D, 0x0E},
       {0xFE, 0x0A, 0x0B, 0x03, 0x0D, 0xFF, 0x0E}},
      {"triple at the end", {0x01, 0x02, 0x02, 0x02}, {0xFF, 0x01, 0x03, 0x02}},
      {"300 equal bytes", Repeat(300, 0x07), {0x7F, 0x07, 0x7F, 0x07, 0x2E, 0x07}},
      {"one byte", {0x42}, {0xFF, 0x42}},
      {"nothing", {}, {}},
      {"200 distinct", Distinct(200), Cat({{0x81}, Distinct(127), {0xB7}, Tail(Distinct(200), 127)})},
      {"126 distinct then a pair", Cat({Distinct(126), {200, 200}}),
       Cat({{0x82}, Distinct(126), {0x02, 0xC8}})},
      {"empty image stream", ZeroRun(Bytes(1024, 0)),
       Cat({{0xF6}, ZeroRun(Bytes(1024, 0))})},
      {"all-0xFF image", Bytes(1024, 0xFF),
       Cat({Pairs(8, 0x7F, 0xFF), {0x08, 0xFF}})},
  };
  for (const Case& c : cases) EXPECT_EQ(Code(c.stream), c.code) << c.name;
}

TEST(RunEncode, RefusesStreamsLongerThanTheExpansionArea) {
  // Equal bytes would compress well, so the refusal depends on the length of the input and not on
  // that of the code.
  Bytes stream(inkcodec::kZeroRunStreamCapacity + 1, 1);
  Bytes code(inkcodec::kRunCodeCapacity);
  EXPECT_EQ(inkcodec::RunEncode(stream.data(), static_cast<int32_t>(stream.size()), code.data()),
            -1);
}

TEST(PackedCount, WritesPackedDecimal) {
  uint8_t count[2];
  // Each decimal digit takes one nibble, highest first, so 11 is stored as 00 11 and not as 0x0B.
  inkcodec::WritePackedCount(11, count);
  EXPECT_EQ(count[0], 0x00);
  EXPECT_EQ(count[1], 0x11);
  inkcodec::WritePackedCount(1549, count);
  EXPECT_EQ(count[0], 0x15);
  EXPECT_EQ(count[1], 0x49);
  EXPECT_EQ(inkcodec::ReadPackedCount(count), 1549);
}

// Images that push the packer to its bounds: each packs within them and the
// maker-form container unpacks to the image itself.
TEST(PackedImage, WorstCaseImagesRoundTrip) {
  struct Case {
    std::string name;
    Bytes image;
    int stream_size;  // -1: only the bound is checked
    int code_size;
  };
  Bytes alternating(1024);
  // Every zero stands alone and becomes 00 01, so two image bytes become three and the stream
  // reaches 1536. With no equal neighbours it is all literals: 12 of 127 bytes and one of 12,
  // whose 13 control bytes make 1549.
  for (std::size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 0x5A : 0;
  Bytes alternating_ones(1024);
  // The run length 01 is followed by the ink byte 01, so this stream is full of pairs; its code
  // size is checked only against the bound.
  for (std::size_t i = 0; i < alternating_ones.size(); ++i) alternating_ones[i] = i % 2;
  std::vector<Case> cases = {
      {"alternating zero and non-zero", alternating, 1536, 1549},
      {"alternating zero and one", alternating_ones, 1536, -1},
      {"all 0xFF", Bytes(1024, 0xFF), 1024, 18},
      {"all zero", Bytes(1024, 0), 10, 11},
  };
  // The seed differs on each run and is printed, so that a failing set of images can be generated
  // again.
  const unsigned seed = std::random_device{}();
  std::printf("random images: seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int n = 0; n < 50; ++n) {
    // Small alphabets make runs of every kind; wide ones make literals.
    const int alphabet = 1 + n % 5 * (n % 3 == 0 ? 60 : 1);
    Bytes image(1024);
    // Values run from 0 to alphabet inclusive, so zero occurs even with the smallest alphabet,
    // where an image holds only 0 and 1.
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng() % (alphabet + 1));
    cases.push_back({"random " + std::to_string(n), image, -1, -1});
  }
  for (const Case& c : cases) {
    const Bytes stream = ZeroRun(c.image);
    const Bytes code = Code(stream);
    if (c.stream_size >= 0) { EXPECT_EQ(static_cast<int>(stream.size()), c.stream_size) << c.name; }
    if (c.code_size >= 0) { EXPECT_EQ(static_cast<int>(code.size()), c.code_size) << c.name; }
    EXPECT_LE(stream.size(), 1536u) << c.name;
    EXPECT_LE(code.size(), 1549u) << c.name;
    // Checking the run layer alone first tells an encoder fault apart from one in the unpacker.
    EXPECT_EQ(RunDecode(code), stream) << c.name;
    const Bytes packed = MakerPacked(code);
    // The fill makes image bytes that the unpacker left unwritten show up in the comparison.
    Bytes image(1024, 0xEE);
    ASSERT_TRUE(inkcodec::UnpackSignatureImage(packed.data(), static_cast<int32_t>(packed.size()),
                                               image.data()))
        << c.name << " seed " << seed;
    EXPECT_EQ(image, c.image) << c.name << " seed " << seed;
  }
}

// The run layer alone on full-size streams of every texture: the code stays
// within its 1549 bytes and decodes to the stream.
TEST(RunEncode, FullStreamsStayWithinTheCodeBound) {
  const unsigned seed = std::random_device{}();
  std::printf("random streams: seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int n = 0; n < 300; ++n) {
    // Random bytes feed the run layer directly, so these streams need not be valid zero-run
    // output; its bound must hold for whatever bytes arrive.
    Bytes stream(1536);
    const int alphabet = 2 + n % 7;
    for (uint8_t& b : stream) b = static_cast<uint8_t>(rng() % alphabet);
    if (n % 4 == 0) {  // long stretches without equal neighbours, short pairs between
      for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i % 128 == 126 ? 0 : i % 256);
    }
    const Bytes code = Code(stream);
    // 1549 is 1536 plus the 13 control bytes that literals of up to 127 bytes need. The assertion
    // ends the test at the first failure, and the message gives the seed and case needed to
    // rebuild the stream.
    ASSERT_LE(code.size(), 1549u) << "seed " << seed << " case " << n;
    ASSERT_EQ(RunDecode(code), stream) << "seed " << seed << " case " << n;
  }
}

}  // namespace
