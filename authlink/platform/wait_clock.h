// What the platform's waits share: the clock they go by (the tick counter,
// or a test's pretend clock installed with SetWaitClock) and the time left.
#ifndef AUTHLINK_PLATFORM_WAIT_CLOCK_H
#define AUTHLINK_PLATFORM_WAIT_CLOCK_H

#include <cstdint>

namespace authlink {

// ---- test seam (not exported) -----------------------------------------------
// The clock the waits of wait.h go by. With one installed, a wait reads its
// time from ticks, looks at the socket and the message queue without
// blocking, and calls pass(left) where it would have slept for `left` ms: a pretend
// clock moves its time on there and counts what was asked for, so tests check
// the waits by what they did rather than by how long a loaded machine took.
struct WaitClock {
  std::uint32_t (*ticks)();
  void (*pass)(std::uint32_t milliseconds);
};

// nullptr: the tick counter and real sleeping again.
void SetWaitClock(const WaitClock* clock);

// The time the waits go by: the installed clock's, else the tick counter's.
std::uint32_t WaitNow();

// Milliseconds left of a wait of `milliseconds` begun at `start`; 0 once over.
std::uint32_t WaitLeft(std::uint32_t start, std::uint32_t milliseconds);

// How long one system call may block while `left` ms remain: 0 under a test
// clock, which then lets the time pass through PassPretendTime.
int BlockingMs(std::uint32_t left);

// Where a wait has found nothing to do for `left` ms. True when a test clock
// took that time; false under the real clock (the caller sleeps or has slept).
bool PassPretendTime(std::uint32_t left);

}  // namespace authlink

#endif
