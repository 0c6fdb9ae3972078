// Table rows for the reversal builder tests and the one check they all get:
// each builder entry runs on an output buffer of kUntouched bytes, so that a
// byte written past the reversal shows as well as a wrong one.
#ifndef TESTS_REVERSAL_REVERSAL_CASES_H
#define TESTS_REVERSAL_REVERSAL_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "authlink/reversal/kind1_reversal.h"
#include "authlink/reversal/kind2_kind3_reversal.h"
#include "tests/reversal/reversal_buffers.h"

namespace authlink_test {

// The builder entry a case goes through: kind 1 on a server port, or kind 2
// or 3 (which take no port).
struct Entry {
  int kind;
  int port;
};

constexpr Entry kEvenPortKind1{1, 8000};
constexpr Entry kOddPortKind1{1, 8001};
constexpr Entry kKind2{2, 0};
constexpr Entry kKind3{3, 0};

struct Built {
  int length;
  Buffer out;
};

inline Built Build(Entry entry, const std::string& request, const std::string& reply) {
  const Buffer request_buffer = MakeBuffer(request);
  const Buffer reply_buffer = MakeBuffer(reply);
  Built built{0, UntouchedBuffer()};
  unsigned char* out = built.out.data();
  if (entry.kind == 1) {
    built.length = authlink::BuildKind1Reversal(out, request_buffer.data(), reply_buffer.data(),
                                                entry.port);
  } else if (entry.kind == 2) {
    built.length = authlink::BuildKind2Reversal(out, request_buffer.data(), reply_buffer.data());
  } else {
    built.length = authlink::BuildKind3Reversal(out, request_buffer.data(), reply_buffer.data());
  }
  return built;
}

// A request, a reply and the reversal laid out by hand from them, left out
// (empty) where the builder must make none.
struct ReversalCase {
  const char* name;
  std::string request;
  std::string reply;
  std::string expected = {};
};

// The two kinds of rows: a reversal laid out by hand, and none.
using GoldenCase = ReversalCase;
using NoReversalCase = ReversalCase;

inline void PrintTo(const ReversalCase& c, std::ostream* os) { *os << c.name; }

// Exactly the expected bytes and nothing written after them; for no
// reversal, 0 and out left as it was.
inline void ExpectReversal(Entry entry, const ReversalCase& c) {
  const Built built = Build(entry, c.request, c.reply);
  ASSERT_EQ(built.length, static_cast<int>(c.expected.size()));
  EXPECT_EQ(Text(built.out, built.length), c.expected);
  for (int i = built.length; i < kBufferSize; ++i) ASSERT_EQ(built.out[i], kUntouched) << i;
}

// Test names from the rows' names.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

}  // namespace authlink_test

#endif
