// MULX / ADCX / ADOX kernels, fully unrolled over 16 limbs. The running
// sum lives in an 8-limb window of registers: a row adds rdx times 8
// limbs of an operand to it, low halves of the products on the carry
// flag's chain and high halves on the overflow flag's, so that each step
// is one multiplication and two additions and no memory write. After each
// row the window's lowest limb leaves (to memory) and its register comes
// back as the new top limb; after eight rows the registers have turned
// once. Where the new top limb already holds a value (the second half of
// a product, the reduction), that value is added from memory with a carry
// kept in c as a mask, 0 or all ones.
#include "authlink/crypto/limb_kernels_x86_64.h"

#if AUTHLINK_X86_64_KERNELS

#include <cpuid.h>

#include <cstddef>

namespace authlink {

bool CpuHasMulxAdx() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (b & (kBmi2 | kAdx)) == (kBmi2 | kAdx);
}

namespace {

// Operands are byte offsets into the workspace, as assembler expressions
// such as "%c[y]+64+8".
#define AUTHLINK_STEP(op, low, high)                     \
  "mulxq " op "(%[ws]), %[lo], %[hi]\n\t"                \
  "adcxq %[lo], %[" #low "]\n\t"                         \
  "adoxq %[hi], %[" #high "]\n\t"

// The last step of a row writes its high half straight into the fresh top
// limb, which then takes both chains' carries (never a carry out: the
// window and the row's product fit in 9 limbs).
#define AUTHLINK_TOP(op, low, top)                       \
  "mulxq " op "(%[ws]), %[lo], %[" #top "]\n\t"          \
  "adcxq %[lo], %[" #low "]\n\t"                         \
  "adoxq %c[zero](%[ws]), %[" #top "]\n\t"               \
  "adcxq %c[zero](%[ws]), %[" #top "]\n\t"

// The last k steps of a row, operand limbs 8 - k to 7.
#define AUTHLINK_RUN1(op, a, top) AUTHLINK_TOP(op "+56", a, top)
#define AUTHLINK_RUN2(op, a, b, top) AUTHLINK_STEP(op "+48", a, b) AUTHLINK_RUN1(op, b, top)
#define AUTHLINK_RUN3(op, a, b, c, top) AUTHLINK_STEP(op "+40", a, b) AUTHLINK_RUN2(op, b, c, top)
#define AUTHLINK_RUN4(op, a, b, c, d, top) \
  AUTHLINK_STEP(op "+32", a, b) AUTHLINK_RUN3(op, b, c, d, top)
#define AUTHLINK_RUN5(op, a, b, c, d, e, top) \
  AUTHLINK_STEP(op "+24", a, b) AUTHLINK_RUN4(op, b, c, d, e, top)
#define AUTHLINK_RUN6(op, a, b, c, d, e, f, top) \
  AUTHLINK_STEP(op "+16", a, b) AUTHLINK_RUN5(op, b, c, d, e, f, top)
#define AUTHLINK_RUN7(op, a, b, c, d, e, f, g, top) \
  AUTHLINK_STEP(op "+8", a, b) AUTHLINK_RUN6(op, b, c, d, e, f, g, top)

#define AUTHLINK_STORE(off, r) "movq %[" #r "], " off "(%[ws])\n\t"
#define AUTHLINK_LOAD(off, r) "movq " off "(%[ws]), %[" #r "]\n\t"
#define AUTHLINK_CLEAR(off, r) "xorl %k[" #r "], %k[" #r "]\n\t"
#define AUTHLINK_ZERO(off, r) "movq $0, " off "(%[ws])\n\t"
#define AUTHLINK_CARRY_UP(off, r) "adcq $0, " off "(%[ws])\n\t"

// One of the above on the 8 limbs from off, with the window registers.
#define AUTHLINK_WINDOW(OP, off)                                                       \
  OP(off "+0", w0) OP(off "+8", w1) OP(off "+16", w2) OP(off "+24", w3)                \
  OP(off "+32", w4) OP(off "+40", w5) OP(off "+48", w6) OP(off "+56", w7)

// A row: window p0..p7 += rdx * operand[0..8); p0 leaves after the first
// step (`leave` stores it, or drops it) and its register becomes the top.
#define AUTHLINK_ROW(op, leave, p0, p1, p2, p3, p4, p5, p6, p7) \
  "xorl %k[lo], %k[lo]\n\t" AUTHLINK_STEP(op "+0", p0, p1) leave \
  AUTHLINK_RUN7(op, p1, p2, p3, p4, p5, p6, p7, p0)

// top += memory limb + carry.
#define AUTHLINK_MERGE(off, top) \
  "negq %[c]\n\tadcq " off "(%[ws]), %[" #top "]\n\tsbbq %[c], %[c]\n\t"

// Row B + I of x times the low half of y, into fresh limbs of t. B is the
// byte offset of the row's group of eight, I of the row in it.
#define AUTHLINK_PRODUCT_ROW(B, I, p0, p1, p2, p3, p4, p5, p6, p7) \
  "movq %c[x]+" B "+" I "(%[ws]), %%rdx\n\t"                      \
  AUTHLINK_ROW("%c[y]", AUTHLINK_STORE("%c[t]+" B "+" I, p0), p0, p1, p2, p3, p4, p5, p6, p7)

// Row i of src times an operand half, added 8 limbs up into t: limb i + 8
// leaves, limb i + 16 joins.
#define AUTHLINK_MERGE_ROW(src, op, B, I, p0, p1, p2, p3, p4, p5, p6, p7)                  \
  "movq " src "+" B "+" I "(%[ws]), %%rdx\n\t"                                            \
  AUTHLINK_ROW(op, AUTHLINK_STORE("%c[t]+64+" B "+" I, p0), p0, p1, p2, p3, p4, p5, p6, p7) \
  AUTHLINK_MERGE("%c[t]+128+" B "+" I, p0)

// Reduction rows i and i + 1 (I and J): their multipliers m = t n' mod
// 2^128 (n' = -n^-1) clear limbs i and i + 1, and since they are unique
// both come from the window's two low limbs before row i adds anything,
// so that row i + 1 need not wait for row i. They are kept in t[i] and
// t[i + 1] for the rows over the modulus' high half; limbs i + 8 and i + 9
// join.
#define AUTHLINK_REDUCE_PAIR(B, I, J, p0, p1, p2, p3, p4, p5, p6, p7) \
  "movq %[" #p0 "], %%rdx\n\t"                                      \
  "mulxq %c[ninv](%[ws]), %[lo], %[hi]\n\t"                          \
  "movq %[" #p0 "], %[mh]\n\t"                                       \
  "imulq %c[ninvh](%[ws]), %[mh]\n\t"                                \
  "addq %[hi], %[mh]\n\t"                                            \
  "movq %c[ninv](%[ws]), %[hi]\n\t"                                  \
  "imulq %[" #p1 "], %[hi]\n\t"                                      \
  "addq %[hi], %[mh]\n\t"                                            \
  "movq %[lo], %%rdx\n\t"                                            \
  "movq %[lo], %c[t]+" B "+" I "(%[ws])\n\t"                         \
  "movq %[mh], %c[t]+" B "+" J "(%[ws])\n\t"                         \
  AUTHLINK_ROW("%c[n]", "", p0, p1, p2, p3, p4, p5, p6, p7)          \
  AUTHLINK_MERGE("%c[t]+64+" B "+" I, p0)                            \
  "movq %[mh], %%rdx\n\t"                                            \
  AUTHLINK_ROW("%c[n]", "", p1, p2, p3, p4, p5, p6, p7, p0)          \
  AUTHLINK_MERGE("%c[t]+64+" B "+" J, p1)
#define AUTHLINK_REDUCE_ROWS(B)                                                  \
  AUTHLINK_REDUCE_PAIR(B, "0", "8", w0, w1, w2, w3, w4, w5, w6, w7)              \
  AUTHLINK_REDUCE_PAIR(B, "16", "24", w2, w3, w4, w5, w6, w7, w0, w1)            \
  AUTHLINK_REDUCE_PAIR(B, "32", "40", w4, w5, w6, w7, w0, w1, w2, w3)            \
  AUTHLINK_REDUCE_PAIR(B, "48", "56", w6, w7, w0, w1, w2, w3, w4, w5)

// Eight rows, the window's registers turning once.
#define AUTHLINK_EIGHT_ROWS(ROW, ...)                    \
  ROW(__VA_ARGS__, "0", w0, w1, w2, w3, w4, w5, w6, w7)  \
  ROW(__VA_ARGS__, "8", w1, w2, w3, w4, w5, w6, w7, w0)  \
  ROW(__VA_ARGS__, "16", w2, w3, w4, w5, w6, w7, w0, w1) \
  ROW(__VA_ARGS__, "24", w3, w4, w5, w6, w7, w0, w1, w2) \
  ROW(__VA_ARGS__, "32", w4, w5, w6, w7, w0, w1, w2, w3) \
  ROW(__VA_ARGS__, "40", w5, w6, w7, w0, w1, w2, w3, w4) \
  ROW(__VA_ARGS__, "48", w6, w7, w0, w1, w2, w3, w4, w5) \
  ROW(__VA_ARGS__, "56", w7, w0, w1, w2, w3, w4, w5, w6)

// The cross products x[i] x[j], i < j, of one half of x (at byte XB) into
// t from byte TB: row i is x[i] times x[i+1..8), its window starting at
// limb i + 1, and the limb that leaves is the one no later row reaches.
#define AUTHLINK_TRIANGLE_ROW(XB, TB, i, leave, run) \
  "movq %c[x]+" XB "+" i "(%[ws]), %%rdx\n\t"       \
  "xorl %k[lo], %k[lo]\n\t" run AUTHLINK_STORE("%c[t]+" TB "+8+" i, leave)
#define AUTHLINK_TRIANGLE(XB, TB)                                                           \
  AUTHLINK_WINDOW(AUTHLINK_CLEAR, "")                                                       \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "0", w0,                                                    \
                        AUTHLINK_RUN7("%c[x]+" XB, w0, w1, w2, w3, w4, w5, w6, w7))         \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "8", w1,                                                    \
                        AUTHLINK_RUN6("%c[x]+" XB, w2, w3, w4, w5, w6, w7, w0))             \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "16", w2, AUTHLINK_RUN5("%c[x]+" XB, w4, w5, w6, w7, w0, w1)) \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "24", w3, AUTHLINK_RUN4("%c[x]+" XB, w6, w7, w0, w1, w2))   \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "32", w4, AUTHLINK_RUN3("%c[x]+" XB, w0, w1, w2, w3))       \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "40", w5, AUTHLINK_RUN2("%c[x]+" XB, w2, w3, w4))           \
  AUTHLINK_TRIANGLE_ROW(XB, TB, "48", w6, AUTHLINK_RUN1("%c[x]+" XB, w4, w5))               \
  AUTHLINK_ZERO("%c[t]+" TB, w0) AUTHLINK_STORE("%c[t]+" TB "+64", w7)                      \
  AUTHLINK_STORE("%c[t]+" TB "+72", w0) AUTHLINK_STORE("%c[t]+" TB "+80", w1)               \
  AUTHLINK_STORE("%c[t]+" TB "+88", w2) AUTHLINK_STORE("%c[t]+" TB "+96", w3)               \
  AUTHLINK_STORE("%c[t]+" TB "+104", w4) AUTHLINK_STORE("%c[t]+" TB "+112", w5)             \
  AUTHLINK_ZERO("%c[t]+" TB "+120", w0)

