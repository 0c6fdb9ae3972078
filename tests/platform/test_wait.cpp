// The Linux waits of the connect retry loop: a plain wait that sleeps its
// whole time, and the wait for a connect under way that ends the moment the
// connection is up and otherwise waits its time out. A pretend clock shows
// what each wait asked for; one real wait shows that it sleeps.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "authlink/platform/net.h"
#include "authlink/platform/wait.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/pretend_wait_clock.h"

namespace authlink {
namespace {

using authlink_test::PretendWaitClock;

TEST(WaitServingMessages, LastsItsTimeAndSleeps) {
  const std::clock_t cpu_start = std::clock();
  const auto start = std::chrono::steady_clock::now();
  const std::uint32_t ticks = TickCount();
  WaitServingMessages(500);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  EXPECT_GE(TickCount() - ticks, 500u);
  EXPECT_GE(seconds, 0.495);  // whole ticks: up to 1 ms short of the clock
  EXPECT_LT(cpu, 0.05);       // a spinning wait would use the whole half second
}

TEST(WaitServingMessages, AsksForItsWholeTimeAtOnce) {
  PretendWaitClock clock;
  WaitServingMessages(500);
  EXPECT_EQ(clock.asked(), std::vector<std::uint32_t>{500});
  EXPECT_EQ(clock.elapsed(), 500u);
  WaitServingMessages(0);
  EXPECT_EQ(clock.asked().size(), 1u);
}

// ---- the wait for a connect under way ------------------------------------------

// What the socket is doing when the wait begins.
enum class Situation { kUnderWayToAListener, kDone, kRefused, kNeverAnswered, kNoneStarted };

struct ConnectCase {
  const char* name;
  Situation situation;
  bool connected;  // the wait's result
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class WaitForConnectionTest : public ::testing::TestWithParam<ConnectCase> {
 protected:
  void SetUp() override {
    const Situation situation = GetParam().situation;
    std::uint16_t port = 0;
    // A listener whose backlog is full answers no SYN: a connect stays under way.
    listener_ = authlink_test::OpenLoopbackListener(0, &port);
    if (situation == Situation::kNeverAnswered) {
      for (int& filler : fillers_) {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        StartConnect(filler, port);
      }
      // The first filler's connection fills the queue.
      pollfd first{fillers_[0], POLLOUT, 0};
      ASSERT_EQ(poll(&first, 1, 60000), 1);
    }
    if (situation == Situation::kRefused) {
      close(listener_);
      listener_ = -1;
    }
    socket_ = NetOpenStreamSocket();
    ASSERT_NE(socket_, kInvalidSocket);
    ASSERT_EQ(NetSetNonBlocking(socket_, true), 0);
    if (situation == Situation::kNoneStarted) return;
    StartConnect(static_cast<int>(socket_), port);
    if (situation == Situation::kDone) {
      pollfd watch{static_cast<int>(socket_), POLLOUT, 0};
      ASSERT_EQ(poll(&watch, 1, 5000), 1);
    }
  }
  void TearDown() override {
    NetCloseSocket(socket_);
    for (int filler : fillers_) close(filler);
    close(listener_);
  }
  static void StartConnect(int fd, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  int listener_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  NetSocket socket_ = kInvalidSocket;
};

// Pretend time goes by in 10 ms steps while the kernel gets on for real.
TEST_P(WaitForConnectionTest, EndsWhenConnectedAndOtherwiseWaitsItsTimeOut) {
  const ConnectCase& c = GetParam();
  PretendWaitClock clock(10);
  EXPECT_EQ(WaitForConnection(socket_, 500), c.connected);
  if (c.connected) {
    EXPECT_LT(clock.elapsed(), 500u);
  } else {
    EXPECT_EQ(clock.elapsed(), 500u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sockets, WaitForConnectionTest,
    ::testing::Values(ConnectCase{"UnderWayToAListener", Situation::kUnderWayToAListener, true},
                      ConnectCase{"AlreadyConnected", Situation::kDone, true},
                      ConnectCase{"Refused", Situation::kRefused, false},
                      ConnectCase{"NeverAnswered", Situation::kNeverAnswered, false},
                      ConnectCase{"NoneStarted", Situation::kNoneStarted, false}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; });

// The same on the real clock: the wait gives the connection as it comes.
TEST(WaitForConnection, RealClockConnectsToAListener) {
  std::uint16_t port = 0;
  const int listener = authlink_test::OpenLoopbackListener(4, &port);
  NetSocket socket = NetOpenStreamSocket();
  ASSERT_EQ(NetSetNonBlocking(socket, true), 0);
  EXPECT_NE(NetConnect(socket, htonl(INADDR_LOOPBACK), port), 0);
  EXPECT_EQ(NetLastError(), kNetErrorWouldBlock);
  EXPECT_TRUE(WaitForConnection(socket, 60000));
  NetCloseSocket(socket);
  close(listener);
}

}  // namespace
}  // namespace authlink
