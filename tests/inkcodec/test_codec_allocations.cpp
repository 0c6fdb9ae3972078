// No codec export allocates: the first call of the process (the settings
// read), a re-read after the file changed, warm calls over the whole table
// of codec_cases.h and the missing sign.bmp, each counted with the
// interposed allocator of tests/support/alloc_counter.h.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <ctime>
#include <string>
#include <vector>

#include "inkcodec.h"
#include "tests/inkcodec/codec_cases.h"
#include "tests/support/alloc_counter.h"

namespace {

using inkcodec_test::Bytes;
using inkcodec_test::CodecCase;
using inkcodec_test::CodecExport;

// The call with its output buffer made beforehand.
void CallInPlace(const CodecCase& c, Bytes* out) {
  switch (c.call) {
    case CodecExport::kSignExtract:
      TORVA_SIGN_EXTRACT(c.text.c_str(), c.bytes.data(), static_cast<int>(c.bytes.size()), out->data());
      break;
    case CodecExport::kZandoExtract: TORVA_ZANDO_EXTRACT(out->data(), c.text.c_str()); break;
    case CodecExport::kKepaMake: TORVA_KEPA_MAKE(out->data(), c.text.c_str()); break;
    case CodecExport::kPryneMake: TORVA_PRYNE_MAKE(); break;
    case CodecExport::kPryneMake2: TORVA_PRYNE_MAKE2(nullptr, reinterpret_cast<char*>(out->data())); break;
  }
}

class CodecAllocations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::AllocationsCounted()) GTEST_SKIP() << "allocations not seen here";
    settings_.PutSignBitmap(Bytes(INKCODEC_BMP_SIZE, 0x5A));
  }

  long Count(const std::vector<CodecCase>& calls) {
    Bytes out(INKCODEC_KEPA_MAX + 8);
    test_support::CountAllocations counter;
    for (const auto& c : calls) CallInPlace(c, &out);
    return counter.Stop().calls;
  }

  // Rewrites the settings file with a new time: the next call reads it again.
  void TouchSettings() {
    timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 30 - ++touches_;
    ASSERT_EQ(utimes(settings_.Path().c_str(), times), 0);
  }

  inkcodec_test::FixedSettings settings_;
  int touches_ = 0;
};

const std::vector<CodecExport> kExports = {CodecExport::kSignExtract, CodecExport::kZandoExtract,
                                           CodecExport::kKepaMake, CodecExport::kPryneMake,
                                           CodecExport::kPryneMake2};

// First in the file: the very first codec call of the process.
TEST_F(CodecAllocations, FirstCallsAndRereadsAllocateNothing) {
  // Simple calls, made without the library (its first call is counted).
  const std::vector<CodecCase> calls = {{CodecExport::kSignExtract, "83", Bytes(16, 0x11)},
                                        {CodecExport::kZandoExtract, "", {}},
                                        {CodecExport::kKepaMake, "0002000000010000", {}},
                                        {CodecExport::kPryneMake, "", {}},
                                        {CodecExport::kPryneMake2, "", {}}};
  EXPECT_EQ(Count({calls[0]}), 0) << "the first call of the process";
  for (const auto& c : calls) {
    TouchSettings();
    EXPECT_EQ(Count({c}), 0) << "a re-read, export " << static_cast<int>(c.call);
    EXPECT_EQ(Count({c}), 0) << "warm, export " << static_cast<int>(c.call);
  }
}

TEST_F(CodecAllocations, TableCallsAllocateNothing) {
  const auto groups = inkcodec_test::CodecCaseGroups(settings_);
  for (CodecExport e : kExports) {
    std::vector<CodecCase> calls;
    for (const auto& g : groups) {
      for (const auto& c : g.cases) {
        if (c.call == e) calls.push_back(c);
      }
    }
    if (calls.empty()) calls.push_back({e, "", {}});
    EXPECT_EQ(Count(calls), 0) << "export " << static_cast<int>(e) << ", " << calls.size() << " calls";
  }
  settings_.PutSignBitmap({}, true);
  EXPECT_EQ(Count({{CodecExport::kPryneMake, "", {}}, {CodecExport::kPryneMake2, "", {}}}), 0)
      << "no sign.bmp";
}

}  // namespace
