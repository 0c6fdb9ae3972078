// What the platform's waits share: the clock they go by (the tick counter,
// or a test's pretend clock installed with SetWaitClock) and the time left.
#ifndef AUTHLINK_PLATFORM_WAIT_CLOCK_H
#define AUTHLINK_PLATFORM_WAIT_CLOCK_H

#include <cstdint>

namespace authlink {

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
