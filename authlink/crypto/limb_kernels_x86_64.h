// Montgomery multiplication and squaring of 16-limb (1024-bit) numbers for
// x86-64 processors with the BMI2 and ADX extensions (MULX, ADCX, ADOX).
// Every number of one exponentiation sits at a fixed place of one
// workspace, so that the unrolled kernels address them all from a single
// register and keep an 8-limb window of the running sum in the others.
// A shorter modulus is padded with zero limbs; the caller checks the
// processor first.
#ifndef AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H
#define AUTHLINK_CRYPTO_LIMB_KERNELS_X86_64_H

#if defined(__x86_64__)

#include <cstdint>

namespace authlink {

constexpr int kMulxLimbs = 16;

struct MulxWorkspace {
  std::uint64_t x[kMulxLimbs];      // operand and result, below n
  std::uint64_t y[kMulxLimbs];      // the other factor of a product, below n
  std::uint64_t n[kMulxLimbs];      // the odd modulus
  std::uint64_t t[2 * kMulxLimbs];  // the double-length product being reduced
  std::uint64_t n_inverse;          // -n^-1 mod 2^64
  std::uint64_t n_inverse_high;     // the high limb of -n^-1 mod 2^128
  std::uint64_t zero;               // 0: the kernels add it from memory
  std::uint64_t carry;              // a carry between the reduction's halves
};

// True when this processor has MULX, ADCX and ADOX.
bool CpuHasMulxAdx();

// x = x^2 / 2^1024 mod n.
void MontgomerySquareMulx(MulxWorkspace* w);

// x = x y / 2^1024 mod n.
void MontgomeryMultiplyMulx(MulxWorkspace* w);

}  // namespace authlink

#endif
#endif