// Limbs 2k and 2k + 1 of 2 t + x[k]^2 2^(128 k), for x[k] at byte off: the
// doubling on the carry flag's chain, the square on the overflow flag's.
#define AUTHLINK_DOUBLE(off, r)                          \
  "movq %c[x]+" off "(%[ws]), %%rdx\n\t"                 \
  "mulxq %%rdx, %[lo], %[hi]\n\t"                        \
  "movq %c[t]+" off "+" off "(%[ws]), %[w0]\n\t"         \
  "movq %c[t]+8+" off "+" off "(%[ws]), %[w1]\n\t"       \
  "adcxq %[w0], %[w0]\n\t"                               \
  "adcxq %[w1], %[w1]\n\t"                               \
  "adoxq %[lo], %[w0]\n\t"                               \
  "adoxq %[hi], %[w1]\n\t"                               \
  "movq %[w0], %c[t]+" off "+" off "(%[ws])\n\t"         \
  "movq %[w1], %c[t]+8+" off "+" off "(%[ws])\n\t"

// x = t - n, then kept or replaced by t, limb by limb at byte off.
#define AUTHLINK_SUBTRACT(off, r)                        \
  "movq %c[t]+128+" off "(%[ws]), %[lo]\n\t"             \
  "sbbq %c[n]+" off "(%[ws]), %[lo]\n\t"                 \
  "movq %[lo], %c[x]+" off "(%[ws])\n\t"
