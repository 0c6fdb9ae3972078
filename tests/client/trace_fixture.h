// The trace tests' fixture: the approval fixture with a trace file in its
// settings, read back by Python's JSON parser.
#ifndef TESTS_CLIENT_TRACE_FIXTURE_H
#define TESTS_CLIENT_TRACE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authlink/client/trace_log.h"
#include "tests/support/approval_harness.h"
#include "tests/support/trace_json.h"

namespace authlink_test {


// Frames of kMessage sent as kind 7: the key frame ("2" and the RSA-1024
// block), the sealed "2" + 37 bytes, the 48-byte sealed echo.
constexpr int kKeyFrame = 6 + 1 + 128;
constexpr int kRequestFrame = 6 + 48;
constexpr int kReplyFrame = 6 + 48;

inline const char* const kSteps[] = {"ms.connect", "ms.key_exchange", "ms.request",
                                     "ms.reply", "ms.ack_eot"};

inline double Ms(const TraceFields& line, const std::string& name) {
  return std::stod(line.at(name));
}

class TraceTest : public ApprovalTest {
 protected:
  void SetUp() override {
    ApprovalTest::SetUp();
    trace_ = folder_->path() + "/authlink.trace";
    Configure("trace_file = authlink.trace\n");
  }
  void TearDown() override {
    // Later tests of this program start with no trace, whatever they read.
    authlink::TraceSettings off = {};
    authlink::UseTraceSettings(off);
    ApprovalTest::TearDown();
  }
  void Configure(const std::string& trace_lines) {
    folder_->Write("authlink.conf", "server_public_key = server.pem\n" + trace_lines);
  }
  std::vector<TraceFields> Lines() {
    std::vector<TraceFields> lines;
    std::string problem;
    EXPECT_TRUE(ParseTraceFile(trace_, &lines, &problem)) << problem;
    return lines;
  }
  // The one line of the trace, with every field it must have.
  TraceFields OnlyLine() {
    std::vector<TraceFields> lines = Lines();
    EXPECT_EQ(lines.size(), 1u);
    if (lines.empty()) return {};
    for (const std::string& name : TraceFieldNames()) EXPECT_EQ(lines[0].count(name), 1u) << name;
    EXPECT_EQ(lines[0].size(), TraceFieldNames().size() + 1);  // and time_ms
    return lines[0];
  }
  std::string Server() const { return "\"127.0.0.1:" + std::to_string(server_->port()) + "\""; }

  std::string trace_;
};


}  // namespace authlink_test

#endif
