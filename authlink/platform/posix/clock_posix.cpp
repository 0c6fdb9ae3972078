#include <time.h>

#include "authlink/platform/clock.h"

namespace authlink {

std::int64_t SteadyMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Wrapping arithmetic in 32 bits gives the same count as the full value cut
// to 32 bits, and needs no 64-bit division (a runtime call on 32-bit ARM).
std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec) * 1000u +
         static_cast<std::uint32_t>(now.tv_nsec) / 1000000u;
}

std::int64_t UtcMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace authlink
