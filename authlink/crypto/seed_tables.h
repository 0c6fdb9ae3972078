// The constant tables of SEED (RFC 4269): the combined S-box tables SS0 to
// SS3 of Appendix A, which G reads, and the key schedule's constants KC0 to
// KC15.
#ifndef AUTHLINK_CRYPTO_SEED_TABLES_H
#define AUTHLINK_CRYPTO_SEED_TABLES_H

#include <cstdint>

namespace authlink {

extern const std::uint32_t kSeedSs[4][256];
extern const std::uint32_t kSeedKc[16];

}  // namespace authlink

#endif
