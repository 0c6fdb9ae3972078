// The key order for the side-by-side rounds, and the portable rounds: what
// runs where the hand-allocated ones do not, and their twin.
#include "authlink/crypto/seed_lanes.h"

#include <cstring>

#include "shared/secure_wipe.h"

namespace authlink {

void InitSeedLanes(SeedLanes* lanes, const std::uint32_t* round_keys, bool decrypt) {
  lanes->round_keys = round_keys;
  lanes->decrypt = decrypt;
  lanes->ordered = false;
}

void OrderSeedLaneKeys(SeedLanes* lanes) {
  // A round's two keys move together.
  for (int i = 0; i < 16; ++i) {
    const int from = lanes->decrypt ? 15 - i : i;
    std::memcpy(lanes->keys + 2 * i, lanes->round_keys + 2 * from, 2 * sizeof lanes->keys[0]);
  }
  lanes->ordered = true;
}

void WipeSeedLanes(SeedLanes* lanes) {
  if (lanes->ordered) shared::SecureWipe(lanes->keys, sizeof lanes->keys);
  shared::SecureWipe(lanes->blocks, sizeof lanes->blocks);
}

#if !AUTHLINK_X86_64_KERNELS || defined(AUTHLINK_KEEP_TWINS)
template <>
void RunPortableSeedLanes<2>(SeedLanes* lanes) {
  seed_rounds::Rounds<2, false>(lanes->keys, lanes->blocks);
}
#if AUTHLINK_SEED_LANES >= 3
template <>
void RunPortableSeedLanes<3>(SeedLanes* lanes) {
  seed_rounds::Rounds<3, false>(lanes->keys, lanes->blocks);
}
#endif
#if AUTHLINK_SEED_LANES >= 4
template <>
void RunPortableSeedLanes<4>(SeedLanes* lanes) {
  seed_rounds::Rounds<4, false>(lanes->keys, lanes->blocks);
}
#endif
#endif

}  // namespace authlink
