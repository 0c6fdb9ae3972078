// MULX / ADCX / ADOX rows. In each row the low halves of the products go
// into the partial sum on the carry flag's chain and the high halves on the
// overflow flag's chain; loop control uses LEA and JRCXZ, which leave both
// flags alone.
#include "authlink/crypto/limb_kernels_x86_64.h"

#if defined(__x86_64__)

#include <cpuid.h>

#include "authlink/crypto/limb_kernels.h"

namespace authlink {

bool CpuHasMulxAdx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (b & (kBmi2 | kAdx)) == (kBmi2 | kAdx);
}

// One limb of a row: pp[k] += rdx * yp[k] with the previous high half in
// h_in; the new high half goes to h_out.
#define AUTHLINK_ROW_STEP(k, h_in, h_out)                     \
  "mulxq " #k "(%[yp]), %[lo], %[" #h_out "]\n\t"             \
  "adcxq " #k "(%[pp]), %[lo]\n\t"                            \
  "adoxq %[" #h_in "], %[lo]\n\t"                             \
  "movq %[lo], " #k "(%[pp])\n\t"

// Groups of four limbs, %%rcx groups (at least one), high half in h0.
#define AUTHLINK_ROW_GROUPS                                   \
  "2:\n\t"                                                    \
  AUTHLINK_ROW_STEP(0, h0, h1)                                \
  AUTHLINK_ROW_STEP(8, h1, h0)                                \
  AUTHLINK_ROW_STEP(16, h0, h1)                               \
  AUTHLINK_ROW_STEP(24, h1, h0)                               \
  "leaq 32(%[yp]), %[yp]\n\t"                                 \
  "leaq 32(%[pp]), %[pp]\n\t"                                 \
  "leaq -1(%%rcx), %%rcx\n\t"                                 \
  "jrcxz 3f\n\t"                                              \
  "jmp 2b\n"                                                  \
  "3:\n\t"

// The row's carry limb: h0 plus both pending flags.
#define AUTHLINK_ROW_CARRY                                    \
  "movl $0, %k[lo]\n\t"                                       \
  "adoxq %[lo], %[h0]\n\t"                                    \
  "adcxq %[lo], %[h0]\n\t"

void MultiplyLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, const std::uint64_t* y,
                          int count) {
  for (int i = 0; i < count; ++i) p[i] = 0;
  const std::uint64_t groups = static_cast<std::uint64_t>(count) / 4;
  std::uint64_t rows = static_cast<std::uint64_t>(count);
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1;
  __asm__ volatile(
      "1:\n\t"
      "movq (%[x]), %%rdx\n\t"
      "movq %[p], %[pp]\n\t"
      "movq %[y], %[yp]\n\t"
      "movq %[groups], %%rcx\n\t"
      "xorl %k[h0], %k[h0]\n\t"  // also clears both flags
      AUTHLINK_ROW_GROUPS
      AUTHLINK_ROW_CARRY
      "movq %[h0], (%[pp])\n\t"  // p[i + count], not yet written
      "leaq 8(%[x]), %[x]\n\t"
      "leaq 8(%[p]), %[p]\n\t"
      "decq %[rows]\n\t"
      "jnz 1b\n"
      : [p] "+r"(p), [x] "+r"(x), [rows] "+r"(rows), [pp] "=&r"(pp), [yp] "=&r"(yp),
        [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
      : [y] "r"(y), [groups] "r"(groups)
      : "rcx", "rdx", "cc", "memory");
}

void SquareLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, int count) {
  for (int i = 0; i < 2 * count; ++i) p[i] = 0;
  // Row i adds x[i] * x[i+1..count) at p[2i+1]: count - 1 - i limbs, the
  // odd ones one at a time, then whole groups.
  std::uint64_t* row = p + 1;
  const std::uint64_t* xi = x;
  std::uint64_t length = static_cast<std::uint64_t>(count) - 1;
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1, groups;
  __asm__ volatile(
      "1:\n\t"
      "movq (%[xi]), %%rdx\n\t"
      "leaq 8(%[xi]), %[yp]\n\t"
      "movq %[row], %[pp]\n\t"
      "movq %[length], %[groups]\n\t"
      "shrq $2, %[groups]\n\t"
      "movq %[length], %%rcx\n\t"
      "andl $3, %%ecx\n\t"
      "xorl %k[h0], %k[h0]\n\t"
      "jrcxz 5f\n"
      "4:\n\t"
      AUTHLINK_ROW_STEP(0, h0, h1)
      "movq %[h1], %[h0]\n\t"
      "leaq 8(%[yp]), %[yp]\n\t"
      "leaq 8(%[pp]), %[pp]\n\t"
      "leaq -1(%%rcx), %%rcx\n\t"
      "jrcxz 5f\n\t"
      "jmp 4b\n"
      "5:\n\t"
      "movq %[groups], %%rcx\n\t"
      "jrcxz 3f\n\t"
      AUTHLINK_ROW_GROUPS
      AUTHLINK_ROW_CARRY
      "movq %[h0], (%[pp])\n\t"  // p[i + count]
      "leaq 8(%[xi]), %[xi]\n\t"
      "leaq 16(%[row]), %[row]\n\t"
      "decq %[length]\n\t"
      "jnz 1b\n"
      : [row] "+r"(row), [xi] "+r"(xi), [length] "+r"(length), [pp] "=&r"(pp),
        [yp] "=&r"(yp), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [groups] "=&r"(groups)
      :
      : "rcx", "rdx", "cc", "memory");
  DoubleAndAddSquares(p, x, count);
}

void ReduceLimbsMulxAdx(std::uint64_t* r, std::uint64_t* p, const std::uint64_t* n,
                        std::uint64_t n_inverse, int count) {
  const std::uint64_t groups = static_cast<std::uint64_t>(count) / 4;
  std::uint64_t rows = static_cast<std::uint64_t>(count);
  std::uint64_t* row = p;
  std::uint64_t extra = 0;  // carry owed to the limb above the last row's end
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1;
  __asm__ volatile(
      "1:\n\t"
      "movq (%[row]), %%rdx\n\t"
      "imulq %[n_inverse], %%rdx\n\t"
      "movq %[row], %[pp]\n\t"
      "movq %[n], %[yp]\n\t"
      "movq %[groups], %%rcx\n\t"
      "xorl %k[h0], %k[h0]\n\t"
      AUTHLINK_ROW_GROUPS
      AUTHLINK_ROW_CARRY
      // p[i + count] += carry + extra; the carry out becomes extra.
      "btl $0, %k[extra]\n\t"
      "adcq %[h0], (%[pp])\n\t"
      "movl $0, %k[extra]\n\t"
      "adcl $0, %k[extra]\n\t"
      "leaq 8(%[row]), %[row]\n\t"
      "decq %[rows]\n\t"
      "jnz 1b\n"
      : [row] "+r"(row), [rows] "+r"(rows), [extra] "+r"(extra), [pp] "=&r"(pp),
        [yp] "=&r"(yp), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
      : [n] "r"(n), [n_inverse] "r"(n_inverse), [groups] "r"(groups)
      : "rcx", "rdx", "cc", "memory");
  SubtractModulusIfAbove(r, p + count, extra, n, count);
}

#undef AUTHLINK_ROW_STEP
#undef AUTHLINK_ROW_GROUPS
#undef AUTHLINK_ROW_CARRY

}  // namespace authlink

#endif