#define AUTHLINK_SELECT(off, r)                          \
  "movq %c[x]+" off "(%[ws]), %[lo]\n\t"                 \
  "cmovcq %c[t]+128+" off "(%[ws]), %[lo]\n\t"           \
  "movq %[lo], %c[x]+" off "(%[ws])\n\t"

#define AUTHLINK_KERNEL(code)                                                                  \
  do {                                                                                         \
    std::uint64_t w0, w1, w2, w3, w4, w5, w6, w7, lo, hi, c, mh;                               \
    __asm__ volatile(code                                                                      \
                     : [w0] "=&r"(w0), [w1] "=&r"(w1), [w2] "=&r"(w2), [w3] "=&r"(w3),         \
                       [w4] "=&r"(w4), [w5] "=&r"(w5), [w6] "=&r"(w6), [w7] "=&r"(w7),         \
                       [lo] "=&r"(lo), [hi] "=&r"(hi), [c] "=&r"(c), [mh] "=&r"(mh)            \
                     : [ws] "r"(w), [x] "i"(offsetof(MulxWorkspace, x)),                       \
                       [y] "i"(offsetof(MulxWorkspace, y)), [n] "i"(offsetof(MulxWorkspace, n)), \
                       [t] "i"(offsetof(MulxWorkspace, t)),                                    \
                       [ninv] "i"(offsetof(MulxWorkspace, n_inverse)),                         \
                       [ninvh] "i"(offsetof(MulxWorkspace, n_inverse_high)),                   \
                       [zero] "i"(offsetof(MulxWorkspace, zero)),                              \
                       [carry] "i"(offsetof(MulxWorkspace, carry))                             \
                     : "rdx", "cc", "memory");                                                 \
  } while (0)

