// The clocks of the trace, the exchange's steps and the waits, from the system
// (clock_gettime; the performance counter and the system time on Windows).
#ifndef AUTHLINK_PLATFORM_CLOCK_H
#define AUTHLINK_PLATFORM_CLOCK_H

#include <cstdint>

namespace authlink {

// A steady clock, in microseconds from an arbitrary start.
std::int64_t SteadyMicroseconds();

// Milliseconds since an arbitrary start, wrapping at 2^32 (GetTickCount).
std::uint32_t TickCount();

// The wall clock, ms since 1970 (UTC).
std::int64_t UtcMilliseconds();

}  // namespace authlink

#endif
