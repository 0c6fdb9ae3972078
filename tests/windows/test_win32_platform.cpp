// The Windows platform layer on real Winsock and the real message queue
// (run under Wine): error codes as Winsock gives them, the receive limit in
// milliseconds, FIONBIO, the library started and ended per connection, and
// the connect wait that dispatches the calling thread's window messages.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "authlink/client/transport.h"
#include "authlink/platform/file_stamp.h"
#include "authlink/platform/net.h"
#include "authlink/platform/random_source.h"
#include "authlink/platform/wait.h"
#include "tests/windows/loopback_listener.h"

namespace authlink {
namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);
// "연결 실패 : " in CP949.
const char kConnectFailedPrefix[] = "\xbf\xac\xb0\xe1 \xbd\xc7\xc6\xd0 : ";
constexpr int kNotInitialised = 10093;  // WSANOTINITIALISED

using Listener = LoopbackListener;

// A port on which nothing listens: bound, read, closed.
std::uint16_t RefusedPort() { return Listener(false).port(); }

// Keeps one use of the socket library open for the test's own calls.
class WinsockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NetStartup()); }
  void TearDown() override { NetCleanup(); }

  NetSocket ConnectedClient(Listener& listener, SOCKET* server) {
    NetSocket client = NetOpenStreamSocket();
    EXPECT_NE(client, kInvalidSocket);
    EXPECT_EQ(NetConnect(client, kLoopback, listener.port()), 0);
    *server = listener.Accept();
    return client;
  }
};

DWORD ReceiveLimitOf(NetSocket socket) {
  DWORD limit = 0;
  int size = sizeof limit;
  getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO,
             reinterpret_cast<char*>(&limit), &size);
  return limit;
}

// The library is ended completely when a fresh socket cannot be made.
bool LibraryEnded() {
  NetSocket probe = NetOpenStreamSocket();
  if (probe != kInvalidSocket) {
    NetCloseSocket(probe);
    return false;
  }
  return NetLastError() == kNotInitialised;
}

TEST(Win32Ipv4Text, StrictDottedDecimalThroughInetAddr) {
  struct Case {
    const char* text;
    bool ok;
    unsigned char bytes[4];
  };
  const Case cases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"010.000.000.001", true, {10, 0, 0, 1}},  // decimal, not octal
      {"1.02.003.250", true, {1, 2, 3, 250}},
      {"1.2.3", false, {}},
      {"10.1", false, {}},
      {"1.2.3.4.", false, {}},
      {".1.2.3", false, {}},
      {"1..2.3", false, {}},
      {"256.1.1.1", false, {}},
      {"0x7f.0.0.1", false, {}},
      {"1.2.3.0004", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"", false, {}},
      {"localhost", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t address = 0xA5A5A5A5;
    ASSERT_EQ(NetParseIPv4(c.text, &address), c.ok);
    if (c.ok) { EXPECT_EQ(std::memcmp(&address, c.bytes, 4), 0); }
  }
}

TEST_F(WinsockTest, StreamBytesBothWaysAndPeerClose) {
  Listener listener;
  SOCKET server = INVALID_SOCKET;
  NetSocket client = ConnectedClient(listener, &server);
  ASSERT_NE(server, INVALID_SOCKET);
  EXPECT_EQ(NetSetNoDelay(client), 0);
  EXPECT_EQ(NetSend(client, "abc", 3), 3);
  char got[8] = {};
  EXPECT_EQ(recv(server, got, sizeof got, 0), 3);
  EXPECT_STREQ(got, "abc");
  send(server, "xy", 2, 0);
  char back[8] = {};
  EXPECT_EQ(NetReceive(client, back, sizeof back), 2);
  EXPECT_STREQ(back, "xy");
  closesocket(server);
  EXPECT_EQ(NetReceive(client, back, sizeof back), 0);
  EXPECT_EQ(NetCloseSocket(client), 0);
}

TEST_F(WinsockTest, ErrorsAreWinsockCodes) {
  NetSocket client = NetOpenStreamSocket();
  EXPECT_EQ(NetConnect(client, kLoopback, RefusedPort()), -1);
  EXPECT_EQ(NetLastError(), kNetErrorRefused);
  EXPECT_EQ(NetSend(client, "a", -1), -1);
  EXPECT_EQ(NetLastError(), 10022);  // WSAEINVAL
  NetCloseSocket(client);
  EXPECT_EQ(NetCloseSocket(client), -1);
  EXPECT_EQ(NetLastError(), 10038);  // WSAENOTSOCK
}

