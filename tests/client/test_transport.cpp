// Transport steps seen from a hand-driven peer: socket options after the
// connect, the frame bytes on the wire, a socket that cannot be made, and
// the texts the caller is told of each fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "authlink.h"
#include "authlink/client/transaction.h"
#include "authlink/client/transport.h"
#include "tests/support/approval_harness.h"
#include "tests/support/file_times.h"

namespace authlink {
namespace {

struct Connected {
  int listener = -1;
  int peer = -1;
  NetSocket socket = kInvalidSocket;
  StepResult connected = kStepDone;
  // The limit the socket carries, as an exchange would give it to its reads.
  ReceiveLimit limit;
  explicit Connected(int receive_timeout)
      : limit{ReceiveLimitMs(receive_timeout), ReceiveLimitMs(receive_timeout)} {
    std::uint16_t port = 0;
    listener = authlink_test::OpenLoopbackListener(1, &port);
    connected = ConnectToServer("127.0.0.1", port, receive_timeout, 0, &socket, nullptr);
    peer = accept(listener, nullptr, nullptr);
  }
  ~Connected() {
    if (socket != kInvalidSocket) CloseConnection(socket);
    close(peer);
    close(listener);
  }
  int Fd() const { return static_cast<int>(socket); }
};

TEST(ConnectToServer, LeavesABlockingSocketWithItsReceiveLimitAndNoNagle) {
  struct Case {
    int seconds;
    long expected_seconds;
  };
  // Zero and below: no limit, as SO_RCVTIMEO 0 means on both platforms.
  for (const Case& c : {Case{30, 30}, Case{1, 1}, Case{0, 0}, Case{-5, 0}}) {
    Connected connection(c.seconds);
    ASSERT_NE(connection.socket, kInvalidSocket);
    timeval limit{};
    socklen_t size = sizeof limit;
    getsockopt(connection.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, &size);
    EXPECT_EQ(limit.tv_sec, c.expected_seconds) << c.seconds;
    int nodelay = 0;
    size = sizeof nodelay;
    getsockopt(connection.Fd(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &size);
    EXPECT_NE(nodelay, 0);
    EXPECT_EQ(connection.connected.fault, Fault::kNone);
  }
}

TEST(SendFrame, SixDigitsThenTheBodyInOneBuffer) {
  Connected connection(5);
  Frame frame;
  const unsigned char body[] = {'a', 'b', 0, 'c', 'd'};
  std::memcpy(FrameBody(&frame), body, sizeof body);
  ASSERT_TRUE(SetFrameLength(&frame, 5));
  ASSERT_EQ(SendFrame(connection.socket, frame).fault, Fault::kNone);
  char wire[16] = {0};
  ASSERT_EQ(recv(connection.peer, wire, 11, MSG_WAITALL), 11);
  EXPECT_EQ(std::string(wire, 11), std::string("000005ab\0cd", 11));
  // A body that would pass the 2049-byte frame is refused, the frame untouched.
  EXPECT_FALSE(SetFrameLength(&frame, kMaxSentFrameBody + 1));
  EXPECT_EQ(frame.body_length, 5);
  frame.body_length = kMaxSentFrameBody + 1;
  EXPECT_EQ(SendFrame(connection.socket, frame).fault, Fault::kUnsendable);
  ASSERT_TRUE(SetFrameLength(&frame, kMaxSentFrameBody));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.bytes), 6), "002043");
}

TEST(ReceiveFrame, LengthReadLikeAtoiAndBodyAtTheBufferStart) {
  Connected connection(5);
  const std::string wire = " +0003xyz";  // a blank and a sign, as atoi takes them
  send(connection.peer, wire.data(), wire.size(), 0);
  Frame frame;
  std::memset(&frame, 0xEE, sizeof frame);
  ASSERT_EQ(ReceiveFrame(connection.socket, &frame, connection.limit).fault, Fault::kNone);
  EXPECT_EQ(frame.body_length, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(FrameBody(&frame)), 3), "xyz");
  // Nothing is written beyond the body.
  for (int i = kFrameLengthDigits + 3; i < kFrameCapacity; ++i) ASSERT_EQ(frame.bytes[i], 0xEE) << i;
}

