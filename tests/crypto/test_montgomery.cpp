// Montgomery exponentiation against OpenSSL's BN_mod_exp, through every
// kernel this machine runs (the 32-bit word form on targets without a
// 128-bit product), on moduli whose sizes cross the kernels' padding steps
// and whose top words take the awkward shapes.
#include "authlink/crypto/montgomery.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <random>
#include <vector>

#include "tests/crypto/openssl_bn.h"

namespace authlink {
namespace {

using authlink_test::Bn;
using authlink_test::EqualsBn;
using authlink_test::ToBn;

enum class Top { kRandom, kAllOnes, kLoneBit, kSmall };

struct Case {
  const char* name;
  int digits;
  Top top;
};

// Sizes: one digit; just below and above the 8- and 16-limb steps; the
// deployment size; and the 33 digits past the unrolled kernels.
const Case kCases[] = {
    {"OneDigit", 1, Top::kRandom},      {"FifteenDigits", 15, Top::kAllOnes},
    {"SixteenDigits", 16, Top::kLoneBit}, {"SeventeenDigits", 17, Top::kSmall},
    {"TwentyFour", 24, Top::kRandom},   {"ThirtyOne", 31, Top::kSmall},
    {"ThirtyTwoOnes", 32, Top::kAllOnes}, {"ThirtyTwoLoneBit", 32, Top::kLoneBit},
    {"ThirtyTwo", 32, Top::kRandom},    {"ThirtyThree", 33, Top::kRandom},
};

class MontgomeryPower : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    AssignZero(n_, kNumberDigits);
    for (int i = 0; i < c.digits; ++i) n_[i] = Next();
    Digit& top = n_[c.digits - 1];
    switch (c.top) {
      case Top::kAllOnes:
        top = 0xffffffffu;
        if (c.digits > 1) n_[c.digits - 2] = 0xffffffffu;
        break;
      case Top::kLoneBit:
        for (int i = 1; i < c.digits; ++i) n_[i] = 0;
        top = 0x80000000u;
        break;
      case Top::kSmall: top = 1; break;
      case Top::kRandom: top |= 1; break;
    }
    n_[0] |= 1;
    digits_ = c.digits;
  }

  // b^e mod n by every route must equal OpenSSL's.
  void Check(const Digit* b, const Digit* e, int e_digits) {
    Bn bn, bb, be, expected;
    ToBn(n_, digits_, &bn);
    ToBn(b, digits_, &bb);
    ToBn(e, e_digits, &be);
    BN_CTX* ctx = BN_CTX_new();
    ASSERT_EQ(BN_mod_exp(expected.p, bb.p, be.p, bn.p, ctx), 1);
    BN_CTX_free(ctx);

    std::vector<int> kernels = {kKernelPortable};
    if (DetectKernel() != kKernelPortable) kernels.push_back(DetectKernel());
    for (int kernel : kernels) {
      MontgomeryContext context;
      ASSERT_TRUE(PrepareMontgomery(&context, n_, digits_, kernel));
      Digit a[kNumberDigits];
      MontgomeryModExp(a, b, digits_, e, e_digits, context);
      EXPECT_TRUE(EqualsBn(a, digits_, expected.p)) << "kernel " << kernel;
    }
  }

  void RandomBelowModulus(Digit* b) {
    for (int i = 0; i < kNumberDigits; ++i) b[i] = i < digits_ ? Next() : 0;
    ModNumber(b, b, digits_, n_, digits_);
  }

  Digit Next() { return static_cast<Digit>(rng_()); }

  std::mt19937 rng_{4096};
  Digit n_[kNumberDigits];
  int digits_ = 0;
};

TEST_P(MontgomeryPower, ExponentsOfEveryShape) {
  struct Exponent {
    const char* name;
    std::vector<Digit> digits;
  };
  std::vector<Exponent> exponents = {
      {"zero", {0}},          {"one", {1}},           {"two", {2}},
      {"three", {3}},         {"65537", {65537}},     {"even", {0x10000}},
      {"random odd", {Next() | 1, Next(), Next()}},   {"random even", {Next() & ~1u, Next()}},
      {"all ones", {0xffffffffu, 0xffffffffu}},
  };
  Digit b[kNumberDigits];
  RandomBelowModulus(b);
  for (const Exponent& e : exponents) {
    SCOPED_TRACE(e.name);
    Check(b, e.digits.data(), static_cast<int>(e.digits.size()));
  }
}

TEST_P(MontgomeryPower, BasesAtTheEnds) {
  const Digit e[1] = {65537};
  Digit b[kNumberDigits] = {};
  Check(b, e, 1);  // 0
  b[0] = 1;
  Check(b, e, 1);  // 1
  AssignNumber(b, n_, kNumberDigits);
  b[0] -= 1;  // n - 1: n is odd, so no borrow
  Check(b, e, 1);
  const Digit three[1] = {3};
  Check(b, three, 1);
}

INSTANTIATE_TEST_SUITE_P(Moduli, MontgomeryPower, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(MontgomeryPrepare, RefusesEvenAndZeroModuliAndTakesOne) {
  MontgomeryContext context;
  Digit n[kNumberDigits] = {};
  EXPECT_FALSE(PrepareMontgomery(&context, n, kNumberDigits, kKernelPortable));
  EXPECT_EQ(context.words, 0);
  n[0] = 0x1000;
  n[5] = 7;
  EXPECT_FALSE(PrepareMontgomery(&context, n, kNumberDigits, DetectKernel()));
  EXPECT_EQ(context.words, 0);
  // n = 1: everything is 0 modulo 1, 0^0 included.
  AssignZero(n, kNumberDigits);
  n[0] = 1;
  for (int kernel : {kKernelPortable, DetectKernel()}) {
    ASSERT_TRUE(PrepareMontgomery(&context, n, 1, kernel));
    const Digit b[1] = {0};
    for (Digit exponent : {0u, 1u, 65537u}) {
      Digit a[1] = {0xdead};
      MontgomeryModExp(a, b, 1, &exponent, 1, context);
      EXPECT_EQ(a[0], 0u) << exponent;
    }
  }
}

TEST(ModExpByDivision, EvenModuliEqualOpenSsl) {
  std::mt19937 rng(2);
  BN_CTX* ctx = BN_CTX_new();
  for (int digits : {1, 2, 17, 32}) {
    Digit n[kNumberDigits] = {}, b[kNumberDigits] = {}, a[kNumberDigits];
    for (int i = 0; i < digits; ++i) {
      n[i] = static_cast<Digit>(rng());
      b[i] = static_cast<Digit>(rng());
    }
    n[0] &= ~1u;
    n[digits - 1] |= 0x100;
    ModNumber(b, b, digits, n, digits);
    const Digit e[2] = {65537, 5};
    ModExpByDivision(a, b, e, 2, n, digits);
    Bn bn, bb, be, expected;
    ToBn(n, digits, &bn);
    ToBn(b, digits, &bb);
    ToBn(e, 2, &be);
    ASSERT_EQ(BN_mod_exp(expected.p, bb.p, be.p, bn.p, ctx), 1);
    EXPECT_TRUE(EqualsBn(a, digits, expected.p)) << digits;
  }
  BN_CTX_free(ctx);
}

}  // namespace
}  // namespace authlink
