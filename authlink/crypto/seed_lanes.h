// Two to four independent SEED blocks through the sixteen rounds side by
// side (ECB, CBC decryption, CFB decryption), their table lookups
// overlapping. The round keys are copied once into the order the rounds
// take them, so that one routine serves both directions. On x86-64 the
// rounds are allocated by hand and no value of theirs leaves the
// registers (the compiler's three- and four-block rounds spilled dozens
// of values to the stack, and their speed moved with the code's
// placement). Elsewhere, and with AUTHLINK_PORTABLE_KERNELS, they are
// their portable twin, the rounds of seed_rounds.h (fast_paths.h).
// Internal to the SEED modules.
#ifndef AUTHLINK_CRYPTO_SEED_LANES_H
#define AUTHLINK_CRYPTO_SEED_LANES_H

#include <cstdint>

#include "authlink/crypto/fast_paths.h"
#include "authlink/crypto/seed_rounds.h"

namespace authlink {

// Four lanes where the registers hold them (x86-64 by hand, 64-bit
// targets); two on 32-bit targets, where three and four lanes spill and their
// code (22 KB on ARM) buys no speed. AUTHLINK_SEED_LANES overrides, for
// measuring one choice on another target.
#if !defined(AUTHLINK_SEED_LANES)
#if defined(__x86_64__) || defined(__aarch64__) || defined(__s390x__) || defined(__powerpc64__)
#define AUTHLINK_SEED_LANES 4
#else
#define AUTHLINK_SEED_LANES 2
#endif
#endif
constexpr int kSeedLanes = AUTHLINK_SEED_LANES;
static_assert(kSeedLanes >= 2 && kSeedLanes <= 4, "two to four lanes");

struct SeedLanes {
  std::uint32_t keys[32];                    // round i takes keys[2i], keys[2i + 1]
  seed_rounds::Block blocks[kSeedLanes];     // in and out
  const std::uint32_t* round_keys;           // the context's, in encryption order
  bool decrypt;
  bool ordered;                              // keys filled
};

// Lanes for the context's round keys in one direction. The keys are put in
// order at the first run of two or more blocks; a single block takes the
// context's keys directly.
void InitSeedLanes(SeedLanes* lanes, const std::uint32_t* round_keys, bool decrypt);

// Wipes the copy of the round keys and the blocks.
void WipeSeedLanes(SeedLanes* lanes);

void OrderSeedLaneKeys(SeedLanes* lanes);

// blocks[0..N) through the sixteen rounds, N = 2, 3 or 4, keys ordered:
// the portable rounds (seed_lanes.cpp), and on x86-64 their twins by hand
// (seed_lanes_x86_64.cpp). A build compiles the one it runs.
template <int N>
void RunPortableSeedLanes(SeedLanes* lanes);
template <int N>
void RunX86SeedLanes(SeedLanes* lanes);

template <int N>
inline void RunSeedLanes(SeedLanes* lanes) {
  static_assert(N >= 1 && N <= kSeedLanes, "one to four lanes");
  if constexpr (N == 1) {
    if (lanes->decrypt) {
      seed_rounds::Rounds<1, true>(lanes->round_keys, lanes->blocks);
    } else {
      seed_rounds::Rounds<1, false>(lanes->round_keys, lanes->blocks);
    }
    return;
  } else {
    if (!lanes->ordered) OrderSeedLaneKeys(lanes);
#if AUTHLINK_X86_64_KERNELS
    RunX86SeedLanes<N>(lanes);
#else
    RunPortableSeedLanes<N>(lanes);
#endif
  }
}

}  // namespace authlink

#endif
