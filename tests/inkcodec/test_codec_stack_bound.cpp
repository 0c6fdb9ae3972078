// Every codec export within its stack bound of 8 KB: each call runs on a
// stack of exactly 8 KB with a guard page below it (tests/support/
// bounded_stack.h), so a call that needs more dies here. First calls (the
// settings read, here and after the file has changed), warm calls over the
// whole table of codec_cases.h (hostile containers and texts included) and
// the failure lines (no sign.bmp, a missing or malformed settings file).
// Each call is measured on a roomy stack first, so a call past the bound
// fails with its figure instead of a crash.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inkcodec.h"
#include "tests/inkcodec/codec_cases.h"
#include "tests/support/bounded_stack.h"

namespace {

using inkcodec_test::CodecCase;
using inkcodec_test::CodecExport;

constexpr std::size_t kBound = 8192;
constexpr std::size_t kRoomy = 65536;

const char* Name(CodecExport e) {
  switch (e) {
    case CodecExport::kSignExtract: return "TORVA_SIGN_EXTRACT";
    case CodecExport::kZandoExtract: return "TORVA_ZANDO_EXTRACT";
    case CodecExport::kKepaMake: return "TORVA_KEPA_MAKE";
    case CodecExport::kPryneMake: return "TORVA_PRYNE_MAKE";
    case CodecExport::kPryneMake2: return "TORVA_PRYNE_MAKE2";
  }
  return "?";
}

// One ordinary call of each export, made without calling the library (the
// first call of the process must be the test's own).
std::vector<CodecCase> OneOfEach(const inkcodec_test::FixedSettings& settings) {
  // The empty image's KEPA payload, and a pixel area for the ZAND body.
  inkcodec_test::Bytes kepa = {'K', 'E', 'P', 'A', 0x00, 0x11, 0xF6, 0, 255, 0, 255, 0, 255, 0, 255, 0, 4};
  kepa.resize(32, 0);
  const inkcodec_test::Bytes container = inkcodec_test::OpenSslDesEcb(settings.WorkingKey(83), kepa, true);
  const inkcodec_test::Bytes pixels = inkcodec_test::OpenSslDesEcb(
      settings.WorkingKey(83), inkcodec_test::Bytes(1024, 0x81), true);
  const std::string body = inkcodec_test::OpenSslBase64(pixels);
  return {{CodecExport::kSignExtract, "83", container},
          {CodecExport::kZandoExtract, body, {}},
          {CodecExport::kKepaMake, "0002000000010000", {}},
          {CodecExport::kPryneMake, "", {}},
          {CodecExport::kPryneMake2, "", {}}};
}

class CodecStackBound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::kStackBoundsMeasurable) GTEST_SKIP() << "sanitizers inflate stacks";
    settings_.PutSignBitmap(inkcodec_test::Bytes(INKCODEC_BMP_SIZE, 0x5A));
  }

  // A copy of the settings at a new path, so that the next call reads the
  // file again, as a first call does.
  void NewSettingsPath() {
    std::ifstream in(settings_.Path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = settings_.Dir() + "/copy" + std::to_string(++copies_) + ".conf";
    inkcodec_test::WriteFileBytes(path, inkcodec_test::Bytes(text.begin(), text.end()));
    timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 60;
    ASSERT_EQ(utimes(path.c_str(), times), 0);
    setenv("INKCODEC_CONFIG", path.c_str(), 1);
  }

  // The calls measured on a roomy stack (before is run ahead of each
  // measurement), then, within the bound, again on the bounded stack.
  void ExpectWithinBound(const std::string& what, const std::vector<CodecCase>& calls,
                         const std::function<void()>& before) {
    auto run_all = [&] {
      for (const auto& c : calls) inkcodec_test::CallCodec(c);
    };
    before();
    const std::size_t used = test_support::RunOnBoundedStack(kRoomy, run_all);
    std::printf("%-44s %5zu bytes of stack\n", what.c_str(), used);
    ASSERT_LE(used, kBound) << what;
    before();
    test_support::RunOnBoundedStack(kBound, run_all);
  }

  inkcodec_test::FixedSettings settings_;
  int copies_ = 0;
};

// First in the file: the process's very first codec call reads the settings.
TEST_F(CodecStackBound, FirstCallsReadTheSettingsWithinTheBound) {
  const auto cases = OneOfEach(settings_);
  bool first = true;
  for (const auto& c : cases) {
    ExpectWithinBound(std::string(Name(c.call)) + (first ? ", first of the process" : ", first"),
                      {c}, [&] { if (!first) NewSettingsPath(); first = false; });
    ExpectWithinBound(std::string(Name(c.call)) + ", warm", {c}, [] {});
  }
}

TEST_F(CodecStackBound, EveryCallOfTheTableWithinTheBound) {
  for (CodecExport e : {CodecExport::kSignExtract, CodecExport::kZandoExtract,
                        CodecExport::kKepaMake}) {
    std::vector<CodecCase> calls;
    for (const auto& g : inkcodec_test::CodecCaseGroups(settings_)) {
      for (const auto& c : g.cases) {
        if (c.call == e) calls.push_back(c);
      }
    }
    ExpectWithinBound(std::string(Name(e)) + ", " + std::to_string(calls.size()) + " table calls",
                      calls, [] {});
  }
}

TEST_F(CodecStackBound, FailureLinesWithinTheBound) {
  inkcodec_test::CallCodec({CodecExport::kPryneMake, "", {}});  // the settings read
  for (CodecExport e : {CodecExport::kPryneMake, CodecExport::kPryneMake2}) {
    ExpectWithinBound(std::string(Name(e)) + ", no sign.bmp", {{e, "", {}}},
                      [&] { settings_.PutSignBitmap({}, true); });
  }
  const std::string missing = settings_.Dir() + "/missing.conf";
  const std::string malformed = settings_.Dir() + "/malformed.conf";
  inkcodec_test::WriteFileBytes(malformed, inkcodec_test::Bytes{'x', '\n'});
  for (const std::string& path : {missing, malformed}) {
    ExpectWithinBound("TORVA_SIGN_EXTRACT, settings line", {{CodecExport::kSignExtract, "83", inkcodec_test::Bytes(16, 1)}},
                      [&] { setenv("INKCODEC_CONFIG", path.c_str(), 1); });
  }
}

}  // namespace
