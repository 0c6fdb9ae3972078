// MULX / ADCX / ADOX rows, unrolled over whole numbers of 8 or 16 limbs:
// in each row the low halves of the products go into the partial sum on
// the carry flag's chain and the high halves on the overflow flag's chain.
// Rows are fully unrolled because a loop branch inside a row costs more
// than the row's adds on the processors that have these instructions.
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

namespace {

// One limb of a row: pp[k] += rdx * yp[k], the previous high half in h_in,
// the new one to h_out.
#define AUTHLINK_STEP(k, h_in, h_out)                         \
  "mulxq " #k "(%[yp]), %[lo], %[" #h_out "]\n\t"             \
  "adcxq " #k "(%[pp]), %[lo]\n\t"                            \
  "adoxq %[" #h_in "], %[lo]\n\t"                             \
  "movq %[lo], " #k "(%[pp])\n\t"

// Rows of 1 to 16 limbs; a row of odd length ends with its high half in
// h1, of even length in h0.
#define AUTHLINK_STEPS_1 AUTHLINK_STEP(0, h0, h1)
#define AUTHLINK_STEPS_2 AUTHLINK_STEPS_1 AUTHLINK_STEP(8, h1, h0)
#define AUTHLINK_STEPS_3 AUTHLINK_STEPS_2 AUTHLINK_STEP(16, h0, h1)
#define AUTHLINK_STEPS_4 AUTHLINK_STEPS_3 AUTHLINK_STEP(24, h1, h0)
#define AUTHLINK_STEPS_5 AUTHLINK_STEPS_4 AUTHLINK_STEP(32, h0, h1)
#define AUTHLINK_STEPS_6 AUTHLINK_STEPS_5 AUTHLINK_STEP(40, h1, h0)
#define AUTHLINK_STEPS_7 AUTHLINK_STEPS_6 AUTHLINK_STEP(48, h0, h1)
#define AUTHLINK_STEPS_8 AUTHLINK_STEPS_7 AUTHLINK_STEP(56, h1, h0)
#define AUTHLINK_STEPS_9 AUTHLINK_STEPS_8 AUTHLINK_STEP(64, h0, h1)
#define AUTHLINK_STEPS_10 AUTHLINK_STEPS_9 AUTHLINK_STEP(72, h1, h0)
#define AUTHLINK_STEPS_11 AUTHLINK_STEPS_10 AUTHLINK_STEP(80, h0, h1)
#define AUTHLINK_STEPS_12 AUTHLINK_STEPS_11 AUTHLINK_STEP(88, h1, h0)
#define AUTHLINK_STEPS_13 AUTHLINK_STEPS_12 AUTHLINK_STEP(96, h0, h1)
#define AUTHLINK_STEPS_14 AUTHLINK_STEPS_13 AUTHLINK_STEP(104, h1, h0)
#define AUTHLINK_STEPS_15 AUTHLINK_STEPS_14 AUTHLINK_STEP(112, h0, h1)
#define AUTHLINK_STEPS_16 AUTHLINK_STEPS_15 AUTHLINK_STEP(120, h1, h0)

// Limbs 2 to 7 and 2 to 15 of a row, for the reduction, which takes limb
// 1's result out between.
#define AUTHLINK_STEPS_2_TO_8                                                        \
  AUTHLINK_STEP(16, h0, h1) AUTHLINK_STEP(24, h1, h0) AUTHLINK_STEP(32, h0, h1)       \
  AUTHLINK_STEP(40, h1, h0) AUTHLINK_STEP(48, h0, h1) AUTHLINK_STEP(56, h1, h0)
#define AUTHLINK_STEPS_2_TO_16                                                       \
  AUTHLINK_STEPS_2_TO_8                                                              \
  AUTHLINK_STEP(64, h0, h1) AUTHLINK_STEP(72, h1, h0) AUTHLINK_STEP(80, h0, h1)       \
  AUTHLINK_STEP(88, h1, h0) AUTHLINK_STEP(96, h0, h1) AUTHLINK_STEP(104, h1, h0)      \
  AUTHLINK_STEP(112, h0, h1) AUTHLINK_STEP(120, h1, h0)

// The row's carry limb, into h: the last high half plus both flags.
#define AUTHLINK_CARRY(h)                                     \
  "movl $0, %k[lo]\n\t"                                       \
  "adoxq %[lo], %[" #h "]\n\t"                                \
  "adcxq %[lo], %[" #h "]\n\t"

// Row i of a square: p[2i+1..] += x[i] * x[i+1..count), `length` limbs,
// its carry to p[i + count] (byte offset `end` from the row's start).
#define AUTHLINK_SQUARE_ROW(length, h, end)                   \
  "movq (%[xi]), %%rdx\n\t"                                   \
  "leaq 8(%[xi]), %[yp]\n\t"                                  \
  "movq %[row], %[pp]\n\t"                                    \
  "xorl %k[h0], %k[h0]\n\t"                                   \
  AUTHLINK_STEPS_##length                                     \
  AUTHLINK_CARRY(h)                                           \
  "movq %[" #h "], " #end "(%[pp])\n\t"                       \
  "leaq 8(%[xi]), %[xi]\n\t"                                  \
  "leaq 16(%[row]), %[row]\n\t"

// Limbs 2i and 2i+1 of 2 p + x[i]^2 2^(128 i): the doubling on the carry
// flag's chain, the square on the overflow flag's.
#define AUTHLINK_DOUBLE_STEP(xk, pk0, pk1)                    \
  "movq " #xk "(%[x]), %%rdx\n\t"                             \
  "mulxq %%rdx, %[lo], %[hi]\n\t"                             \
  "movq " #pk0 "(%[p]), %[w0]\n\t"                            \
  "movq " #pk1 "(%[p]), %[w1]\n\t"                            \
  "adcxq %[w0], %[w0]\n\t"                                    \
  "adcxq %[w1], %[w1]\n\t"                                    \
  "adoxq %[lo], %[w0]\n\t"                                    \
  "adoxq %[hi], %[w1]\n\t"                                    \
  "movq %[w0], " #pk0 "(%[p])\n\t"                            \
  "movq %[w1], " #pk1 "(%[p])\n\t"

#define AUTHLINK_DOUBLE_8                                     \
  AUTHLINK_DOUBLE_STEP(0, 0, 8) AUTHLINK_DOUBLE_STEP(8, 16, 24)                 \
  AUTHLINK_DOUBLE_STEP(16, 32, 40) AUTHLINK_DOUBLE_STEP(24, 48, 56)             \
  AUTHLINK_DOUBLE_STEP(32, 64, 72) AUTHLINK_DOUBLE_STEP(40, 80, 88)             \
  AUTHLINK_DOUBLE_STEP(48, 96, 104) AUTHLINK_DOUBLE_STEP(56, 112, 120)
#define AUTHLINK_DOUBLE_16                                    \
  AUTHLINK_DOUBLE_8                                           \
  AUTHLINK_DOUBLE_STEP(64, 128, 136) AUTHLINK_DOUBLE_STEP(72, 144, 152)         \
  AUTHLINK_DOUBLE_STEP(80, 160, 168) AUTHLINK_DOUBLE_STEP(88, 176, 184)         \
  AUTHLINK_DOUBLE_STEP(96, 192, 200) AUTHLINK_DOUBLE_STEP(104, 208, 216)        \
  AUTHLINK_DOUBLE_STEP(112, 224, 232) AUTHLINK_DOUBLE_STEP(120, 240, 248)

// p = 2 p + the squares of x: the cross products made into x^2, which fits
// 2 count limbs, so that no carry is left over.
template <int kCount>
void DoubleAndAddSquaresMulxAdx(std::uint64_t* p, const std::uint64_t* x) {
  std::uint64_t lo, hi, w0, w1;
#define AUTHLINK_DOUBLE(steps)                                                                \
  __asm__ volatile("xorl %k[lo], %k[lo]\n\t" steps                                          \
                   : [lo] "=&r"(lo), [hi] "=&r"(hi), [w0] "=&r"(w0), [w1] "=&r"(w1)           \
                   : [p] "r"(p), [x] "r"(x)                                                   \
                   : "rdx", "cc", "memory")
  if constexpr (kCount == 16) {
    AUTHLINK_DOUBLE(AUTHLINK_DOUBLE_16);
  } else {
    AUTHLINK_DOUBLE(AUTHLINK_DOUBLE_8);
  }
#undef AUTHLINK_DOUBLE
}

template <int kCount>
void Multiply(std::uint64_t* p, const std::uint64_t* x, const std::uint64_t* y) {
  for (int i = 0; i < kCount; ++i) p[i] = 0;
  std::uint64_t rows = kCount;
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1;
#define AUTHLINK_MULTIPLY(count, steps)                                                       \
  __asm__ volatile(                                                                           \
      "1:\n\t"                                                                                \
      "movq (%[x]), %%rdx\n\t"                                                                \
      "movq %[p], %[pp]\n\t"                                                                  \
      "movq %[y], %[yp]\n\t"                                                                  \
      "xorl %k[h0], %k[h0]\n\t" /* also clears both flags */                                  \
      steps AUTHLINK_CARRY(h0)                                                                \
      "movq %[h0], " #count "(%[pp])\n\t" /* p[i + count], not yet written */                \
      "leaq 8(%[x]), %[x]\n\t"                                                                \
      "leaq 8(%[p]), %[p]\n\t"                                                                \
      "decq %[rows]\n\t"                                                                      \
      "jnz 1b\n"                                                                              \
      : [p] "+r"(p), [x] "+r"(x), [rows] "+r"(rows), [pp] "=&r"(pp), [yp] "=&r"(yp),          \
        [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)                                        \
      : [y] "r"(y)                                                                            \
      : "rdx", "cc", "memory")
  if constexpr (kCount == 16) {
    AUTHLINK_MULTIPLY(128, AUTHLINK_STEPS_16);
  } else {
    AUTHLINK_MULTIPLY(64, AUTHLINK_STEPS_8);
  }
#undef AUTHLINK_MULTIPLY
}

template <int kCount>
void Square(std::uint64_t* p, const std::uint64_t* x) {
  for (int i = 0; i < 2 * kCount; ++i) p[i] = 0;
  std::uint64_t* row = p + 1;
  const std::uint64_t* xi = x;
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1;
#define AUTHLINK_SQUARE(rows)                                                                 \
  __asm__ volatile(rows                                                                       \
                   : [row] "+r"(row), [xi] "+r"(xi), [pp] "=&r"(pp), [yp] "=&r"(yp),          \
                     [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)                           \
                   :                                                                          \
                   : "rdx", "cc", "memory")
  if constexpr (kCount == 16) {
    AUTHLINK_SQUARE(AUTHLINK_SQUARE_ROW(15, h1, 120) AUTHLINK_SQUARE_ROW(14, h0, 112)
                    AUTHLINK_SQUARE_ROW(13, h1, 104) AUTHLINK_SQUARE_ROW(12, h0, 96)
                    AUTHLINK_SQUARE_ROW(11, h1, 88) AUTHLINK_SQUARE_ROW(10, h0, 80)
                    AUTHLINK_SQUARE_ROW(9, h1, 72) AUTHLINK_SQUARE_ROW(8, h0, 64)
                    AUTHLINK_SQUARE_ROW(7, h1, 56) AUTHLINK_SQUARE_ROW(6, h0, 48)
                    AUTHLINK_SQUARE_ROW(5, h1, 40) AUTHLINK_SQUARE_ROW(4, h0, 32)
                    AUTHLINK_SQUARE_ROW(3, h1, 24) AUTHLINK_SQUARE_ROW(2, h0, 16)
                    AUTHLINK_SQUARE_ROW(1, h1, 8));
  } else {
    AUTHLINK_SQUARE(AUTHLINK_SQUARE_ROW(7, h1, 56) AUTHLINK_SQUARE_ROW(6, h0, 48)
                    AUTHLINK_SQUARE_ROW(5, h1, 40) AUTHLINK_SQUARE_ROW(4, h0, 32)
                    AUTHLINK_SQUARE_ROW(3, h1, 24) AUTHLINK_SQUARE_ROW(2, h0, 16)
                    AUTHLINK_SQUARE_ROW(1, h1, 8));
  }
#undef AUTHLINK_SQUARE
  DoubleAndAddSquaresMulxAdx<kCount>(p, x);
}

template <int kCount>
void Reduce(std::uint64_t* r, std::uint64_t* p, const std::uint64_t* n, std::uint64_t n_inverse) {
  std::uint64_t rows = kCount;
  std::uint64_t* row = p;
  std::uint64_t extra = 0;  // carry owed to the limb above the last row's end
  std::uint64_t* pp;
  const std::uint64_t* yp;
  std::uint64_t lo, h0, h1, next;
// Each row's multiplier m = p[i] n_inverse comes from the limb that the
// previous row's second step left in a register, not from memory, and is
// formed after the row's last flag reader, so that the next row can start
// while this one is still adding.
#define AUTHLINK_REDUCE(count, steps)                                                         \
  __asm__ volatile(                                                                           \
      "movq (%[row]), %%rdx\n\t"                                                              \
      "imulq %[n_inverse], %%rdx\n"                                                           \
      "1:\n\t"                                                                                \
      "movq %[row], %[pp]\n\t"                                                                \
      "movq %[n], %[yp]\n\t"                                                                  \
      "xorl %k[h0], %k[h0]\n\t"                                                               \
      AUTHLINK_STEPS_2                                                                        \
      "movq %[lo], %[next]\n\t" /* p[i + 1] as this row leaves it */                          \
      steps AUTHLINK_CARRY(h0)                                                                \
      /* p[i + count] += carry + extra; the carry out becomes extra. */                       \
      "btl $0, %k[extra]\n\t"                                                                 \
      "adcq %[h0], " #count "(%[pp])\n\t"                                                     \
      "movl $0, %k[extra]\n\t"                                                                \
      "adcl $0, %k[extra]\n\t"                                                                \
      "imulq %[n_inverse], %[next]\n\t"                                                       \
      "movq %[next], %%rdx\n\t"                                                               \
      "leaq 8(%[row]), %[row]\n\t"                                                            \
      "decq %[rows]\n\t"                                                                      \
      "jnz 1b\n"                                                                              \
      : [row] "+r"(row), [rows] "+r"(rows), [extra] "+r"(extra), [pp] "=&r"(pp),              \
        [yp] "=&r"(yp), [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [next] "=&r"(next)    \
      : [n] "r"(n), [n_inverse] "r"(n_inverse)                                                \
      : "rdx", "cc", "memory")
  if constexpr (kCount == 16) {
    AUTHLINK_REDUCE(128, AUTHLINK_STEPS_2_TO_16);
  } else {
    AUTHLINK_REDUCE(64, AUTHLINK_STEPS_2_TO_8);
  }
#undef AUTHLINK_REDUCE
  SubtractModulusIfAbove(r, p + kCount, extra, n, kCount);
}

}  // namespace

void MultiplyLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, const std::uint64_t* y,
                          int count) {
  if (count == 16) {
    Multiply<16>(p, x, y);
  } else {
    Multiply<8>(p, x, y);
  }
}

void SquareLimbsMulxAdx(std::uint64_t* p, const std::uint64_t* x, int count) {
  if (count == 16) {
    Square<16>(p, x);
  } else {
    Square<8>(p, x);
  }
}

void ReduceLimbsMulxAdx(std::uint64_t* r, std::uint64_t* p, const std::uint64_t* n,
                        std::uint64_t n_inverse, int count) {
  if (count == 16) {
    Reduce<16>(r, p, n, n_inverse);
  } else {
    Reduce<8>(r, p, n, n_inverse);
  }
}

}  // namespace authlink

#endif
