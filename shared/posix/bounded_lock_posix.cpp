#include <pthread.h>
#include <time.h>

#include "shared/bounded_lock.h"

#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30)) && \
    !defined(__SANITIZE_THREAD__)
#define SHARED_LOCK_BY_MONOTONIC_CLOCK 1
#else
#define SHARED_LOCK_BY_MONOTONIC_CLOCK 0
#endif

namespace shared {

bool LockWithin(BoundedLock* lock, std::uint32_t milliseconds) {
  if (pthread_mutex_trylock(&lock->mutex) == 0) return true;
  if (milliseconds == 0) return false;
  // By the monotonic clock where the C library can, so a clock set back
  // cannot stretch the wait (not under ThreadSanitizer, which does not see
  // a lock taken by pthread_mutex_clocklock).
#if SHARED_LOCK_BY_MONOTONIC_CLOCK
  constexpr clockid_t kClock = CLOCK_MONOTONIC;
#else
  constexpr clockid_t kClock = CLOCK_REALTIME;
#endif
  timespec deadline{};
  clock_gettime(kClock, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
#if SHARED_LOCK_BY_MONOTONIC_CLOCK
  return pthread_mutex_clocklock(&lock->mutex, kClock, &deadline) == 0;
#else
  return pthread_mutex_timedlock(&lock->mutex, &deadline) == 0;
#endif
}

void Unlock(BoundedLock* lock) { pthread_mutex_unlock(&lock->mutex); }

}  // namespace shared