TEST(WaitForEot, SetsTheThreeSecondLimit) {
  Connected connection(30);
  send(connection.peer, "\x04", 1, 0);
  EXPECT_EQ(WaitForEot(connection.socket, connection.limit).fault, Fault::kNone);
  timeval limit{};
  socklen_t size = sizeof limit;
  getsockopt(connection.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, &size);
  EXPECT_EQ(limit.tv_sec, 3);
}

// No descriptor left for the process while it holds the limit: the next
// socket cannot be made.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = dup(0);
    close(lowest_free);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  }
  ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST(ConnectToServer, SocketThatCannotBeMadeGivesTheSocketFault) {
  std::uint16_t port = 0;
  int listener = authlink_test::OpenLoopbackListener(1, &port);
  NetSocket socket = kInvalidSocket;
  StepResult result = kStepDone;
  {
    const NoDescriptorLeft tight;
    result = ConnectToServer("127.0.0.1", port, 5, 0, &socket, nullptr);
  }
  close(listener);
  EXPECT_EQ(socket, kInvalidSocket);
  EXPECT_EQ(result.fault, Fault::kSocket);
  EXPECT_EQ(result.code, 10024);  // EMFILE
}

// The same through the export: the caller is told the socket's text once,
// at the end. The settings are read first and kept (settled files), so that
// the call needs no descriptor before its socket.
class SocketFailureTest : public authlink_test::ApprovalTest {};

TEST_F(SocketFailureTest, CallerSeesTheSocketErrorText) {
  test_support::Backdate(folder_->path() + "/authlink.conf", 60);
  test_support::Backdate(folder_->path() + "/server.pem", 60);
  ASSERT_GT(Request(2, authlink_test::kMessage), 0);
  int result = 1;
  {
    const NoDescriptorLeft tight;
    result = Request(2, authlink_test::kMessage);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), authlink_test::LocalError("Winsock 오류 : 10024"));
  AuthlinkOutcome outcome;
  ASSERT_EQ(AuthlinkGetOutcome(&outcome, sizeof outcome), 0);
  EXPECT_EQ(outcome.outcome, AUTHLINK_OUTCOME_NOT_CONNECTED);
  EXPECT_EQ(outcome.error_code, 10024);
}

// Where receives may resume (Linux), a limit longer than the EOT wait's, or
// none, leaves the socket with the EOT wait's 3 s; shorter ones stand as they are.
TEST(ExchangeReceiveLimit, TheSocketCarriesTheEotWaitWhereTheReadsMayOutlastIt) {
  struct Case {
    int seconds;
    ReceiveLimit expected;
  };
  for (const Case& c : {Case{30, {30000, 3000}}, Case{4, {4000, 3000}}, Case{3, {3000, 3000}},
                        Case{1, {1000, 1000}}, Case{0, {0, 3000}}, Case{-5, {0, 3000}}}) {
    const ReceiveLimit limit = ExchangeReceiveLimit(c.seconds);
    EXPECT_EQ(limit.whole_ms, c.expected.whole_ms) << c.seconds;
    EXPECT_EQ(limit.socket_ms, c.expected.socket_ms) << c.seconds;
  }
}

int SocketLimitMs(const Connected& connection) {
  timeval limit{};
  socklen_t size = sizeof limit;
  getsockopt(connection.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, &size);
  return static_cast<int>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
}

