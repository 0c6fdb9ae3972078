// Each send of a transaction failing in turn: the key frame, the request
// frame and the ACK, which a loopback peer cannot fail on demand. This
// program is linked with send wrapped (see tests/CMakeLists.txt); only the
// test thread's sends fail, the reference server's own go through.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "authlink.h"
#include "tests/reversal/reversal_messages.h"
#include "tests/support/approval_harness.h"

extern "C" ssize_t __real_send(int fd, const void* buffer, std::size_t length, int flags);

namespace {
std::atomic<std::thread::id> g_failing_thread{};
std::atomic<int> g_sends_left{-1};  // sends that still go through; -1: all
}

extern "C" ssize_t __wrap_send(int fd, const void* buffer, std::size_t length, int flags) {
  if (std::this_thread::get_id() == g_failing_thread.load() && g_sends_left.load() >= 0 &&
      g_sends_left.fetch_sub(1) == 0) {
    errno = ECONNRESET;
    return -1;
  }
  return __real_send(fd, buffer, length, flags);
}

namespace authlink_test {
namespace {

struct SendCase {
  const char* name;
  int sends_before;  // the client's sends that succeed before the failing one
  int result;
  std::string reply;  // what ReplyBuffer holds, as UTF-8 behind "LX" or whole
  int outcome;
  int reversal;
};

void PrintTo(const SendCase& c, std::ostream* out) { *out << c.name; }

class SendFailureTest : public ApprovalTest, public ::testing::WithParamInterface<SendCase> {
 protected:
  void TearDown() override {
    g_sends_left = -1;
    ApprovalTest::TearDown();
  }
};

TEST_P(SendFailureTest, EachSendOfTheTransaction) {
  const SendCase& c = GetParam();
  authlink_sim::Script script;
  script.reply = [](const std::string&) { return authlink_test::Kind2Reply(); };
  Script(script);
  g_failing_thread = std::this_thread::get_id();
  g_sends_left = c.sends_before;
  const int result = Request(2, authlink_test::Kind2Request("NA", "abc").substr(1));
  g_sends_left = -1;
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(ReplyText(), c.result == -1 ? c.reply : LocalError(c.reply));
  AuthlinkOutcome outcome;
  ASSERT_EQ(AuthlinkGetOutcome(&outcome, sizeof outcome), 0);
  EXPECT_EQ(outcome.outcome, c.outcome);
  EXPECT_EQ(outcome.error_code, 10054);
  EXPECT_EQ(outcome.reversal, c.reversal);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, SendFailureTest,
    ::testing::Values(
        SendCase{"KeyFrame", 0, 0, "Winsock 전송 오류 : 10054", AUTHLINK_OUTCOME_NOT_SENT,
                 AUTHLINK_REVERSAL_NONE},
        SendCase{"RequestFrame", 1, -1, "send error!!", AUTHLINK_OUTCOME_NOT_SENT,
                 AUTHLINK_REVERSAL_NONE},
        // The ACK writes no text; the reversal that follows goes through.
        SendCase{"Ack", 2, 0, "", AUTHLINK_OUTCOME_UNACKNOWLEDGED,
                 AUTHLINK_REVERSAL_DELIVERED}),
    [](const ::testing::TestParamInfo<SendCase>& info) { return info.param.name; });

}  // namespace
}  // namespace authlink_test
