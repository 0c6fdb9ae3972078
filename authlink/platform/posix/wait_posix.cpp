// The Linux waits: a sleep, or a poll for the socket.
#include "authlink/platform/wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "authlink/platform/wait_clock.h"

namespace authlink {

// One sleep for the whole time; a signal only sends it round the loop again.
void WaitServingMessages(std::uint32_t milliseconds) {
  const std::uint32_t start = WaitNow();
  for (std::uint32_t left; (left = WaitLeft(start, milliseconds)) > 0;) {
    if (PassPretendTime(left)) continue;
    timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// Writable without an error is connected. An error or a hang-up (the connect
// failed, or none is under way) ends the watch, and the time is waited out.
bool WaitForConnection(NetSocket socket, std::uint32_t milliseconds) {
  const std::uint32_t start = WaitNow();
  pollfd watch{static_cast<int>(socket), POLLOUT, 0};
  for (std::uint32_t left; (left = WaitLeft(start, milliseconds)) > 0;) {
    watch.revents = 0;
    int ready = poll(&watch, 1, BlockingMs(left));
    if (ready == 0) {
      PassPretendTime(left);
      continue;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return true;
    break;
  }
  WaitServingMessages(WaitLeft(start, milliseconds));
  return false;
}

}  // namespace authlink
