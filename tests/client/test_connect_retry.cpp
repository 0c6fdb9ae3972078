// The connect retry loop of ConnectToServer on a pretend clock: what a
// refusing server costs, which attempt reaches a listener that comes up
// late, and that a connect under way is taken without its slot being waited
// out. Each attempt is followed by one wait of its 500 ms slot at most, so
// the pretend time counts the slots, beside the attempts themselves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "authlink/client/transport.h"
#include "tests/support/approval_harness.h"
#include "tests/support/pretend_wait_clock.h"

namespace authlink {
namespace {

using authlink_test::PretendWaitClock;

// A loopback port that refuses connections until Listen.
class LatePort {
 public:
  LatePort() { fd_ = authlink_test::BindLoopbackPort(&port_); }
  ~LatePort() { close(fd_); }
  void Listen() { listen(fd_, 4); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Blocking again, with the receive limit of the call.
void ExpectReadyForTheExchange(NetSocket socket, long receive_seconds) {
  const int fd = static_cast<int>(socket);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  timeval limit{};
  socklen_t size = sizeof limit;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, &size);
  EXPECT_EQ(limit.tv_sec, receive_seconds);
}

TEST(ConnectRetry, RefusingServerCostsTwelveAttemptsOverSixSeconds) {
  LatePort refusing;
  PretendWaitClock clock;
  NetSocket socket = kInvalidSocket;
  int attempts = 0;
  const StepResult result =
      ConnectToServer("127.0.0.1", refusing.port(), 5, 1, &socket, &attempts);
  EXPECT_EQ(socket, kInvalidSocket);
  EXPECT_EQ(result.fault, Fault::kConnect);
  EXPECT_EQ(result.code, 10061);  // ECONNREFUSED
  EXPECT_EQ(attempts, 12);
  EXPECT_EQ(clock.asked(), std::vector<std::uint32_t>(12, 500));
  EXPECT_EQ(clock.elapsed(), 6000u);
}

// On Linux the attempt after one that failed under way only collects that
// failure, so the listener is reached by the first or second attempt after
// it comes up: within two slots.
TEST(ConnectRetry, ListenerThatComesUpLateIsReachedByALaterAttempt) {
  LatePort late;
  bool listening = false;
  PretendWaitClock clock(0, [&](std::uint32_t elapsed) {
    if (elapsed >= 1500 && !listening) {
      late.Listen();
      listening = true;
    }
  });
  NetSocket socket = kInvalidSocket;
  int attempts = 0;
  const StepResult result = ConnectToServer("127.0.0.1", late.port(), 5, 1, &socket, &attempts);
  ASSERT_NE(socket, kInvalidSocket) << result.code;
  EXPECT_EQ(result.fault, Fault::kNone);
  EXPECT_GE(clock.elapsed(), 1500u);
  EXPECT_LE(clock.elapsed(), 2500u);
  EXPECT_GE(attempts, 4);  // three refused before it came up
  EXPECT_LE(attempts, 6);
  ExpectReadyForTheExchange(socket, 5);
  CloseConnection(socket);
}

// The first attempt is under way; the connection is taken as it comes up,
// while pretend time goes by in 10 ms steps.
TEST(ConnectRetry, ConnectUnderWayIsTakenWithoutWaitingOutItsSlot) {
  LatePort listening;
  listening.Listen();
  PretendWaitClock clock(10);
  NetSocket socket = kInvalidSocket;
  int attempts = 0;
  const StepResult result =
      ConnectToServer("127.0.0.1", listening.port(), 7, 1, &socket, &attempts);
  ASSERT_NE(socket, kInvalidSocket) << result.code;
  EXPECT_LT(clock.elapsed(), 500u);
  EXPECT_EQ(attempts, 1);  // taken in its own slot
  ExpectReadyForTheExchange(socket, 7);
  CloseConnection(socket);
}

TEST(ConnectRetry, WithoutRetryARefusalFailsWithoutWaiting) {
  LatePort refusing;
  PretendWaitClock clock;
  NetSocket socket = kInvalidSocket;
  const StepResult result = ConnectToServer("127.0.0.1", refusing.port(), 5, 0, &socket, nullptr);
  EXPECT_EQ(socket, kInvalidSocket);
  EXPECT_EQ(result.fault, Fault::kConnect);
  EXPECT_EQ(result.code, 10061);
  EXPECT_TRUE(clock.asked().empty());
}

}  // namespace
}  // namespace authlink
