// The row operations of Montgomery multiplication, written once for any
// machine word: 32-bit digits (every target) and 64-bit limbs where the
// compiler has a 128-bit product. Numbers are arrays of words, least
// significant first, with an explicit count.
#ifndef AUTHLINK_CRYPTO_LIMB_KERNELS_H
#define AUTHLINK_CRYPTO_LIMB_KERNELS_H

#include <cstdint>

namespace authlink {

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 UInt128;
#endif

template <typename Word>
struct DoubleWordOf;
template <>
struct DoubleWordOf<std::uint32_t> {
  using Type = std::uint64_t;
};
#if defined(__SIZEOF_INT128__)
template <>
struct DoubleWordOf<std::uint64_t> {
  using Type = UInt128;
};
#endif

template <typename Word>
constexpr int kWordBits = 8 * static_cast<int>(sizeof(Word));

// p[0..count) += x * y[0..count); returns the carry word.
template <typename Word>
inline Word AddMultipleRow(Word* p, Word x, const Word* y, int count) {
  using Wide = typename DoubleWordOf<Word>::Type;
  Word carry = 0;
  for (int j = 0; j < count; ++j) {
    // At most (2^w - 1)^2 + 2 (2^w - 1) = 2^2w - 1: never overflows.
    const Wide t = static_cast<Wide>(x) * y[j] + p[j] + carry;
    p[j] = static_cast<Word>(t);
    carry = static_cast<Word>(t >> kWordBits<Word>);
  }
  return carry;
}

// p[0..2 count) = x * y.
template <typename Word>
void MultiplyRows(Word* p, const Word* x, const Word* y, int count) {
  for (int i = 0; i < count; ++i) p[i] = 0;
  for (int i = 0; i < count; ++i) p[i + count] = AddMultipleRow(&p[i], x[i], y, count);
}

// p[0..2 count) = the cross products x[i] x[j], i < j, once each.
template <typename Word>
void CrossProductRows(Word* p, const Word* x, int count) {
  for (int i = 0; i < 2 * count; ++i) p[i] = 0;
  for (int i = 0; i + 1 < count; ++i) {
    p[i + count] = AddMultipleRow(&p[2 * i + 1], x[i], &x[i + 1], count - i - 1);
  }
}

// p[0..2 count) = 2 p + the squares x[i]^2 at words 2i: the cross products
// made into the square of x.
template <typename Word>
void DoubleAndAddSquares(Word* p, const Word* x, int count) {
  using Wide = typename DoubleWordOf<Word>::Type;
  constexpr int kBits = kWordBits<Word>;
  Word top = 0;
  Word carry = 0;
  for (int i = 0; i < count; ++i) {
    const Word v0 = p[2 * i], v1 = p[2 * i + 1];
    const Word d0 = static_cast<Word>(v0 << 1) | top;
    const Word d1 = static_cast<Word>(v1 << 1) | (v0 >> (kBits - 1));
    top = v1 >> (kBits - 1);
    const Wide square = static_cast<Wide>(x[i]) * x[i];
    Wide t = static_cast<Wide>(d0) + static_cast<Word>(square) + carry;
    p[2 * i] = static_cast<Word>(t);
    t = static_cast<Wide>(d1) + static_cast<Word>(square >> kBits) + (t >> kBits);
    p[2 * i + 1] = static_cast<Word>(t);
    carry = static_cast<Word>(t >> kBits);
  }
}

// p[0..2 count) = x * x.
template <typename Word>
void SquareRows(Word* p, const Word* x, int count) {
  CrossProductRows(p, x, count);
  DoubleAndAddSquares(p, x, count);
}

// r = t - n when t + extra * 2^(w count) is at least n, else t; for a value
// below 2n, which leaves r below n. Without a branch on the value.
template <typename Word>
void SubtractModulusIfAbove(Word* r, const Word* t, Word extra, const Word* n, int count) {
  Word borrow = 0;
  for (int j = 0; j < count; ++j) {
    const Word x = t[j], y = n[j];
    const Word d = x - y;
    r[j] = d - borrow;
    borrow = static_cast<Word>(x < y) | static_cast<Word>(d < borrow);
  }
  // Keep the difference when there was no borrow or the extra word pays it.
  const Word keep = static_cast<Word>(0) - (extra | (borrow ^ 1));
  for (int j = 0; j < count; ++j) r[j] = (r[j] & keep) | (t[j] & ~keep);
}

// Montgomery reduction: r = p / 2^(w count) mod n for p (2 count words,
// overwritten) below n 2^(w count); n odd, n_inverse = -n^-1 mod 2^w.
// r may not overlap p.
template <typename Word>
void ReduceRows(Word* r, Word* p, const Word* n, Word n_inverse, int count) {
  Word extra = 0;  // the carry out of p[i + count], owed to p[i + count + 1]
  for (int i = 0; i < count; ++i) {
    const Word m = static_cast<Word>(p[i] * n_inverse);
    const Word carry = AddMultipleRow(&p[i], m, n, count);
    const Word sum = p[i + count] + carry;
    const Word total = sum + extra;
    extra = static_cast<Word>(sum < carry) | static_cast<Word>(total < sum);
    p[i + count] = total;
  }
  SubtractModulusIfAbove(r, &p[count], extra, n, count);
}

// t = x y / R mod n for x, y < n (squaring when x is y) under the modulus
// record m (a MontgomeryForm: n, n_inverse = -n^-1 mod 2^w, and R =
// 2^(w m.words)); product is 2 m.words words of scratch, and t may alias x
// or y. Over 16 64-bit words, the portable twin of the MULX kernels.
// Always inlined, so that the caller's code stays as it was.
template <typename Word, typename Modulus>
inline __attribute__((always_inline)) void MontgomeryRows(Word* t, const Word* x, const Word* y,
                                                          const Modulus& m, Word* product) {
  if (x == y) {
    SquareRows(product, x, m.words);
  } else {
    MultiplyRows(product, x, y, m.words);
  }
  ReduceRows(t, product, m.n, m.n_inverse, m.words);
}

}  // namespace authlink

#endif
