// The waits of the connect retry loop, by the tick counter (clock.h).
//
// Both waits keep the calling thread responsive: on Windows they sleep until
// a window message comes or the time is up and dispatch each message as it
// arrives (WM_QUIT is kept and posted again when the wait ends, for the
// application's own loop); on Linux, which has no message queue, they sleep.
#ifndef AUTHLINK_PLATFORM_WAIT_H
#define AUTHLINK_PLATFORM_WAIT_H

#include <cstdint>

#include "authlink/platform/clock.h"
#include "authlink/platform/net.h"
#include "authlink/platform/wait_clock.h"

namespace authlink {

// Waits `milliseconds` by the tick counter, serving messages.
void WaitServingMessages(std::uint32_t milliseconds);

// Waits for the connect under way on the non-blocking socket, serving
// messages, for at most `milliseconds`. Returns true the moment the
// connection is up; false once the time is up, the connect having failed
// (the rest of the time is still waited out) or still being under way.
bool WaitForConnection(NetSocket socket, std::uint32_t milliseconds);

}  // namespace authlink

#endif