TEST_F(WinsockTest, ReceiveLimitIsMilliseconds) {
  Listener listener;
  SOCKET server = INVALID_SOCKET;
  NetSocket client = ConnectedClient(listener, &server);
  ASSERT_EQ(NetSetReceiveTimeout(client, 300), 0);
  EXPECT_EQ(ReceiveLimitOf(client), 300u);
  char byte = 0;
  std::uint32_t start = TickCount();
  EXPECT_EQ(NetReceive(client, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);
  std::uint32_t waited = TickCount() - start;
  EXPECT_GE(waited, 250u);
  EXPECT_LT(waited, 10000u);
  EXPECT_EQ(NetSetReceiveTimeout(client, -5), 0);
  EXPECT_EQ(ReceiveLimitOf(client), 0u);
  closesocket(server);
  NetCloseSocket(client);
}

TEST_F(WinsockTest, NonBlockingModeSwitchesBothWays) {
  Listener listener;
  SOCKET server = INVALID_SOCKET;
  NetSocket client = ConnectedClient(listener, &server);
  char byte = 0;
  ASSERT_EQ(NetSetNonBlocking(client, true), 0);
  EXPECT_EQ(NetReceive(client, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorWouldBlock);
  ASSERT_EQ(NetSetNonBlocking(client, false), 0);
  NetSetReceiveTimeout(client, 100);
  EXPECT_EQ(NetReceive(client, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);
  closesocket(server);
  NetCloseSocket(client);
}

// A non-blocking connect repeated until Winsock calls it done: only the
// "under way" codes come before WSAEISCONN.
TEST_F(WinsockTest, NonBlockingConnectEndsInIsConnected) {
  Listener listener;
  NetSocket client = NetOpenStreamSocket();
  ASSERT_EQ(NetSetNonBlocking(client, true), 0);
  std::vector<int> codes;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (NetConnect(client, kLoopback, listener.port()) == 0) break;
    codes.push_back(NetLastError());
    if (codes.back() == kNetErrorIsConnected) break;
    Sleep(10);
  }
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.back(), kNetErrorIsConnected);
  for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
    EXPECT_TRUE(codes[i] == kNetErrorWouldBlock || codes[i] == kNetErrorAlready ||
                codes[i] == 10022)  // WSAEINVAL: older stacks while under way
        << codes[i];
  }
  NetCloseSocket(client);
}

TEST(Win32Library, StartsAreCountedAndEachConnectionEndsItsOwn) {
  ASSERT_TRUE(LibraryEnded());
  ASSERT_TRUE(NetStartup());
  ASSERT_TRUE(NetStartup());
  NetCleanup();
  EXPECT_FALSE(LibraryEnded());
  NetCleanup();
  EXPECT_TRUE(LibraryEnded());

  char error_text[kErrorTextSize] = {};
  {
    Listener listener;
    NetSocket socket = ConnectToServer("127.0.0.1", listener.port(), 7, 0, error_text);
    ASSERT_NE(socket, kInvalidSocket);
    EXPECT_EQ(ReceiveLimitOf(socket), 7000u);
    CloseConnection(socket);
  }
  EXPECT_TRUE(LibraryEnded());

  // A failed connect leaves no use of the library behind either.
  std::uint16_t refused = RefusedPort();
  EXPECT_EQ(ConnectToServer("127.0.0.1", refused, 5, 0, error_text), kInvalidSocket);
  EXPECT_TRUE(LibraryEnded());
}

TEST(Win32Random, SystemGeneratorFills) {
  unsigned char first[64] = {};
  unsigned char second[64] = {};
  ASSERT_TRUE(FillSecureRandom(first, sizeof first));
  ASSERT_TRUE(FillSecureRandom(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
  const unsigned char zero[64] = {};
  EXPECT_NE(std::memcmp(first, zero, sizeof first), 0);
  EXPECT_TRUE(FillSecureRandom(first, 0));
}

// ---- file stamps -------------------------------------------------------------

class Win32FileStamp : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
    base_ = std::string(folder) + "authlink_stamp_" + std::to_string(GetCurrentProcessId());
    path_ = base_ + ".pem";
  }
  void TearDown() override {
    DeleteFileA(path_.c_str());
    DeleteFileA((base_ + ".new").c_str());
  }

  static void Write(const std::string& path, char fill) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::string bytes(100, fill);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  // Sets the last-write time (100 ns units) and reads the stamp back.
  static void SetWriteTime(const std::string& path, std::int64_t when) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(when);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(when) >> 32);
    EXPECT_NE(SetFileTime(file, nullptr, nullptr, &time), 0);
    CloseHandle(file);
  }

  std::string base_, path_;
};