// x = t / 2^1024 mod n for t below n 2^1024. Two blocks of eight rows
// over the modulus' low half (each fixing its multipliers) and eight over
// its high half; the first block's carry out of limb 31 waits in carry.
// Then x = t[16..32) - n unless that borrows with no carry above.
void Reduce(MulxWorkspace* w) {
  AUTHLINK_KERNEL(
      "xorl %k[c], %k[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_LOAD, "%c[t]")
      AUTHLINK_REDUCE_ROWS("0")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_MERGE_ROW, "%c[t]", "%c[n]+64", "0")
      AUTHLINK_WINDOW(AUTHLINK_STORE, "%c[t]+128")
      "negq %[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_CARRY_UP, "%c[t]+192") "sbbq %[c], %[c]\n\t"
      "movq %[c], %c[carry](%[ws])\n\t"
      "xorl %k[c], %k[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_LOAD, "%c[t]+64")
      AUTHLINK_REDUCE_ROWS("64")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_MERGE_ROW, "%c[t]", "%c[n]+64", "64")
      AUTHLINK_WINDOW(AUTHLINK_STORE, "%c[t]+192")
      "orq %c[carry](%[ws]), %[c]\n\t"
      "clc\n\t" AUTHLINK_WINDOW(AUTHLINK_SUBTRACT, "0") AUTHLINK_WINDOW(AUTHLINK_SUBTRACT, "64")
      // Borrow out of c (0 or all ones) only when it is 0 and t < n.
      "sbbq $0, %[c]\n\t"
      AUTHLINK_WINDOW(AUTHLINK_SELECT, "0") AUTHLINK_WINDOW(AUTHLINK_SELECT, "64"));
}

}  // namespace

void MontgomeryMultiplyMulx(MulxWorkspace* w) {
  w->zero = 0;
  // x times y's low half into t[0..24), then its high half added 8 up.
  AUTHLINK_KERNEL(
      AUTHLINK_WINDOW(AUTHLINK_CLEAR, "")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_PRODUCT_ROW, "0") AUTHLINK_EIGHT_ROWS(AUTHLINK_PRODUCT_ROW, "64")
      AUTHLINK_WINDOW(AUTHLINK_STORE, "%c[t]+128") AUTHLINK_WINDOW(AUTHLINK_ZERO, "%c[t]+192")
      "xorl %k[c], %k[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_LOAD, "%c[t]+64")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_MERGE_ROW, "%c[x]", "%c[y]+64", "0")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_MERGE_ROW, "%c[x]", "%c[y]+64", "64")
      AUTHLINK_WINDOW(AUTHLINK_STORE, "%c[t]+192"));
  Reduce(w);
}

void MontgomerySquareMulx(MulxWorkspace* w) {
  w->zero = 0;
  // With x = h 2^512 + l: the cross products of l and of h side by side,
  // then l h added 8 limbs up, then all doubled with the squares added.
  AUTHLINK_KERNEL(
      AUTHLINK_TRIANGLE("0", "0") AUTHLINK_TRIANGLE("64", "128")
      "xorl %k[c], %k[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_LOAD, "%c[t]+64")
      AUTHLINK_EIGHT_ROWS(AUTHLINK_MERGE_ROW, "%c[x]", "%c[x]+64", "0")
      AUTHLINK_WINDOW(AUTHLINK_STORE, "%c[t]+128")
      "negq %[c]\n\t" AUTHLINK_WINDOW(AUTHLINK_CARRY_UP, "%c[t]+192")
      "xorl %k[lo], %k[lo]\n\t" AUTHLINK_WINDOW(AUTHLINK_DOUBLE, "0")
      AUTHLINK_WINDOW(AUTHLINK_DOUBLE, "64"));
  Reduce(w);
}

}  // namespace authlink

#endif
