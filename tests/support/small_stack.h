// Running a call on a thread whose stack is just a given bound, with an
// inaccessible guard page below it: a call that needs more than the bound
// faults on the guard page instead of passing unnoticed. The stack is filled
// with a pattern first, so the depth the call reached is measured as well.
#ifndef TESTS_SUPPORT_SMALL_STACK_H
#define TESTS_SUPPORT_SMALL_STACK_H

#include <cstddef>
#include <utility>

namespace test_support {

// False under a sanitizer, whose instrumented frames are larger, and under
// valgrind.
bool StackBoundsMeasurable();

// Runs call(context) on a thread of its own whose stack, below the thread's
// entry, holds `bound` bytes and then the guard page. Returns the bytes of
// that stack the call used (0 when the thread could not be made).
std::size_t RunOnSmallStack(std::size_t bound, void (*call)(void*), void* context);

// The same for any callable, through one plain function: no frames of a
// std::function between the thread's entry and the call.
template <typename Call>
std::size_t RunOnSmallStack(std::size_t bound, Call&& call) {
  using Stored = std::remove_reference_t<Call>;
  return RunOnSmallStack(
      bound, [](void* context) { (*static_cast<Stored*>(context))(); },
      const_cast<void*>(static_cast<const void*>(&call)));
}

}  // namespace test_support

#endif
