// The unpacker: counted containers as the network writes them, code-length
// containers as our maker writes them, and hostile input placed against an
// unreadable page so that a single byte of over-read faults.
#include "inkcodec/image_unpacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/guarded_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(int n, uint8_t value) { return Bytes(static_cast<std::size_t>(n), value); }

// Literal run of the given bytes (at most 127).
Bytes Literal(const Bytes& bytes) {
  return Cat({{static_cast<uint8_t>(-static_cast<int>(bytes.size()))}, bytes});
}

// Zero-run stream of the all-zero image, with the last pair's length given.
Bytes EmptyImageStream(uint8_t last = 4) {
  return {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, last};
}

struct Result {
  bool ok;
  Bytes image;
};

Result Unpack(const Bytes& packed) {
  const test_support::GuardedBytes in(packed.data(), packed.size());
  Result r{false, Bytes(1024, 0)};
  r.ok = inkcodec::UnpackSignatureImage(in.data(), static_cast<int32_t>(in.size()), r.image.data());
  return r;
}

TEST(ReadPackedCount, PackedDecimalWithNibblesAboveNine) {
  struct Case {
    uint8_t hi, lo;
    int32_t n;
  };
  const Case cases[] = {
      {0x10, 0x24, 1024}, {0x15, 0x36, 1536}, {0x15, 0x37, 1537}, {0x00, 0x00, 0},
      {0x00, 0x11, 11},   {0x99, 0x99, 9999}, {0x0A, 0x00, 1700}, {0x00, 0x0F, 22},
      {0xFF, 0xFF, 24442},
  };
  for (const Case& c : cases) {
    const uint8_t count[2] = {c.hi, c.lo};
    EXPECT_EQ(inkcodec::ReadPackedCount(count), c.n) << std::hex << int(c.hi) << int(c.lo);
  }
}

// Counted containers: N is what the run layer yields.
TEST(UnpackSignatureImage, CountedContainers) {
  struct Case {
    const char* name;
    Bytes packed;
    bool ok;
    uint8_t fill;  // the image on success: 1024 bytes of this value; 0x7F: see below
  };
  Bytes ones_runs;
  for (int i = 0; i < 8; ++i) ones_runs.insert(ones_runs.end(), {127, 1});
  ones_runs.insert(ones_runs.end(), {8, 1});
  // 1536-byte stream: 512 triples (0, 1, 7) as literals of up to 127 bytes.
  Bytes long_stream;
  for (int i = 0; i < 512; ++i) long_stream.insert(long_stream.end(), {0, 1, 7});
  Bytes long_code;
  for (std::size_t at = 0; at < long_stream.size(); at += 127) {
    const std::size_t n = std::min<std::size_t>(127, long_stream.size() - at);
    long_code = Cat({long_code, Literal(Bytes(long_stream.begin() + at, long_stream.begin() + at + n))});
  }
  const std::vector<Case> cases = {
      {"1024 ones in repeat runs", Cat({{0x10, 0x24}, ones_runs}), true, 1},
      {"empty image", Cat({{0x00, 0x10}, Literal(EmptyImageStream())}), true, 0},
      {"one zero too many", Cat({{0x00, 0x10}, Literal(EmptyImageStream(5))}), false, 0},
      {"one zero too few", Cat({{0x00, 0x10}, Literal(EmptyImageStream(3))}), false, 0},
      {"count 0", Cat({{0x00, 0x00}, Literal(EmptyImageStream())}), false, 0},
      {"control bytes 0 between runs",
       Cat({{0x00, 0x10}, {0x00}, Literal({0, 255}), {0x00, 0x00}, Literal({0, 255, 0, 255}),
            {0x00}, Literal({0, 255, 0, 4})}),
       true, 0},
      {"non-zero byte after a whole image",
       Cat({{0x00, 0x11}, Literal(Cat({EmptyImageStream(), {7}}))}), true, 0},
      {"zero run after a whole image",
       Cat({{0x00, 0x12}, Literal(Cat({EmptyImageStream(), {0, 1}}))}), false, 0},
      {"empty zero run after a whole image",
       Cat({{0x00, 0x12}, Literal(Cat({EmptyImageStream(), {0, 0}}))}), true, 0},
      {"count 1537 refused", Cat({{0x15, 0x37}, long_code}), false, 0},
      {"last run overshoots the count", Cat({{0x00, 0x09}, Literal(EmptyImageStream())}), true, 0},
      {"last zero's length never produced",
       Cat({{0x00, 0x09}, Literal({0, 255, 0, 255, 0, 255, 0, 255, 0})}),
       false, 0},
      {"payload ends before the count is produced", Cat({{0x00, 0x10}, Literal({0, 255})}), false,
       0},
      {"repeat operand past the payload reads zero",
       Cat({{0x00, 0x13}, Literal({0, 255, 0, 255, 0, 255, 0, 255, 0, 3, 1, 0}), {0x01}}), true,
       0x7F},
  };
  for (const Case& c : cases) {
    const Result r = Unpack(c.packed);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (c.ok && c.fill != 0x7F) { EXPECT_EQ(r.image, Repeat(1024, c.fill)) << c.name; }
  }
  // 1023 zeros, then a one.
  const Result r = Unpack(cases.back().packed);
  EXPECT_EQ(r.image, Cat({Repeat(1023, 0), {1}}));
}

