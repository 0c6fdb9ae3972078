#include "authlink/platform/wait_clock.h"

#include <climits>

#include "authlink/platform/clock.h"

namespace authlink {
namespace {

const WaitClock* g_wait_clock = nullptr;

}  // namespace

void SetWaitClock(const WaitClock* clock) { g_wait_clock = clock; }

std::uint32_t WaitNow() { return g_wait_clock != nullptr ? g_wait_clock->ticks() : TickCount(); }

std::uint32_t WaitLeft(std::uint32_t start, std::uint32_t milliseconds) {
  const std::uint32_t elapsed = WaitNow() - start;
  return elapsed >= milliseconds ? 0 : milliseconds - elapsed;
}

int BlockingMs(std::uint32_t left) {
  if (g_wait_clock != nullptr) return 0;
  return left > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(left);
}

bool PassPretendTime(std::uint32_t left) {
  if (g_wait_clock == nullptr) return false;
  g_wait_clock->pass(left);
  return true;
}

}  // namespace authlink
