// The Windows platform layer on real Winsock (run under Wine): error codes as
// Winsock gives them, the receive limit in milliseconds, FIONBIO, the library
// started and ended per connection, the system's random source and file
// stamps. The waits have their own program (test_win32_wait.cpp).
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
#include <vector>

#include "authlink/client/transport.h"
#include "authlink/platform/file_stamp.h"
#include "authlink/platform/net.h"
#include "authlink/platform/random_source.h"
#include "authlink/platform/wait.h"
#include "tests/windows/winsock_loopback_listener.h"
#include "tests/windows/winsock_probes.h"

namespace authlink {
namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

using Listener = LoopbackListener;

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

  NetSocket socket = kInvalidSocket;
  {
    Listener listener;
    ConnectToServer("127.0.0.1", listener.port(), 7, 0, &socket, nullptr);
    ASSERT_NE(socket, kInvalidSocket);
    EXPECT_EQ(ReceiveLimitOf(socket), 7000u);
    CloseConnection(socket);
  }
  EXPECT_TRUE(LibraryEnded());

  // A failed connect leaves no use of the library behind either.
  std::uint16_t refused = RefusedPort();
  EXPECT_EQ(ConnectToServer("127.0.0.1", refused, 5, 0, &socket, nullptr).fault, Fault::kConnect);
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

}  // namespace
}  // namespace authlink