// The same size and write time do not hide new content or another file.
TEST_F(Win32FileStamp, RewriteWithOldTimeAndRenameIntoPlaceAreChanges) {
  Write(path_, 'a');
  FileStamp first{}, again{};
  ASSERT_TRUE(ReadFileStamp(path_.c_str(), &first));
  ASSERT_TRUE(ReadFileStamp(path_.c_str(), &again));
  EXPECT_TRUE(SameFileStamp(first, again));
  EXPECT_FALSE(first.settled);  // just written
  EXPECT_EQ(first.size, 100);
  EXPECT_NE(first.identity, 0u);

  Sleep(30);
  Write(path_, 'b');
  SetWriteTime(path_, first.modified);
  FileStamp rewritten{};
  ASSERT_TRUE(ReadFileStamp(path_.c_str(), &rewritten));
  EXPECT_EQ(rewritten.modified, first.modified);
  EXPECT_EQ(rewritten.size, first.size);
  EXPECT_FALSE(SameFileStamp(rewritten, first));

  const std::string other = base_ + ".new";
  Write(other, 'c');
  SetWriteTime(other, first.modified);
  ASSERT_NE(MoveFileExA(other.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING), 0);
  FileStamp renamed{};
  ASSERT_TRUE(ReadFileStamp(path_.c_str(), &renamed));
  EXPECT_EQ(renamed.modified, first.modified);
  EXPECT_NE(renamed.identity, rewritten.identity);
  EXPECT_FALSE(SameFileStamp(renamed, rewritten));

  constexpr std::int64_t kTenSeconds = 10 * 10000000;
  SetWriteTime(path_, first.modified - kTenSeconds);
  FileStamp old{};
  ASSERT_TRUE(ReadFileStamp(path_.c_str(), &old));
  EXPECT_TRUE(old.settled);

  EXPECT_FALSE(ReadFileStamp((base_ + ".missing").c_str(), &old));
}

// ---- the message wait --------------------------------------------------------

constexpr UINT kProbeMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;

struct Dispatched {
  int probes = 0;
  int chars = 0;
  std::vector<std::uint32_t> timer_ticks;
  std::vector<std::uint32_t> probe_ticks;
};
Dispatched* dispatched = nullptr;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (dispatched != nullptr) {
    if (message == kProbeMessage) {
      ++dispatched->probes;
      dispatched->probe_ticks.push_back(TickCount());
    }
    if (message == WM_CHAR) ++dispatched->chars;
    if (message == WM_TIMER) dispatched->timer_ticks.push_back(TickCount());
  }
  return DefWindowProcW(window, message, w, l);
}

// A message-only window (no display needed) whose procedure counts calls.
class MessageWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dispatched = &seen_;
    WNDCLASSW type{};
    type.lpfnWndProc = CountingProcedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"authlink_test_probe";
    RegisterClassW(&type);
    window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, type.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(window_);
    MSG left;
    while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
    dispatched = nullptr;
  }

  HWND window_ = nullptr;
  Dispatched seen_;
};

TEST_F(MessageWaitTest, PostedMessageIsDispatchedAndTheWaitLasts) {
  PostMessageW(window_, kProbeMessage, 0, 0);
  std::uint32_t start = TickCount();
  WaitServingMessages(200);
  EXPECT_GE(TickCount() - start, 200u);
  EXPECT_EQ(seen_.probes, 1);
}

std::uint64_t ThreadCpuTime100ns() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  auto value = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

// The wait sleeps until a message comes or the time is up: the thread uses
// next to nothing of its 400 ms (polling the queue used a whole core).
TEST_F(MessageWaitTest, WaitSleepsInsteadOfPolling) {
  std::uint64_t before = ThreadCpuTime100ns();
  WaitServingMessages(400);
  std::uint64_t busy_ms = (ThreadCpuTime100ns() - before) / 10000;
  EXPECT_LT(busy_ms, 40u);
}

TEST_F(MessageWaitTest, MessagePostedLateInTheWaitIsServed) {
  std::uint32_t start = TickCount();
  std::thread poster([this] {
    Sleep(150);
    PostMessageW(window_, kProbeMessage, 0, 0);
  });
  WaitServingMessages(2000);
  poster.join();
  ASSERT_EQ(seen_.probes, 1);  // only the wait dispatches
  EXPECT_GE(seen_.probe_ticks[0] - start, 100u);
}

