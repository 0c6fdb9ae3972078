// The lock both libraries keep their shared state under: the platform's own
// mutex (pthread, an SRW lock on Windows), taken with a bounded wait, so no
// call can hang behind another that is stuck. Statically initialised: no
// constructor runs and nothing of the C++ run-time is needed.
#ifndef SHARED_BOUNDED_LOCK_H
#define SHARED_BOUNDED_LOCK_H

#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace shared {

struct BoundedLock {
#if defined(_WIN32)
  void* srw = nullptr;  // an SRWLOCK, which is one pointer, SRWLOCK_INIT all zero
#else
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
#endif
};

// Every section under such a lock is a copy or a few file calls; a wait this
// long means a stuck holder, and the caller goes on without the shared state.
constexpr std::uint32_t kLockWaitMs = 2000;

// Takes the lock, waiting at most `milliseconds` (0: only when it is free).
bool LockWithin(BoundedLock* lock, std::uint32_t milliseconds);
void Unlock(BoundedLock* lock);

// Holds the lock for a scope when it was had within the wait.
class LockHold {
 public:
  explicit LockHold(BoundedLock* lock, std::uint32_t milliseconds = kLockWaitMs)
      : lock_(LockWithin(lock, milliseconds) ? lock : nullptr) {}
  ~LockHold() {
    if (lock_ != nullptr) Unlock(lock_);
  }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
  bool held() const { return lock_ != nullptr; }

 private:
  BoundedLock* lock_;
};

}  // namespace shared

#endif
