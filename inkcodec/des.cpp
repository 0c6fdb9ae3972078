#include "inkcodec/des.h"

#include <cstdint>

#include <cstring>

#include "shared/secure_wipe.h"

namespace inkcodec {
namespace {

// ---- the standard's tables (bit numbers 1-based, 1 = most significant) ------

constexpr uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr uint8_t kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                  2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9, 3, 4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1, 2, 12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4, 15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7, 13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2, 7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5, 2,  8,  12, 3,  7,  0, 4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// ---- merged tables, computed at compile time --------------------------------
//
// Round keys: for round n, word 2n holds the 6-bit key groups of S-boxes 1, 3,
// 5, 7 in its bytes 3..0, word 2n+1 those of S-boxes 2, 4, 6, 8. The matching
// expansion of R is then just two rotations: rotr(R, 3) lines up the inputs of
// S-boxes 1, 3, 5, 7 with those bytes, rotl(R, 1) those of 2, 4, 6, 8.

struct SpTables {
  uint32_t sp[8][64];  // S-box i on a 6-bit input, then P
};

constexpr SpTables MakeSpTables() {
  SpTables t{};
  for (int32_t box = 0; box < 8; ++box) {
    for (int32_t v = 0; v < 64; ++v) {
      int32_t row = ((v >> 4) & 2) | (v & 1);
      int32_t col = (v >> 1) & 15;
      uint32_t pre = static_cast<uint32_t>(kSBox[box][row * 16 + col]) << (28 - 4 * box);
      uint32_t out = 0;
      for (int32_t j = 0; j < 32; ++j) {
        if ((pre >> (32 - kP[j])) & 1u) out |= 1u << (31 - j);
      }
      t.sp[box][v] = out;
    }
  }
  return t;
}

// C and D registers as one 56-bit value, C in bits 55..28. Indexed by
// nibbles, not bytes: the key schedule runs only when the settings are read,
// and 4 KB of tables instead of 24 KB keep the library small.
struct KeyTables {
  uint64_t pc1[16][16];  // key nibble i (high nibble first) -> its bits' places in C:D
  uint64_t pc2[14][16];  // 4-bit slice i of C:D -> round-key words (hi:lo)
};

constexpr KeyTables MakeKeyTables() {
  KeyTables t{};
  for (int32_t nibble = 0; nibble < 16; ++nibble) {
    for (int32_t v = 0; v < 16; ++v) {
      uint64_t out = 0;
      for (int32_t j = 0; j < 56; ++j) {
        int32_t bit = kPc1[j] - 1;  // 0-based key bit
        if (bit / 4 == nibble && ((v >> (3 - bit % 4)) & 1)) out |= uint64_t{1} << (55 - j);
      }
      t.pc1[nibble][v] = out;
    }
  }
  for (int32_t slice = 0; slice < 14; ++slice) {
    for (int32_t v = 0; v < 16; ++v) {
      uint64_t out = 0;
      for (int32_t j = 0; j < 48; ++j) {
        int32_t bit = kPc2[j] - 1;  // 0-based C:D bit
        if (bit / 4 != slice || !((v >> (3 - bit % 4)) & 1)) continue;
        int32_t group = j / 6;
        int32_t place = 8 * (3 - group / 2) + (5 - j % 6);
        out |= uint64_t{1} << (place + ((group & 1) ? 0 : 32));
      }
      t.pc2[slice][v] = out;
    }
  }
  return t;
}

constexpr SpTables kSp = MakeSpTables();
constexpr KeyTables kKey = MakeKeyTables();

inline uint32_t Rotr(uint32_t x, int32_t n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t Load32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) |
         uint32_t{p[3]};
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Swaps the bits of a selected by m << n with those of b selected by m.
inline void SwapBits(uint32_t& a, uint32_t& b, int32_t n, uint32_t m) {
  uint32_t t = ((a >> n) ^ b) & m;
  b ^= t;
  a ^= t << n;
}

// The initial permutation as five bit-group swaps.
inline void InitialPermutation(uint32_t& l, uint32_t& r) {
  SwapBits(l, r, 4, 0x0f0f0f0fu);
  SwapBits(l, r, 16, 0x0000ffffu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(r, l, 8, 0x00ff00ffu);
  SwapBits(l, r, 1, 0x55555555u);
}

inline void FinalPermutation(uint32_t& l, uint32_t& r) {
  SwapBits(l, r, 1, 0x55555555u);
  SwapBits(r, l, 8, 0x00ff00ffu);
  SwapBits(r, l, 2, 0x33333333u);
  SwapBits(l, r, 16, 0x0000ffffu);
  SwapBits(l, r, 4, 0x0f0f0f0fu);
}

inline uint32_t Feistel(uint32_t r, uint32_t k1, uint32_t k2) {
  uint32_t a = Rotr(r, 3) ^ k1;
  uint32_t b = Rotr(r, 31) ^ k2;
  return kSp.sp[0][(a >> 24) & 63] | kSp.sp[2][(a >> 16) & 63] | kSp.sp[4][(a >> 8) & 63] |
         kSp.sp[6][a & 63] | kSp.sp[1][(b >> 24) & 63] | kSp.sp[3][(b >> 16) & 63] |
         kSp.sp[5][(b >> 8) & 63] | kSp.sp[7][b & 63];
}

// N blocks side by side: the rounds of one block depend on each other, those
// of different blocks do not, so interleaving keeps the table loads busy.
template <int32_t N>
inline void CryptGroup(const uint32_t* keys, int32_t step, const uint8_t* in,
                       uint8_t* out) {
  uint32_t l[N], r[N];
#pragma GCC unroll 4
  for (int32_t j = 0; j < N; ++j) {
    l[j] = Load32(in + 8 * j);
    r[j] = Load32(in + 8 * j + 4);
    InitialPermutation(l[j], r[j]);
  }
  const uint32_t* k = keys;
#pragma GCC unroll 8
  for (int32_t round = 0; round < 16; round += 2) {
#pragma GCC unroll 4
    for (int32_t j = 0; j < N; ++j) l[j] ^= Feistel(r[j], k[0], k[1]);
    k += step;
#pragma GCC unroll 4
    for (int32_t j = 0; j < N; ++j) r[j] ^= Feistel(l[j], k[0], k[1]);
    k += step;
  }
#pragma GCC unroll 4
  for (int32_t j = 0; j < N; ++j) {
    // The halves leave the last round swapped.
    FinalPermutation(r[j], l[j]);
    Store32(out + 8 * j, r[j]);
    Store32(out + 8 * j + 4, l[j]);
  }
}

void CryptStretch(const uint32_t* keys, int32_t step, const uint8_t* in, uint8_t* out,
                  int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) CryptGroup<4>(keys, step, in + 8 * i, out + 8 * i);
  for (; i < count; ++i) CryptGroup<1>(keys, step, in + 8 * i, out + 8 * i);
}

// True when input blocks a and b are equal.
inline bool SameBlock(const uint8_t* in, int32_t a, int32_t b) {
  return std::memcmp(in + 8 * a, in + 8 * b, kDesBlockSize) == 0;
}

}  // namespace

void DesSetKey(const uint8_t key[kDesKeySize], DesKeySchedule* schedule) {
  uint64_t cd = 0;
  for (int32_t i = 0; i < 8; ++i) cd |= kKey.pc1[2 * i][key[i] >> 4] | kKey.pc1[2 * i + 1][key[i] & 15];
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd) & 0x0fffffffu;
  for (int32_t round = 0; round < 16; ++round) {
    int32_t s = kShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0x0fffffffu;
    d = ((d << s) | (d >> (28 - s))) & 0x0fffffffu;
    uint64_t both = (uint64_t{c} << 28) | d;
    uint64_t words = 0;
    for (int32_t slice = 0; slice < 14; ++slice) {
      words |= kKey.pc2[slice][(both >> (52 - 4 * slice)) & 15];
    }
    schedule->round_key[2 * round] = static_cast<uint32_t>(words >> 32);
    schedule->round_key[2 * round + 1] = static_cast<uint32_t>(words);
  }
  shared::SecureWipe(&cd, sizeof cd);
  shared::SecureWipe(&c, sizeof c);
  shared::SecureWipe(&d, sizeof d);
}

void DesCryptBlocks(const DesKeySchedule& schedule, int32_t direction, const uint8_t* in,
                    uint8_t* out, int32_t count) {
  const bool encrypt = direction == kDesEncrypt;
  const uint32_t* keys = encrypt ? schedule.round_key : schedule.round_key + 30;
  const int32_t step = encrypt ? 2 : -2;
  // ECB gives equal blocks equal results, and containers hold long runs of
  // one block (the zero filler behind the code): each run is computed once.
  // Both stretches are found before any of their output is written, so in
  // may equal out.
  int32_t i = 0;
  while (i < count) {
    int32_t distinct_end = i + 1;
    while (distinct_end < count && !SameBlock(in, distinct_end, distinct_end - 1)) ++distinct_end;
    int32_t repeat_end = distinct_end;
    while (repeat_end < count && SameBlock(in, repeat_end, distinct_end - 1)) ++repeat_end;
    CryptStretch(keys, step, in + 8 * i, out + 8 * i, distinct_end - i);
    for (int32_t j = distinct_end; j < repeat_end; ++j) {
      std::memcpy(out + 8 * j, out + 8 * (distinct_end - 1), kDesBlockSize);
    }
    i = repeat_end;
  }
}

}  // namespace inkcodec
