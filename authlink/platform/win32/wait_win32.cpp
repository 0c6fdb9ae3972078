// The tick counter and the waits that keep the caller's windows alive: they
// sleep in MsgWaitForMultipleObjectsEx until a message comes, the socket's
// connect event is set or the time is up, and dispatch what came at once.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>

#include "authlink/platform/wait.h"
#include "authlink/platform/wait_clock.h"

namespace authlink {
namespace {

// Should the wait itself fail, the queue is still served this often.
constexpr DWORD kFallbackPollMs = 10;

// WM_QUIT cannot be dispatched: it is kept and posted again when the wait
// ends, for the application's own loop.
struct QuitRequest {
  bool seen = false;
  WPARAM code = 0;
};

void DispatchWaitingMessages(QuitRequest* quit) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit->seen = true;
      quit->code = message.wParam;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Sleeps until the event (none: nullptr) is set, a message waits or `left`
// ms pass; dispatches the messages. True when the event was set.
bool SleepOnce(HANDLE event, std::uint32_t left, QuitRequest* quit) {
  const DWORD count = event != nullptr ? 1 : 0;
  const DWORD woke = MsgWaitForMultipleObjectsEx(count, event != nullptr ? &event : nullptr,
                                                 static_cast<DWORD>(BlockingMs(left)),
                                                 QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (count == 1 && woke == WAIT_OBJECT_0) return true;
  if (woke == WAIT_TIMEOUT) {
    PassPretendTime(left);
    return false;
  }
  if (woke == WAIT_FAILED) Sleep(left < kFallbackPollMs ? left : kFallbackPollMs);
  DispatchWaitingMessages(quit);
  return false;
}

void ServeMessagesUntil(std::uint32_t start, std::uint32_t milliseconds, QuitRequest* quit) {
  for (std::uint32_t left; (left = WaitLeft(start, milliseconds)) > 0;) {
    SleepOnce(nullptr, left, quit);
  }
}

// True when FD_CONNECT has come, with *connected telling how it ended.
bool ConnectEnded(SOCKET handle, WSAEVENT event, bool* connected) {
  WSANETWORKEVENTS events;
  if (WSAEnumNetworkEvents(handle, event, &events) != 0) return true;  // cannot tell: failed
  if ((events.lNetworkEvents & FD_CONNECT) == 0) return false;
  *connected = events.iErrorCode[FD_CONNECT_BIT] == 0;
  return true;
}

}  // namespace

void WaitServingMessages(std::uint32_t milliseconds) {
  QuitRequest quit;
  ServeMessagesUntil(WaitNow(), milliseconds, &quit);
  if (quit.seen) PostQuitMessage(static_cast<int>(quit.code));
}

// The socket's FD_CONNECT event beside the message queue. Selecting the event
// after the connect call is enough: Winsock records FD_CONNECT at selection
// when the connection is already up. The selection is cancelled before
// returning, so the socket can be made blocking again.
bool WaitForConnection(NetSocket socket, std::uint32_t milliseconds) {
  const std::uint32_t start = WaitNow();
  const SOCKET handle = static_cast<SOCKET>(socket);
  QuitRequest quit;
  bool connected = false;
  WSAEVENT event = WSACreateEvent();
  if (event != WSA_INVALID_EVENT) {
    if (WSAEventSelect(handle, event, FD_CONNECT) == 0) {
      for (std::uint32_t left; (left = WaitLeft(start, milliseconds)) > 0;) {
        if (SleepOnce(event, left, &quit) && ConnectEnded(handle, event, &connected)) break;
      }
      WSAEventSelect(handle, nullptr, 0);
    }
    WSACloseEvent(event);
  }
  if (!connected) ServeMessagesUntil(start, milliseconds, &quit);
  if (quit.seen) PostQuitMessage(static_cast<int>(quit.code));
  return connected;
}

}  // namespace authlink
