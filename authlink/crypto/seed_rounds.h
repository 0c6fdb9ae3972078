// The SEED block function (RFC 4269) on words: G from the four combined
// tables, the round function F, and the sixteen rounds unrolled over N
// independent blocks side by side, so that their table lookups overlap.
// Internal to the SEED modules.
#ifndef AUTHLINK_CRYPTO_SEED_ROUNDS_H
#define AUTHLINK_CRYPTO_SEED_ROUNDS_H

#include <cstdint>

#include "authlink/crypto/seed_tables.h"

namespace authlink {
namespace seed_rounds {

inline std::uint32_t G(std::uint32_t x) {
  return kSeedSs[0][x & 0xff] ^ kSeedSs[1][(x >> 8) & 0xff] ^ kSeedSs[2][(x >> 16) & 0xff] ^
         kSeedSs[3][x >> 24];
}

inline std::uint32_t LoadBig(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline void StoreBig(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// One block as words: w[0..1] is the left half, w[2..3] the right half.
struct Block {
  std::uint32_t w[4];
};

inline Block LoadBlock(const unsigned char* p) {
  return Block{{LoadBig(p), LoadBig(p + 4), LoadBig(p + 8), LoadBig(p + 12)}};
}

inline void StoreBlock(unsigned char* p, const Block& b) {
  StoreBig(p, b.w[0]);
  StoreBig(p + 4, b.w[1]);
  StoreBig(p + 8, b.w[2]);
  StoreBig(p + 12, b.w[3]);
}

inline Block Xor(const Block& a, const Block& b) {
  return Block{{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
}

// F of RFC 4269 applied to the right half (r0, r1) under one round-key
// pair, xored into the left half (l0, l1), for N blocks at once.
template <int N>
inline void Round(std::uint32_t (&l0)[N], std::uint32_t (&l1)[N], const std::uint32_t (&r0)[N],
                  const std::uint32_t (&r1)[N], std::uint32_t k0, std::uint32_t k1) {
  std::uint32_t t0[N], t1[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    t0[j] = r0[j] ^ k0;
    t1[j] = G(t0[j] ^ r1[j] ^ k1);
    t0[j] = G(t0[j] + t1[j]);
    t1[j] = G(t1[j] + t0[j]);
    t0[j] += t1[j];
    l0[j] ^= t0[j];
    l1[j] ^= t1[j];
  }
}

// Sixteen rounds, unrolled; decryption walks the round keys backwards.
template <int N, bool kDecrypt>
inline void Rounds(const std::uint32_t* rk, Block* blocks) {
  std::uint32_t a0[N], a1[N], b0[N], b1[N];
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) {
    a0[j] = blocks[j].w[0];
    a1[j] = blocks[j].w[1];
    b0[j] = blocks[j].w[2];
    b1[j] = blocks[j].w[3];
  }
#define AUTHLINK_SEED_ROUND_PAIR(i)                                              \
  do {                                                                           \
    const int p = kDecrypt ? 15 - (i) : (i);                                     \
    const int q = kDecrypt ? 14 - (i) : (i) + 1;                                 \
    Round<N>(a0, a1, b0, b1, rk[2 * p], rk[2 * p + 1]);                          \
    Round<N>(b0, b1, a0, a1, rk[2 * q], rk[2 * q + 1]);                          \
  } while (0)
  AUTHLINK_SEED_ROUND_PAIR(0);
  AUTHLINK_SEED_ROUND_PAIR(2);
  AUTHLINK_SEED_ROUND_PAIR(4);
  AUTHLINK_SEED_ROUND_PAIR(6);
  AUTHLINK_SEED_ROUND_PAIR(8);
  AUTHLINK_SEED_ROUND_PAIR(10);
  AUTHLINK_SEED_ROUND_PAIR(12);
  AUTHLINK_SEED_ROUND_PAIR(14);
#undef AUTHLINK_SEED_ROUND_PAIR
  // The last round does not swap the halves.
#pragma GCC unroll 4
  for (int j = 0; j < N; ++j) blocks[j] = Block{{b0[j], b1[j], a0[j], a1[j]}};
}

inline Block Encrypt(const std::uint32_t* rk, Block b) {
  Rounds<1, false>(rk, &b);
  return b;
}

inline Block Decrypt(const std::uint32_t* rk, Block b) {
  Rounds<1, true>(rk, &b);
  return b;
}

}  // namespace seed_rounds
}  // namespace authlink

#endif
