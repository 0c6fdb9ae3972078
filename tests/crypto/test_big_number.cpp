// The arithmetic module against OpenSSL's BIGNUM on random operands, with
// the digit-level edge cases of the division.
#include "authlink/crypto/big_number.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "authlink/crypto/montgomery.h"
#include "tests/crypto/openssl_bn.h"

namespace authlink {
namespace {

using Bytes = std::vector<unsigned char>;

using authlink_test::Bn;
using authlink_test::EqualsBn;
using authlink_test::ToBn;

// Random number of `digits` digits whose top digit is drawn from a few
// shapes: any, all ones (the estimate's special case), a single low bit.
void RandomNumber(std::mt19937& rng, Digit* a, int capacity, int digits) {
  // Clears the whole capacity, not just the digits in use, because callers also pass the array at
  // full size, where leftover high digits would change the value. With digits 0 the number is
  // simply zero.
  AssignZero(a, capacity);
  for (int i = 0; i < digits; ++i) a[i] = rng();
  if (digits > 0) {
    // Each shape leaves the top digit nonzero, so the number has exactly the asked count of
    // significant digits. The default keeps the random digit and replaces only a zero, by 7.
    switch (rng() % 4) {
      case 0: a[digits - 1] = 0xffffffffu; break;
      case 1: a[digits - 1] = 1; break;
      case 2: a[digits - 1] |= 0x80000000u; break;
      default: if (a[digits - 1] == 0) a[digits - 1] = 7; break;
    }
  }
}

// b^e mod n (digits digits for n and b, e_digits for e, n odd) by the two
// routes the RSA operation takes, the Montgomery form prepared as a key is
// and the division, each against OpenSSL's BN_mod_exp.
void ExpectModExpEqualsOpenSsl(const Digit* n, int digits, const Digit* b, const Digit* e,
                               int e_digits, BN_CTX* ctx) {
  Digit a[kNumberDigits], by_division[kNumberDigits];
  MontgomeryContext context;
  ASSERT_TRUE(PrepareMontgomery(&context, n, digits, DetectKernel()));
  MontgomeryModExp(a, b, digits, e, e_digits, context);
  ModExpByDivision(by_division, b, e, e_digits, n, digits);
  Bn bn, bb, be, expected;
  ToBn(n, digits, &bn);
  ToBn(b, digits, &bb);
  ToBn(e, e_digits, &be);
  ASSERT_EQ(BN_mod_exp(expected.p, bb.p, be.p, bn.p, ctx), 1);
  EXPECT_TRUE(EqualsBn(a, digits, expected.p)) << "Montgomery";
  EXPECT_TRUE(EqualsBn(by_division, digits, expected.p)) << "division";
}

TEST(BigNumber, DivisionEqualsOpenSsl) {
  std::mt19937 rng(33);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 3000; ++round) {
    // The divisor has at least one digit and so is never zero. The dividend may have none, or
    // fewer than the divisor; then the quotient is 0 and the remainder is the dividend itself.
    const int d_digits = 1 + static_cast<int>(rng() % kNumberDigits);
    const int c_digits = static_cast<int>(rng() % (kWideDigits + 1));
    Digit c[kWideDigits], d[kNumberDigits], q[kWideDigits], r[kNumberDigits];
    RandomNumber(rng, c, kWideDigits, c_digits);
    RandomNumber(rng, d, kNumberDigits, d_digits);
    // Both operands go in at full capacity, so the division must cope with leading zero digits in
    // the divisor.
    DivideNumbers(q, r, c, kWideDigits, d, kNumberDigits);

    Bn bc, bd, eq, er;
    ToBn(c, kWideDigits, &bc);
    ToBn(d, kNumberDigits, &bd);
    ASSERT_EQ(BN_div(eq.p, er.p, bc.p, bd.p, ctx), 1);
    ASSERT_TRUE(EqualsBn(q, kWideDigits, eq.p)) << "round " << round;
    ASSERT_TRUE(EqualsBn(r, kNumberDigits, er.p)) << "round " << round;
  }
  BN_CTX_free(ctx);
}

TEST(BigNumber, ModExpEqualsOpenSsl) {
  std::mt19937 rng(65537);
  BN_CTX* ctx = BN_CTX_new();
  for (int round = 0; round < 60; ++round) {
    const int n_digits = 1 + static_cast<int>(rng() % (kNumberDigits - 1));
    Digit n[kNumberDigits], b[kNumberDigits], e[kNumberDigits];
    RandomNumber(rng, n, kNumberDigits, n_digits);
    // Makes the modulus odd, and thereby nonzero. A one-digit modulus can still come out as 1,
    // where the right result is 0.
    n[0] |= 1;
    RandomNumber(rng, b, kNumberDigits, n_digits);
    // Reduces the base below the modulus in place, with source and destination the same array.
    ModNumber(b, b, n_digits, n, n_digits);
    // Every third round uses 65537, the usual RSA public exponent, as a one-digit number; the
    // others draw one to four digits, up to 128 bits.
    const int e_digits = round % 3 == 0 ? 1 : 1 + static_cast<int>(rng() % 4);
    RandomNumber(rng, e, kNumberDigits, e_digits);
    if (round % 3 == 0) e[0] = 65537;
    SCOPED_TRACE(testing::Message() << "round " << round);
    ExpectModExpEqualsOpenSsl(n, n_digits, b, e, e_digits, ctx);
  }
  BN_CTX_free(ctx);
}

TEST(BigNumber, ModExpWithExtremeModulusTops) {
  // Tops of all ones (no room for "top + 1" in a digit or a limb), a lone
  // top bit, and a single digit: the estimate's special cases.
  std::mt19937 rng(1024);
  BN_CTX* ctx = BN_CTX_new();
  struct Shape {
    int digits;
    int ones_on_top;
    bool lone_top_bit;
  };
  for (const Shape& shape : {Shape{32, 4, false}, Shape{32, 2, false}, Shape{31, 3, false},
                             Shape{32, 0, true}, Shape{17, 1, false}, Shape{1, 1, false},
                             Shape{2, 2, false}}) {
    Digit n[kNumberDigits], b[kNumberDigits], e[kNumberDigits];
    RandomNumber(rng, n, kNumberDigits, shape.digits);
    // Fills downwards from the top digit, so ones_on_top must not exceed digits. With 2 and 2 the
    // whole modulus is ones, 2^64 - 1.
    for (int i = 0; i < shape.ones_on_top; ++i) n[shape.digits - 1 - i] = 0xffffffffu;
    if (shape.lone_top_bit) {
      // Overwrites the random digits. With 32 digits and the low bit set below, the modulus
      // becomes 2^1023 + 1.
      for (int i = 0; i < shape.digits; ++i) n[i] = 0;
      n[shape.digits - 1] = 0x80000000u;
    }
    n[0] |= 1;
    RandomNumber(rng, b, kNumberDigits, shape.digits);
    ModNumber(b, b, shape.digits, n, shape.digits);
    // The exponent is e[1] * 2^32 + 65537, passed as two digits.
    AssignZero(e, kNumberDigits);
    e[0] = 65537;
    e[1] = rng();
    SCOPED_TRACE(testing::Message() << shape.digits << " digits, " << shape.ones_on_top);
    ExpectModExpEqualsOpenSsl(n, shape.digits, b, e, 2, ctx);
  }
  BN_CTX_free(ctx);
}

TEST(BigNumber, DigitOperations) {
  EXPECT_EQ(DigitBitLength(0), 0u);
  EXPECT_EQ(DigitBitLength(1), 1u);
  EXPECT_EQ(DigitBitLength(0x80000000u), 32u);
  EXPECT_EQ(MultiplyDigits(0xffffffffu, 0xffffffffu), 0xfffffffe00000001ull);
  // Divides the two-digit value 0x7fffffffffffffff, high digit first, by 2^31. The high digit is
  // just below the divisor, so the quotient is the largest that fits one digit.
  EXPECT_EQ(DivideDigits(0x7fffffffu, 0xffffffffu, 0x80000000u), 0xffffffffu);

  // Digits are stored least significant first. Shifting left by 4 moves the 8 from the top of a[0]
  // into b[1], giving 0x18, and returns the 0xf pushed out of a[2]. Shifting right by 1 returns
  // the lost low bit at the top of a digit.
  Digit a[3] = {0x80000001u, 0x00000001u, 0xf0000000u}, b[3];
  EXPECT_EQ(ShiftLeftNumber(b, a, 4, 3), 0xfu);
  EXPECT_EQ(b[0], 0x00000010u);
  EXPECT_EQ(b[1], 0x00000018u);
  EXPECT_EQ(ShiftRightNumber(b, a, 1, 3), 0x80000000u);
  EXPECT_EQ(b[0], 0xc0000000u);
  Digit same[3] = {1, 2, 3};
  EXPECT_EQ(ShiftLeftNumber(same, same, 32, 3), 0u);  // 32 or more: nothing
  EXPECT_EQ(same[0], 1u);
  EXPECT_EQ(same[2], 3u);

  // x is 2^32 and y is 1. x - y borrows across the digit and returns 0; y - x goes below zero and
  // returns a borrow of 1.
  Digit x[2] = {0, 1}, y[2] = {1, 0}, z[2];
  EXPECT_EQ(SubtractNumbers(z, x, y, 2), 0u);
  EXPECT_EQ(z[0], 0xffffffffu);
  EXPECT_EQ(SubtractNumbers(z, y, x, 2), 1u);
  EXPECT_EQ(CompareNumbers(x, y, 2), 1);
  EXPECT_EQ(CompareNumbers(y, x, 2), -1);
  EXPECT_EQ(CompareNumbers(x, x, 2), 0);
  EXPECT_EQ(SignificantDigits(y, 2), 1);

  // Decode / encode: short and long byte strings.
  const unsigned char bytes[5] = {0x01, 0x02, 0x03, 0x04, 0x05};
  // Bytes are read most significant first, so the last four fill d[0] and the odd one lands in
  // d[1]. Encoding into seven bytes pads the front with two zeros.
  Digit d[2];
  DecodeNumber(d, 2, bytes, 5);
  EXPECT_EQ(d[0], 0x02030405u);
  EXPECT_EQ(d[1], 0x01u);
  unsigned char out[7];
  EncodeNumber(out, 7, d, 2);
  EXPECT_EQ(Bytes(out, out + 7), (Bytes{0, 0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace authlink
