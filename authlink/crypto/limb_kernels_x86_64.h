// Row operations of Montgomery multiplication for x86-64 processors with
// the BMI2 and ADX extensions (MULX, ADCX, ADOX): two independent carry
// chains per row. They take numbers of exactly 8 or 16 limbs (a shorter
// number padded with zero limbs); the caller checks the processor first.
#ifndef AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H
#define AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H

#if defined(__x86_64__)

#include <cstdint>

namespace authlink {

// True when this processor has MULX, ADCX and ADOX.
bool CpuHasMulxAdx();

// p[0..2 count) = x * y; count 8 or 16.
void MultiplyLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, const std::uint64_t* y,
                          int count);

// p[0..2 count) = x * x; count 8 or 16.
void SquareLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, int count);

// r = p / 2^(64 count) mod n, as ReduceRows; count 8 or 16.
void ReduceLimbsMulxAdx(std::uint64_t* r, std::uint64_t* p, const std::uint64_t* n,
                        std::uint64_t n_inverse, int count);

}  // namespace authlink

#endif
#endif
