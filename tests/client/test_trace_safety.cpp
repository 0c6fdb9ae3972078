// What the trace never does: hold card data, a session key, an RSA block or
// a settings value, or change a call when it cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "authlink.h"
#include "tests/client/trace_fixture.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/tool_runner.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;
using authlink_sim::Script;

// Whether text holds `count` decimal digits in a row (no card number or key
// digits are ever written, and no trace number is that long).
bool HasDigitRun(const std::string& text, int count) {
  int run = 0;
  for (const char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run >= count) return true;
  }
  return false;
}

// ---- what never goes into the trace ------------------------------------------------

TEST_F(TraceTest, HoldsNoCardDataKeysOrSettings) {
  const std::string pan = "4571987654321098";
  const std::string request = Kind2Request("NA", pan + "=2812101123400001");
  // Completed; unacknowledged with a reversal carrying the card number; no reply.
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index == 1) script.eot = EotMode::kClose;
    if (index == 3) script.fault = ReplyFault::kNeverAnswer;
    return script;
  });
  EXPECT_GT(Request(2, request.substr(1)), 0);
  EXPECT_EQ(Request(2, request.substr(1), 0, false, 1), 0);
  EXPECT_EQ(Request(2, request.substr(1), 0, false, 1), 0);
  ASSERT_TRUE(server_->WaitForRecords(4, 60000));

  const std::string trace = tools_test::ReadText(trace_);
  EXPECT_EQ(Lines().size(), 3u);
  EXPECT_EQ(trace.find(pan), std::string::npos);
  EXPECT_FALSE(HasDigitRun(trace, 9)) << trace;
  std::vector<std::string> secrets = {"server.pem", "authlink.conf", "authlink.trace",
                                      kK2Carried8.substr(0, 12), "246802", "EIGHTBYT"};
  for (const authlink_sim::Record& record : server_->Records()) {
    ASSERT_EQ(record.key_text.size(), 16u);
    secrets.push_back(record.key_text);
    // Pieces of the RSA block and of the sealed request, raw.
    secrets.push_back(record.key_frame.substr(6, 8));
    secrets.push_back(record.request_frame.substr(6, 8));
  }
  std::string modulus, exponent;
  ASSERT_TRUE(authlink_sim::PublicNumbersHexOf(TestPrivateKeyPem(), &modulus, &exponent));
  secrets.push_back(modulus.substr(0, 16));
  for (const std::string& secret : secrets) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  }
}

// ---- a trace that cannot be written ------------------------------------------------

TEST_F(TraceTest, UnwritableTraceLeavesTheCallAsItWouldBe) {
  // This is the only test of the program that makes the trace fail, so the
  // process has not reported a trace failure yet.
  struct Call {
    int result;
    std::string reply, last_reply, message;
    AuthlinkOutcome outcome;
  };
  const std::string message = Kind2Request("NA", "abc").substr(1);
  server_->SetScript([](int index) {
    authlink_sim::Script script;
    if (index % 3 == 1) script.eot = EotMode::kClose;  // unacknowledged, reversal delivered
    return script;
  });
  auto call = [&]() {
    Call made;
    std::vector<char> bytes(message.begin(), message.end());
    std::memset(reply_, 0x5A, sizeof reply_);
    made.result = RequestApproval("127.0.0.1", server_->port(), 2, bytes.data(),
                                  static_cast<int>(bytes.size()), reply_, 1, 0);
    made.reply.assign(reply_, sizeof reply_);
    made.last_reply.assign(GetRecvMsg(), AUTHLINK_REPLY_BUFFER_SIZE);
    made.message.assign(bytes.begin(), bytes.end());
    EXPECT_EQ(AuthlinkGetOutcome(&made.outcome, sizeof made.outcome), 0);
    return made;
  };
  Configure("");
  const Call completed = call(), unacknowledged = call();
  ASSERT_TRUE(server_->WaitForRecords(3, 60000));

  ::testing::internal::CaptureStderr();
  for (const char* place : {"trace_file = missing/authlink.trace\n", "trace_file = .\n"}) {
    Configure(place);
    for (const Call* expected : {&completed, &unacknowledged}) {
      const Call made = call();
      EXPECT_EQ(made.result, expected->result);
      EXPECT_EQ(made.reply, expected->reply);
      EXPECT_EQ(made.last_reply, expected->last_reply);
      EXPECT_EQ(made.message, expected->message);
      EXPECT_EQ(std::memcmp(&made.outcome, &expected->outcome, sizeof made.outcome), 0);
    }
  }
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "authlink: the trace file \"" + folder_->path() +
                        "/missing/authlink.trace\" could not be opened; calls go on, and "
                        "later trace failures are not reported\n");
}

}  // namespace
}  // namespace authlink_test
