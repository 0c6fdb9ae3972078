// The waits of the connect retry loop on the real Windows message queue (run
// under Wine): they sleep until a message comes and dispatch it at once, keep
// WM_QUIT for the application, serve the window's messages through a refused
// retry, and take a connect under way the moment Winsock reports it done.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "authlink/client/transport.h"
#include "authlink/platform/net.h"
#include "authlink/platform/wait.h"
#include "tests/support/pretend_wait_clock.h"
#include "tests/windows/winsock_loopback_listener.h"
#include "tests/windows/winsock_probes.h"

namespace authlink {
namespace {

using authlink_test::PretendWaitClock;
using Listener = LoopbackListener;

constexpr UINT kProbeMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;

struct Dispatched {
  int probes = 0;
  int chars = 0;
  std::vector<std::uint32_t> timer_ticks;
  std::vector<std::uint32_t> probe_ticks;
};
Dispatched* g_dispatched = nullptr;

LRESULT CALLBACK CountingProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (g_dispatched != nullptr) {
    if (message == kProbeMessage) {
      ++g_dispatched->probes;
      g_dispatched->probe_ticks.push_back(TickCount());
    }
    if (message == WM_CHAR) ++g_dispatched->chars;
    if (message == WM_TIMER) g_dispatched->timer_ticks.push_back(TickCount());
  }
  return DefWindowProcW(window, message, w, l);
}

// A message-only window (no display needed) whose procedure counts calls.
class MessageWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dispatched = &seen_;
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
    g_dispatched = nullptr;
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

std::uint64_t Value(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::uint64_t ThreadCpuTime100ns() {
  FILETIME created, ended, kernel, user;
  GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
  return Value(kernel) + Value(user);
}


// The wait sleeps until a message comes or the time is up: the thread uses
// next to nothing of its 400 ms (polling the queue used a whole core).
TEST_F(MessageWaitTest, WaitSleepsInsteadOfPolling) {
  std::uint64_t before = ThreadCpuTime100ns();
  WaitServingMessages(400);
  std::uint64_t busy_ms = (ThreadCpuTime100ns() - before) / 10000;
  EXPECT_LT(busy_ms, 40u);
}

// The waits go on until the poster has posted, however late it runs; the
// wait under way then or the next one dispatches the message.
TEST_F(MessageWaitTest, MessagePostedLateInTheWaitIsServed) {
  std::uint32_t start = TickCount();
  std::atomic<bool> posted{false};
  std::thread poster([this, &posted] {
    Sleep(150);
    PostMessageW(window_, kProbeMessage, 0, 0);
    posted = true;
  });
  while (!posted) WaitServingMessages(200);
  WaitServingMessages(50);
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
// before the call and the window's timer are dispatched all through them,
// and the thread sleeps in between (it prints its share of a core).
TEST_F(MessageWaitTest, ConnectRetryServesWindowMessages) {
  std::uint16_t port = RefusedPort();
  PostMessageW(window_, kProbeMessage, 0, 0);
  ASSERT_NE(SetTimer(window_, kTimerId, 200, nullptr), 0u);
  NetSocket socket = kInvalidSocket;
  const std::uint64_t cpu_before = ThreadCpuTime100ns();
  std::uint32_t start = TickCount();
  const StepResult result = ConnectToServer("127.0.0.1", port, 5, 1, &socket, nullptr);
  std::uint32_t took = TickCount() - start;
  const double cpu_ms = static_cast<double>(ThreadCpuTime100ns() - cpu_before) / 10000;
  KillTimer(window_, kTimerId);
  std::printf("thread CPU during the refused retry: %.1f ms in %u ms, %.2f%% of a core\n",
              cpu_ms, static_cast<unsigned>(took), 100 * cpu_ms / took);
  std::fflush(stdout);
  EXPECT_LT(cpu_ms, 0.2 * took);  // polling the queue took a whole core

  EXPECT_EQ(socket, kInvalidSocket);
  // Upper bounds leave room for a loaded machine (Wine's message calls all go
  // through its server); a wait counted in seconds would still show.
  EXPECT_GE(took, 12u * 500u - 50u);
  EXPECT_LT(took, 12u * 500u + 15000u);
  ASSERT_EQ(result.fault, Fault::kConnect);
  EXPECT_GE(result.code, 10000);  // a Winsock code
  EXPECT_EQ(seen_.probes, 1);
  ASSERT_GE(seen_.timer_ticks.size(), 10u);
  EXPECT_LT(seen_.timer_ticks.front() - start, took / 2);  // not only at the end
  EXPECT_GT(seen_.timer_ticks.back() - start, 5000u);
  EXPECT_TRUE(LibraryEnded());
}

// ConnectToServer to port with the retry on and a 5 s receive limit. The
// connection comes back blocking (a receive times out rather than 10035).
NetSocket ConnectWithRetry(std::uint16_t port) {
  NetSocket socket = kInvalidSocket;
  EXPECT_EQ(ConnectToServer("127.0.0.1", port, 5, 1, &socket, nullptr).fault, Fault::kNone);
  if (socket == kInvalidSocket) return socket;
  EXPECT_EQ(ReceiveLimitOf(socket), 5000u);
  NetSetReceiveTimeout(socket, 100);
  char byte = 0;
  EXPECT_EQ(NetReceive(socket, &byte, 1), -1);
  EXPECT_EQ(NetLastError(), kNetErrorTimedOut);
  return socket;
}

// The server starts listening while the attempts go on: a later attempt on
// the same socket connects.
TEST_F(MessageWaitTest, ConnectRetryReachesAServerThatComesUpLate) {
  Listener listener(false);
  std::thread opener([&listener] {
    Sleep(1200);
    listener.Listen();
  });
  std::uint32_t start = TickCount();
  NetSocket socket = ConnectWithRetry(listener.port());
  std::uint32_t took = TickCount() - start;
  opener.join();
  ASSERT_NE(socket, kInvalidSocket);
  EXPECT_GE(took, 1000u);
  CloseConnection(socket);
}

// The first attempt is under way; FD_CONNECT ends its wait while pretend time
// goes by in 10 ms steps.
TEST_F(MessageWaitTest, ConnectRetryTakesAConnectUnderWayWithoutWaitingOutItsSlot) {
  Listener listener;
  PretendWaitClock clock(10);
  NetSocket socket = ConnectWithRetry(listener.port());
  ASSERT_NE(socket, kInvalidSocket);
  EXPECT_LT(clock.elapsed(), 500u);
  CloseConnection(socket);
}

TEST_F(MessageWaitTest, ConnectWithoutRetryFailsAtOnceWithoutDispatching) {
  std::uint16_t port = RefusedPort();
  PostMessageW(window_, kProbeMessage, 0, 0);
  NetSocket socket = kInvalidSocket;
  PretendWaitClock clock;
  const StepResult result = ConnectToServer("127.0.0.1", port, 5, 0, &socket, nullptr);
  EXPECT_EQ(socket, kInvalidSocket);
  EXPECT_EQ(result.fault, Fault::kConnect);
  EXPECT_EQ(result.code, 10061);  // WSAECONNREFUSED
  EXPECT_TRUE(clock.asked().empty());  // no wait at all
  EXPECT_EQ(seen_.probes, 0);
}

}  // namespace
}  // namespace authlink