TEST(UnpackSignatureImage, LongestCountedStream) {
  // (0, 1, 7) triples: every even image byte 0, every odd one 7.
  Bytes stream;
  for (int i = 0; i < 512; ++i) stream.insert(stream.end(), {0, 1, 7});
  Bytes packed = {0x15, 0x36};
  for (std::size_t at = 0; at < stream.size(); at += 127) {
    const std::size_t n = std::min<std::size_t>(127, stream.size() - at);
    packed = Cat({packed, Literal(Bytes(stream.begin() + at, stream.begin() + at + n))});
  }
  const Result r = Unpack(packed);
  ASSERT_TRUE(r.ok);
  for (std::size_t i = 0; i < r.image.size(); ++i) ASSERT_EQ(r.image[i], i % 2 ? 7 : 0) << i;
}

// Code-length containers: N is the length of the code, N zero bytes follow.
TEST(UnpackSignatureImage, CodeLengthContainers) {
  struct Case {
    const char* name;
    Bytes packed;
    bool ok;
    uint8_t fill;
  };
  Bytes ff_code;
  for (int i = 0; i < 8; ++i) ff_code.insert(ff_code.end(), {0x7F, 0xFF});
  ff_code.insert(ff_code.end(), {0x08, 0xFF});
  const std::vector<Case> cases = {
      {"code longer than its yield", Cat({{0x00, 0x11}, Literal(EmptyImageStream()), Repeat(11, 0)}),
       true, 0},
      {"code shorter than its yield", Cat({{0x00, 0x18}, ff_code, Repeat(18, 0)}), true, 0xFF},
      {"filler cut by the payload end", Cat({{0x00, 0x18}, ff_code, Repeat(4, 0)}), true, 0xFF},
      {"filler not zero", Cat({{0x00, 0x18}, ff_code, Repeat(17, 0), {1}}), false, 0},
      {"code cut by the payload end", Cat({{0x00, 0x18}, Bytes(ff_code.begin(), ff_code.end() - 1)}),
       false, 0},
      // Without the end check the literal would take the first filler byte and
      // make a whole image.
      {"run passes the code's end",
       Cat({{0x00, 0x13}, Literal(EmptyImageStream()), {0xFE, 0x00}, Repeat(13, 0)}), false, 0},
      {"count 1550 refused", Cat({{0x15, 0x50}, ff_code, Repeat(2000, 0)}), false, 0},
  };
  for (const Case& c : cases) {
    const Result r = Unpack(c.packed);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    if (c.ok) { EXPECT_EQ(r.image, Repeat(1024, c.fill)) << c.name; }
  }
}

// Whatever the bytes, the unpacker stays inside its input, its image and its
// expansion area (the guard page and the sanitizers catch the rest).
TEST(UnpackSignatureImage, HostileInputStaysInBounds) {
  std::vector<Bytes> inputs = {
      {},
      {0x15},
      {0x15, 0x36},
      {0x15, 0x36, 0x80},                                        // -128 at the very end
      Cat({{0x15, 0x36}, Repeat(40, 0x80)}),                     // literals of 128
      Cat({{0x15, 0x36}, Repeat(60, 0x7F)}),                     // repeats far past 1536
      Cat({{0x15, 0x49}, Repeat(1549, 0x81)}),
      Cat({{0x99, 0x99}, Repeat(3000, 0x00)}),
      Cat({{0x00, 0x02}, {0x00}}),                               // a lone zero
  };
  const unsigned seed = std::random_device{}();
  std::printf("hostile inputs: seed %u\n", seed);
  std::mt19937 rng(seed);
  for (int n = 0; n < 300; ++n) {
    Bytes b(2 + rng() % 3200);
    for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
    b[0] = static_cast<uint8_t>(rng() % 0x16);
    b[1] = static_cast<uint8_t>(rng() % 0x100);
    inputs.push_back(b);
  }
  for (const Bytes& in : inputs) {
    const Result r = Unpack(in);
    (void)r;
  }
  // Large repeats that overshoot, then a whole image: the counted reading
  // reads its first N bytes and the rest was dropped.
  const Result r = Unpack(Cat({{0x15, 0x36}, Repeat(30, 0x7F), {0x03}}));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.image, Repeat(1024, 0x7F));
}

}  // namespace
