// With the trace off the exchange reads no clock of the trace's: this
// program defines clock_gettime ahead of the C library's and counts the
// test thread's calls, around exchanges with and without the trace's steps.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "authlink/client/client_settings.h"
#include "authlink/client/exchange.h"
#include "tests/support/approval_harness.h"

namespace {
thread_local bool g_counting = false;
thread_local int g_reads = 0;
}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  if (g_counting) ++g_reads;
  return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
}

namespace authlink {
namespace {

// The test thread's clock reads while `run` runs.
template <typename Run>
int ClockReads(Run run) {
  g_reads = 0;
  g_counting = true;
  run();
  g_counting = false;
  return g_reads;
}

class TraceClockTest : public authlink_test::ApprovalTest {
 protected:
  void SetUp() override {
    ApprovalTest::SetUp();
    shared::SettingsError error;
    char path[shared::kSettingsPathCapacity];
    ASSERT_TRUE(ResolveClientSettingsPath(path, sizeof path, &error));
    ASSERT_TRUE(LoadServerKey(path, &key_, &error));
  }

  // One exchange of the message to port; the step it stopped at.
  ExchangeStep Exchange(int port, TraceSteps* steps) {
    const Endpoint endpoint = {"127.0.0.1", port, 5, 0};
    static const unsigned char kText[] = "0004TEST";
    RunExchange(endpoint, key_, &kRequestMark, 1, kText, 8, Acknowledgement::kAckAndEot,
                &exchange_, steps);
    WipeExchange(&exchange_);
    return exchange_.stopped_at;
  }

  ServerKey key_;
  authlink::Exchange exchange_;
};

// A refused connect: with the trace off, no read beyond the connect's own
// deadline; with it on, the start and the laps of the key, the message and
// the connect.
TEST_F(TraceClockTest, RefusedConnectReadsOnlyTheConnectsClockWithTheTraceOff) {
  const int port = RefusingPort();
  const int connect_alone = ClockReads([&] {
    NetSocket socket = kInvalidSocket;
    EXPECT_EQ(ConnectToServer("127.0.0.1", port, 5, 0, &socket, nullptr).fault, Fault::kConnect);
  });
  EXPECT_EQ(ClockReads([&] { EXPECT_EQ(Exchange(port, nullptr), ExchangeStep::kConnect); }),
            connect_alone);
  TraceSteps steps;
  EXPECT_EQ(ClockReads([&] { EXPECT_EQ(Exchange(port, &steps), ExchangeStep::kConnect); }),
            connect_alone + 4);
  EXPECT_EQ(steps.us[kTracedKeyExchange], kStepNotReached);
  EXPECT_GE(steps.us[kTracedConnect], 0);
}

// A whole exchange: the trace's reads are the start and one lap per step
// (key made, message sealed, connect, key frame and message sent, reply,
// ACK, EOT); the receives' own limits read the clock alike in both.
TEST_F(TraceClockTest, WholeExchangeReadsTheTracesClockOnlyWithATrace) {
  const int port = server_->port();
  const int off = ClockReads([&] { EXPECT_EQ(Exchange(port, nullptr), ExchangeStep::kDone); });
  TraceSteps steps;
  const int on = ClockReads([&] { EXPECT_EQ(Exchange(port, &steps), ExchangeStep::kDone); });
  EXPECT_EQ(on - off, 9);
  for (const std::int64_t us : steps.us) EXPECT_GE(us, 0);
  EXPECT_EQ(steps.connect_attempts, 1);
}

}  // namespace
}  // namespace authlink
