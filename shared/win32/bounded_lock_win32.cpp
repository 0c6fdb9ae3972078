// SRW locks have no timed wait: the lock is tried until the deadline, by the
// performance counter, yielding between tries and then sleeping.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/bounded_lock.h"

namespace shared {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRW lock is one pointer");

PSRWLOCK Srw(BoundedLock* lock) { return reinterpret_cast<PSRWLOCK>(&lock->srw); }

std::int64_t CounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

}  // namespace

bool LockWithin(BoundedLock* lock, std::uint32_t milliseconds) {
  if (TryAcquireSRWLockExclusive(Srw(lock))) return true;
  if (milliseconds == 0) return false;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const std::int64_t deadline = CounterNow() + frequency.QuadPart * milliseconds / 1000;
  for (int tries = 0;; ++tries) {
    if (tries < 64) {
      SwitchToThread();
    } else {
      Sleep(1);
    }
    if (TryAcquireSRWLockExclusive(Srw(lock))) return true;
    if (CounterNow() >= deadline) return false;
  }
}

void Unlock(BoundedLock* lock) { ReleaseSRWLockExclusive(Srw(lock)); }

}  // namespace shared
