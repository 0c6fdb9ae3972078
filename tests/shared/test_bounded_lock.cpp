// The shared lock: had at once when free; when another thread holds it, a
// wait gives up (a try at once, or a wait with a bound) and leaves it held.
#include "shared/bounded_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

shared::BoundedLock g_lock;  // statically initialised, as in the libraries

// Runs `attempt` on a thread of its own while the test thread holds g_lock.
bool WhileHeld(bool (*attempt)()) {
  const shared::LockHold hold(&g_lock);
  EXPECT_TRUE(hold.held());
  std::packaged_task<bool()> task(attempt);
  std::future<bool> result = task.get_future();
  std::thread other(std::move(task));
  other.join();
  return result.get();
}

TEST(BoundedLock, HeldByAnotherThreadTheWaitGivesUp) {
  EXPECT_FALSE(WhileHeld([] { return shared::LockWithin(&g_lock, 0); }));
  EXPECT_FALSE(WhileHeld([] { return shared::LockWithin(&g_lock, 20); }));
  EXPECT_FALSE(WhileHeld([] { return shared::LockHold(&g_lock, 20).held(); }));
}

TEST(BoundedLock, FreeItIsHadAndLeftFree) {
  {
    const shared::LockHold hold(&g_lock, 0);
    EXPECT_TRUE(hold.held());
  }
  ASSERT_TRUE(shared::LockWithin(&g_lock, 0));
  shared::Unlock(&g_lock);
  // Released by the thread that had it, it is free for another.
  std::packaged_task<bool()> task([] {
    const bool had = shared::LockWithin(&g_lock, 20);
    if (had) shared::Unlock(&g_lock);
    return had;
  });
  std::future<bool> result = task.get_future();
  std::thread other(std::move(task));
  other.join();
  EXPECT_TRUE(result.get());
}

}  // namespace