// A socket limit shorter than the read's: the read waits it out as often as
// the whole limit allows, then fails as a time-out; the socket keeps its own.
TEST(ReceiveExact, WaitsOutAShorterSocketLimitUntilTheWholeLimit) {
  Connected connection(5);
  NetSetReceiveTimeout(connection.socket, 100);
  // The bytes come after at least two socket limits, well inside the whole one
  // however late the sending thread runs.
  const ReceiveLimit patient = {60000, 100};
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    send(connection.peer, "ab", 2, 0);
  });
  unsigned char got[2] = {0, 0};
  EXPECT_EQ(ReceiveExact(connection.socket, got, 2, patient).fault, Fault::kNone);
  late.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 2), "ab");
  EXPECT_EQ(SocketLimitMs(connection), 100);

  const ReceiveLimit limit = {400, 100};
  const auto start = std::chrono::steady_clock::now();
  const StepResult timed_out = ReceiveExact(connection.socket, got, 1, limit);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(390));
  EXPECT_EQ(timed_out.fault, Fault::kReceive);
  EXPECT_EQ(timed_out.code, 10060);  // ETIMEDOUT
  EXPECT_EQ(SocketLimitMs(connection), 100);
}

// The exchange's connection carries the 3 s already: the wait takes the
// limit's word for it and makes no call (the 1 s set here stays).
TEST(WaitForEot, LeavesTheLimitThatTheConnectionCarriesAlready) {
  Connected connection(3);
  const ReceiveLimit limit = ExchangeReceiveLimit(30);
  NetSetReceiveTimeout(connection.socket, 1000);
  send(connection.peer, "\x04", 1, 0);
  EXPECT_EQ(WaitForEot(connection.socket, limit).fault, Fault::kNone);
  EXPECT_EQ(SocketLimitMs(connection), 1000);
}

// Each fault's text, written once at the end of the call from the
// transaction's table: behind "LX" (with its code where it has one), or
// "send error!!" for a message that could not be sealed or sent.
TEST(WriteFailureReply, EachFaultWithItsText) {
  struct Case {
    ExchangeStep step;
    StepResult error;
    int result;
    std::string reply;
  };
  using authlink_test::LocalError;
  const Case cases[] = {
      {ExchangeStep::kConnect, {Fault::kSocket, 10024}, 0, LocalError("Winsock 오류 : 10024")},
      {ExchangeStep::kConnect, {Fault::kConnect, 10061}, 0, LocalError("연결 실패 : 10061")},
      {ExchangeStep::kConnect, {Fault::kStartup, 0}, 0, "LX"},
      {ExchangeStep::kPrepareKey, kStepDone, 0, "LX"},
      {ExchangeStep::kSendKey, {Fault::kSend, 10054}, 0,
       LocalError("Winsock 전송 오류 : 10054")},
      {ExchangeStep::kSealMessage, kStepDone, -1, "send error!!"},
      {ExchangeStep::kSendMessage, {Fault::kSend, 10054}, -1, "send error!!"},
      {ExchangeStep::kReceiveReply, {Fault::kReceive, 10040}, 0,
       LocalError("Winsock 수신 오류 : 10040")},
      {ExchangeStep::kReceiveReply, {Fault::kPeerClosed, 0}, 0,
       LocalError("Winsock 수신 오류(EOF 수신)")},
      {ExchangeStep::kReceiveReply, {Fault::kUnsealed, 0}, 0, "LX"},
      {ExchangeStep::kSendAck, {Fault::kAckUnsent, 10054}, 0, "LX"},
      {ExchangeStep::kWaitEot, {Fault::kNotEot, 0}, 0, "LX"},
      {ExchangeStep::kWaitEot, {Fault::kReceive, 2147483647}, 0,
       LocalError("Winsock 수신 오류 : 2147483647")},
  };
  for (const Case& c : cases) {
    unsigned char reply[64];
    std::memset(reply, 0, sizeof reply);
    EXPECT_EQ(WriteFailureReply(c.step, c.error, reply), c.result) << c.reply;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply)), c.reply);
  }
}

}  // namespace
}  // namespace authlink
