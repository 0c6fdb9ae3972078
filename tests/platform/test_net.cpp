// The Linux socket layer: Winsock numbers for errno values, strict IPv4
// text, no SIGPIPE, time-outs, and the bounded blocking connect.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "authlink/platform/net.h"
#include "authlink/platform/random_source.h"
#include "tests/support/loopback_listener.h"

namespace authlink {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(WinsockErrorTable, MapsEveryErrnoTheCallsGive) {
  struct Case {
    int posix;
    int winsock;
  };
  // Numbers as Winsock 2.2 documents them.
  const Case cases[] = {
      {EINTR, 10004},        {EBADF, 10009},         {EACCES, 10013},
      {EFAULT, 10014},       {EINVAL, 10022},        {EMFILE, 10024},
      {EAGAIN, 10035},       {EINPROGRESS, 10035},   {EALREADY, 10037},
      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},  {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},   {EPROTONOSUPPORT, 10043},
      {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
      {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},    {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},     {ENETUNREACH, 10051},   {ENETRESET, 10052},
      {ECONNABORTED, 10053}, {ECONNRESET, 10054},    {EPIPE, 10054},
      {ENOBUFS, 10055},      {ENOMEM, 10055},        {EISCONN, 10056},
      {ENOTCONN, 10057},     {ESHUTDOWN, 10058},     {ETOOMANYREFS, 10059},
      {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},  {ELOOP, 10062},
      {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
      {ENOTEMPTY, 10066},    {EUSERS, 10068},        {EDQUOT, 10069},
      {ESTALE, 10070},       {EREMOTE, 10071},       {ENOENT, 10107},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WinsockErrorFromErrno(c.posix), c.winsock) << std::strerror(c.posix);
  }
}

TEST(NetParseIPv4, AcceptsOnlyStrictDottedDecimal) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t host_order;
  };
  const Case cases[] = {
      {"127.0.0.1", true, 0x7F000001},      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF}, {"10.1.20.255", true, 0x0A0114FF},
      {"256.0.0.1", false, 0},               {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},               {"1..3.4", false, 0},
      {"1.2.3.", false, 0},                  {".1.2.3", false, 0},
      {"0x7f.0.0.1", false, 0},              {"127.0.0.0001", false, 0},
      {" 127.0.0.1", false, 0},              {"127.0.0.1 ", false, 0},
      {"", false, 0},                        {"1234567890123456", false, 0},
      {"001.002.003.004", true, 0x01020304},
  };
  for (const Case& c : cases) {
    std::uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(NetParseIPv4(c.text, &address), c.ok) << c.text;
    if (c.ok) { EXPECT_EQ(ntohl(address), c.host_order) << c.text; }
  }
}

// A loopback listener; the test accepts by hand.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listener(int backlog = 4) { fd = authlink_test::OpenLoopbackListener(backlog, &port); }
  ~Listener() { close(fd); }
};

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

TEST(NetSocket, SendToAResetPeerFailsWithoutSignal) {
  // Default SIGPIPE disposition: a send raising it would end this process.
  std::signal(SIGPIPE, SIG_DFL);
  Listener listener;
  NetSocket socket = NetOpenStreamSocket();
  ASSERT_NE(socket, kInvalidSocket);
  ASSERT_EQ(NetConnect(socket, Loopback(), listener.port), 0);
  int peer = accept(listener.fd, nullptr, nullptr);
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(peer);
  // The reset has arrived once the socket shows it.
  pollfd watch{static_cast<int>(socket), POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 60000), 1);
  char bytes[64] = {0};
  int codes[2];
  for (int& code : codes) {
    EXPECT_EQ(NetSend(socket, bytes, sizeof bytes), -1);
    code = NetLastError();
  }
  EXPECT_EQ(codes[0], kNetErrorConnectionReset);
  EXPECT_EQ(codes[1], kNetErrorConnectionReset);  // EPIPE afterwards reads the same
  NetCloseSocket(socket);
}

TEST(NetSocket, ReceiveTimeOutReportsWinsockTimeOut) {
  Listener listener;
  NetSocket socket = NetOpenStreamSocket();
  ASSERT_EQ(NetConnect(socket, Loopback(), listener.port), 0);
  ASSERT_EQ(NetSetReceiveTimeout(socket, 200), 0);
  char byte;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(NetReceive(socket, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);
  // Milliseconds, not seconds: the upper bound is only that far off.
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, 0.195);
  EXPECT_LT(seconds, 20.0);
  NetCloseSocket(socket);
}

TEST(NetSocket, RefusedBlockingConnectReportsRefused) {
  Listener listener;
  std::uint16_t port = listener.port;
  close(listener.fd);
  listener.fd = socket(AF_INET, SOCK_STREAM, 0);  // nothing on the port now
  NetSocket socket = NetOpenStreamSocket();
  EXPECT_EQ(NetConnect(socket, Loopback(), port), -1);
  EXPECT_EQ(NetLastError(), kNetErrorRefused);
  NetCloseSocket(socket);
}

TEST(NetSocket, NonBlockingConnectEndsInIsConnected) {
  Listener listener;
  NetSocket socket = NetOpenStreamSocket();
  ASSERT_EQ(NetSetNonBlocking(socket, true), 0);
  // Linux may report the completion itself once (0); after that, and on
  // Windows at once, a repeated connect reports WSAEISCONN.
  if (NetConnect(socket, Loopback(), listener.port) != 0) {
    int code = NetLastError();
    EXPECT_TRUE(code == kNetErrorWouldBlock || code == kNetErrorAlready) << code;
    pollfd watch{static_cast<int>(socket), POLLOUT, 0};
    ASSERT_EQ(poll(&watch, 1, 60000), 1);  // the handshake is done
    if (NetConnect(socket, Loopback(), listener.port) != 0) {
      EXPECT_EQ(NetLastError(), kNetErrorIsConnected);
    }
  }
  EXPECT_EQ(NetConnect(socket, Loopback(), listener.port), -1);
  EXPECT_EQ(NetLastError(), kNetErrorIsConnected);
  NetCloseSocket(socket);
}

// A listener whose queue is full drops further SYNs, so a blocking connect
// hangs: it must give up after about 21 s, as on Windows, not 2 minutes.
TEST(NetSocket, BlockingConnectGivesUpAfterTwentyOneSeconds) {
  Listener listener(0);
  NetSocket fillers[4];
  for (NetSocket& filler : fillers) {
    filler = NetOpenStreamSocket();
    NetSetNonBlocking(filler, true);
    NetConnect(filler, Loopback(), listener.port);
  }
  // The first filler's connection fills the queue; the others' stay unanswered.
  pollfd first{static_cast<int>(fillers[0]), POLLOUT, 0};
  ASSERT_EQ(poll(&first, 1, 60000), 1);
  NetSocket socket = NetOpenStreamSocket();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(NetConnect(socket, Loopback(), listener.port), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);
  // Linux alone would try for about two minutes.
  const double seconds = SecondsSince(start);
  EXPECT_GE(seconds, kBlockingConnectLimitMs / 1000.0 - 0.005);
  EXPECT_LT(seconds, 60.0);
  NetCloseSocket(socket);
  for (NetSocket filler : fillers) NetCloseSocket(filler);
}

TEST(RandomSource, FillsAndDiffers) {
  unsigned char a[32] = {0};
  unsigned char b[32] = {0};
  ASSERT_TRUE(FillSecureRandom(a, sizeof a));
  ASSERT_TRUE(FillSecureRandom(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
}

}  // namespace
}  // namespace authlink