TEST_F(MessageWaitTest, KeyMessagesAreTranslated) {
  PostMessageW(window_, WM_KEYDOWN, 'A', 0x001E0001);
  WaitServingMessages(50);
  EXPECT_EQ(seen_.chars, 1);
}

TEST_F(MessageWaitTest, ThreadMessagesAreTakenOffTheQueue) {
  PostThreadMessageW(GetCurrentThreadId(), kProbeMessage, 0, 0);
  WaitServingMessages(50);
  MSG left;
  EXPECT_FALSE(PeekMessageW(&left, nullptr, kProbeMessage, kProbeMessage, PM_NOREMOVE));
}

TEST_F(MessageWaitTest, QuitRequestIsKeptForTheApplicationLoop) {
  PostQuitMessage(7);
  PostMessageW(window_, kProbeMessage, 0, 0);
  WaitServingMessages(50);
  EXPECT_EQ(seen_.probes, 1);
  MSG quit;
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(quit.wParam, 7u);
}

// Twelve refused attempts with a 500 ms wait after each: the message posted
// before the call and the window's timer are dispatched all through them.
TEST_F(MessageWaitTest, ConnectRetryServesWindowMessages) {
  std::uint16_t port = RefusedPort();
  PostMessageW(window_, kProbeMessage, 0, 0);
  ASSERT_NE(SetTimer(window_, kTimerId, 200, nullptr), 0u);
  char error_text[kErrorTextSize] = {};
  std::uint32_t start = TickCount();
  NetSocket socket = ConnectToServer("127.0.0.1", port, 5, 1, error_text);
  std::uint32_t took = TickCount() - start;
  KillTimer(window_, kTimerId);

  EXPECT_EQ(socket, kInvalidSocket);
  // Upper bounds leave room for a loaded machine (Wine's message calls all go
  // through its server); a wait counted in seconds would still show.
  EXPECT_GE(took, 12u * 500u - 50u);
  EXPECT_LT(took, 12u * 500u + 15000u);
  ASSERT_EQ(std::strncmp(error_text, kConnectFailedPrefix, std::strlen(kConnectFailedPrefix)), 0)
      << error_text;
  int code = std::atoi(error_text + std::strlen(kConnectFailedPrefix));
  EXPECT_GE(code, 10000) << error_text;  // a Winsock code
  EXPECT_EQ(seen_.probes, 1);
  ASSERT_GE(seen_.timer_ticks.size(), 10u);
  EXPECT_LT(seen_.timer_ticks.front() - start, 3000u);
  EXPECT_GT(seen_.timer_ticks.back() - start, 5000u);
  EXPECT_TRUE(LibraryEnded());
}

// The server starts listening while the attempts go on: a later attempt on
// the same socket connects, and the socket comes back blocking.
TEST_F(MessageWaitTest, ConnectRetryReachesAServerThatComesUpLate) {
  Listener listener(false);
  std::thread opener([&listener] {
    Sleep(1200);
    listener.Listen();
  });
  char error_text[kErrorTextSize] = {};
  std::uint32_t start = TickCount();
  NetSocket socket = ConnectToServer("127.0.0.1", listener.port(), 5, 1, error_text);
  std::uint32_t took = TickCount() - start;
  opener.join();
  ASSERT_NE(socket, kInvalidSocket) << error_text;
  EXPECT_GE(took, 1000u);
  EXPECT_STREQ(error_text, "");
  EXPECT_EQ(ReceiveLimitOf(socket), 5000u);
  NetSetReceiveTimeout(socket, 100);
  char byte = 0;
  EXPECT_EQ(NetReceive(socket, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);  // blocking again (not 10035)
  CloseConnection(socket);
}

TEST_F(MessageWaitTest, ConnectWithoutRetryFailsAtOnceWithoutDispatching) {
  std::uint16_t port = RefusedPort();
  PostMessageW(window_, kProbeMessage, 0, 0);
  char error_text[kErrorTextSize] = {};
  std::uint32_t start = TickCount();
  EXPECT_EQ(ConnectToServer("127.0.0.1", port, 5, 0, error_text), kInvalidSocket);
  EXPECT_LT(TickCount() - start, 5000u);
  EXPECT_EQ(std::string(error_text), std::string(kConnectFailedPrefix) + "10061");
  EXPECT_EQ(seen_.probes, 0);
}

}  // namespace
}  // namespace authlink
