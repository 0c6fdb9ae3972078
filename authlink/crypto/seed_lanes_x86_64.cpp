// The side-by-side SEED rounds for x86-64, allocated by hand. A lane keeps
// its right half (two words) in general registers and parks its left half
// in SSE registers, which a round only reads at its end; G's scratch is
// shared, since the processor overlaps the lanes by itself. Two and four
// lanes go as interleaved pairs, three one after another (the faster
// orders measured). Nothing is stored but the results.
#include "authlink/crypto/seed_lanes.h"

#if AUTHLINK_X86_64_KERNELS

#include <cstddef>

namespace authlink {
namespace {

typedef std::uint32_t Park __attribute__((vector_size(16)));

static_assert(offsetof(SeedLanes, blocks) == 128, "the kernels address the blocks at 128");

// G of x into out, with the four tables one after another from ss; x (a
// register with a high-byte name, a to d) is destroyed, i (esi or edi,
// which a high-byte operand allows) is scratch.
#define AUTHLINK_SEED_G(x, i, out)                       \
  "movzbl %b[" #x "], %k[" #i "]\n\t"                    \
  "movl (%[ss],%q[" #i "],4), %k[" #out "]\n\t"          \
  "movzbl %h[" #x "], %k[" #i "]\n\t"                    \
  "xorl 1024(%[ss],%q[" #i "],4), %k[" #out "]\n\t"      \
  "shrl $16, %k[" #x "]\n\t"                             \
  "movzbl %b[" #x "], %k[" #i "]\n\t"                    \
  "xorl 2048(%[ss],%q[" #i "],4), %k[" #out "]\n\t"      \
  "movzbl %h[" #x "], %k[" #i "]\n\t"                    \
  "xorl 3072(%[ss],%q[" #i "],4), %k[" #out "]\n\t"

// A round's start: the right half (u0, u1) is parked in s0, s1, where it
// becomes the next left half; u0 = t0 = R0 ^ k0 and x = t0 ^ R1 ^ k1.
#define AUTHLINK_SEED_START(k, u0, u1, s0, s1, x)        \
  "movd %k[" #u0 "], %[" #s0 "]\n\t"                     \
  "movd %k[" #u1 "], %[" #s1 "]\n\t"                     \
  "xorl " k "(%[w]), %k[" #u0 "]\n\t"                    \
  "xorl " k "+4(%[w]), %k[" #u1 "]\n\t"                  \
  "xorl %k[" #u0 "], %k[" #u1 "]\n\t"                    \
  "movl %k[" #u1 "], %k[" #x "]\n\t"
#define AUTHLINK_SEED_SUM(u0, u1, x) "leal (%q[" #u0 "],%q[" #u1 "]), %k[" #x "]\n\t"
// A round's end: t0 += t1, and the new right half is the parked left half
// (p0, p1) xor (t0, t1).
#define AUTHLINK_SEED_END(u0, u1, p0, p1, x)             \
  "addl %k[" #u1 "], %k[" #u0 "]\n\t"                    \
  "movd %[" #p0 "], %k[" #x "]\n\t"                      \
  "xorl %k[" #x "], %k[" #u0 "]\n\t"                     \
  "movd %[" #p1 "], %k[" #x "]\n\t"                      \
  "xorl %k[" #x "], %k[" #u1 "]\n\t"

// One round of one lane (l), its left half in p, parking into s.
#define AUTHLINK_SEED_LANE(k, l, p, s)                                                  \
  AUTHLINK_SEED_START(k, l##0, l##1, s##l##0, s##l##1, x)                               \
  AUTHLINK_SEED_G(x, i, l##1) AUTHLINK_SEED_SUM(l##0, l##1, x)                          \
  AUTHLINK_SEED_G(x, i, l##0) AUTHLINK_SEED_SUM(l##0, l##1, x)                          \
  AUTHLINK_SEED_G(x, i, l##1) AUTHLINK_SEED_END(l##0, l##1, p##l##0, p##l##1, x)
// One round of two lanes (l with x and i, m with y and j), interleaved.
#define AUTHLINK_SEED_PAIR(k, l, m, p, s)                                               \
  AUTHLINK_SEED_START(k, l##0, l##1, s##l##0, s##l##1, x)                               \
  AUTHLINK_SEED_START(k, m##0, m##1, s##m##0, s##m##1, y)                               \
  AUTHLINK_SEED_G(x, i, l##1) AUTHLINK_SEED_G(y, j, m##1)                               \
  AUTHLINK_SEED_SUM(l##0, l##1, x) AUTHLINK_SEED_SUM(m##0, m##1, y)                     \
  AUTHLINK_SEED_G(x, i, l##0) AUTHLINK_SEED_G(y, j, m##0)                               \
  AUTHLINK_SEED_SUM(l##0, l##1, x) AUTHLINK_SEED_SUM(m##0, m##1, y)                     \
  AUTHLINK_SEED_G(x, i, l##1) AUTHLINK_SEED_G(y, j, m##1)                               \
  AUTHLINK_SEED_END(l##0, l##1, p##l##0, p##l##1, x)                                    \
  AUTHLINK_SEED_END(m##0, m##1, p##m##0, p##m##1, y)

#define AUTHLINK_SEED_ROUND2(k, p, s) AUTHLINK_SEED_PAIR(k, a, b, p, s)
#define AUTHLINK_SEED_ROUND3(k, p, s) \
  AUTHLINK_SEED_LANE(k, a, p, s) AUTHLINK_SEED_LANE(k, b, p, s) AUTHLINK_SEED_LANE(k, c, p, s)
#define AUTHLINK_SEED_ROUND4(k, p, s) AUTHLINK_SEED_PAIR(k, a, b, p, s) AUTHLINK_SEED_PAIR(k, c, d, p, s)

// The sixteen rounds, unrolled; the left and right halves trade the SSE
// registers p and s every round.
#define AUTHLINK_SEED_SIXTEEN(ROUND)                                                    \
  ROUND("0", p, s) ROUND("8", s, p) ROUND("16", p, s) ROUND("24", s, p)                 \
  ROUND("32", p, s) ROUND("40", s, p) ROUND("48", p, s) ROUND("56", s, p)               \
  ROUND("64", p, s) ROUND("72", s, p) ROUND("80", p, s) ROUND("88", s, p)               \
  ROUND("96", p, s) ROUND("104", s, p) ROUND("112", p, s) ROUND("120", s, p)

// Block l at byte off of the blocks: words 0, 1 the left half, 2, 3 the
// right; the output is right half then left half.
#define AUTHLINK_SEED_LOAD(off, l)                                                      \
  "movl 128+" off "+8(%[w]), %k[" #l "0]\n\tmovl 128+" off "+12(%[w]), %k[" #l "1]\n\t" \
  "movd 128+" off "(%[w]), %[p" #l "0]\n\tmovd 128+" off "+4(%[w]), %[p" #l "1]\n\t"
#define AUTHLINK_SEED_STORE(off, l)                                                     \
  "movl %k[" #l "0], 128+" off "(%[w])\n\tmovl %k[" #l "1], 128+" off "+4(%[w])\n\t"    \
  "movd %[p" #l "0], 128+" off "+8(%[w])\n\tmovd %[p" #l "1], 128+" off "+12(%[w])\n\t"

#define AUTHLINK_SEED_VARS(l) \
  std::uint32_t l##0, l##1;   \
  Park p##l##0, p##l##1, s##l##0, s##l##1
#define AUTHLINK_SEED_REGS(l)                                                           \
  [l##0] "=&r"(l##0), [l##1] "=&r"(l##1), [p##l##0] "=&x"(p##l##0),                     \
      [p##l##1] "=&x"(p##l##1), [s##l##0] "=&x"(s##l##0), [s##l##1] "=&x"(s##l##1)
#define AUTHLINK_SEED_INPUTS : [ss] "r"(kSeedSs), [w] "r"(lanes) : "cc", "memory"

}  // namespace

template <>
void RunX86SeedLanes<2>(SeedLanes* lanes) {
  AUTHLINK_SEED_VARS(a);
  AUTHLINK_SEED_VARS(b);
  std::uint32_t x, y, i, j;
  __asm__ volatile(AUTHLINK_SEED_LOAD("0", a) AUTHLINK_SEED_LOAD("16", b)
                   AUTHLINK_SEED_SIXTEEN(AUTHLINK_SEED_ROUND2)
                   AUTHLINK_SEED_STORE("0", a) AUTHLINK_SEED_STORE("16", b)
                   : AUTHLINK_SEED_REGS(a), AUTHLINK_SEED_REGS(b),
                     [x] "=&Q"(x), [y] "=&Q"(y), [i] "=&S"(i), [j] "=&D"(j)
                   AUTHLINK_SEED_INPUTS);
}

template <>
void RunX86SeedLanes<3>(SeedLanes* lanes) {
  AUTHLINK_SEED_VARS(a);
  AUTHLINK_SEED_VARS(b);
  AUTHLINK_SEED_VARS(c);
  std::uint32_t x, i;
  __asm__ volatile(AUTHLINK_SEED_LOAD("0", a) AUTHLINK_SEED_LOAD("16", b) AUTHLINK_SEED_LOAD("32", c)
                   AUTHLINK_SEED_SIXTEEN(AUTHLINK_SEED_ROUND3)
                   AUTHLINK_SEED_STORE("0", a) AUTHLINK_SEED_STORE("16", b) AUTHLINK_SEED_STORE("32", c)
                   : AUTHLINK_SEED_REGS(a), AUTHLINK_SEED_REGS(b), AUTHLINK_SEED_REGS(c),
                     [x] "=&Q"(x), [i] "=&S"(i)
                   AUTHLINK_SEED_INPUTS);
}

template <>
void RunX86SeedLanes<4>(SeedLanes* lanes) {
  AUTHLINK_SEED_VARS(a);
  AUTHLINK_SEED_VARS(b);
  AUTHLINK_SEED_VARS(c);
  AUTHLINK_SEED_VARS(d);
  std::uint32_t x, y, i, j;
  __asm__ volatile(AUTHLINK_SEED_LOAD("0", a) AUTHLINK_SEED_LOAD("16", b)
                   AUTHLINK_SEED_LOAD("32", c) AUTHLINK_SEED_LOAD("48", d)
                   AUTHLINK_SEED_SIXTEEN(AUTHLINK_SEED_ROUND4)
                   AUTHLINK_SEED_STORE("0", a) AUTHLINK_SEED_STORE("16", b)
                   AUTHLINK_SEED_STORE("32", c) AUTHLINK_SEED_STORE("48", d)
                   : AUTHLINK_SEED_REGS(a), AUTHLINK_SEED_REGS(b), AUTHLINK_SEED_REGS(c),
                     AUTHLINK_SEED_REGS(d), [x] "=&Q"(x), [y] "=&Q"(y), [i] "=&S"(i), [j] "=&D"(j)
                   AUTHLINK_SEED_INPUTS);
}

}  // namespace authlink

#endif
