// What the Windows tests read off Winsock itself: a refusing port, a
// socket's receive limit, and whether the library has been ended.
#ifndef TESTS_WINDOWS_WINSOCK_PROBES_H
#define TESTS_WINDOWS_WINSOCK_PROBES_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

#include <cstdint>

#include "authlink/platform/net.h"
#include "tests/windows/winsock_loopback_listener.h"

namespace authlink {

constexpr int kNotInitialised = 10093;  // WSANOTINITIALISED

// A port on which nothing listens: bound, read, closed.
inline std::uint16_t RefusedPort() { return LoopbackListener(false).port(); }

inline DWORD ReceiveLimitOf(NetSocket socket) {
  DWORD limit = 0;
  int size = sizeof limit;
  getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO,
             reinterpret_cast<char*>(&limit), &size);
  return limit;
}

// The library is ended completely when a fresh socket cannot be made.
inline bool LibraryEnded() {
  NetSocket probe = NetOpenStreamSocket();
  if (probe != kInvalidSocket) {
    NetCloseSocket(probe);
    return false;
  }
  return NetLastError() == kNotInitialised;
}

}  // namespace authlink

#endif
