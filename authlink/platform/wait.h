// The millisecond tick counter and the waits of the connect retry loop.
//
// Both waits keep the calling thread responsive: on Windows they sleep until
// a window message comes or the time is up and dispatch each message as it
// arrives (WM_QUIT is kept and posted again when the wait ends, for the
// application's own loop); on Linux, which has no message queue, they sleep.
#ifndef AUTHLINK_PLATFORM_WAIT_H
#define AUTHLINK_PLATFORM_WAIT_H

#include <cstdint>

#include "authlink/platform/net.h"

namespace authlink {

// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
std::uint32_t TickCount();

// Waits `milliseconds` by the tick counter, serving messages.
void WaitServingMessages(std::uint32_t milliseconds);

// Waits for the connect under way on the non-blocking socket, serving
// messages, for at most `milliseconds`. Returns true the moment the
// connection is up; false once the time is up, the connect having failed
// (the rest of the time is still waited out) or still being under way.
bool WaitForConnection(NetSocket socket, std::uint32_t milliseconds);

// ---- test seam (not exported) -----------------------------------------------
// The clock the two waits go by. With one installed, a wait reads its time
// from ticks, looks at the socket and the message queue without blocking,
// and calls pass(left) where it would have slept for `left` ms: a pretend
// clock moves its time on there and counts what was asked for, so tests check
// the waits by what they did rather than by how long a loaded machine took.
struct WaitClock {
  std::uint32_t (*ticks)();
  void (*pass)(std::uint32_t milliseconds);
};

// nullptr: the tick counter and real sleeping again.
void SetWaitClock(const WaitClock* clock);

}  // namespace authlink

#endif
