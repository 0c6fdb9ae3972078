// Running a call on a thread whose stack is just a given bound, with an
// inaccessible guard page below it: a call that needs more than the bound
// faults on the guard page instead of passing unnoticed. The stack is filled
// with a pattern first, so the depth the call reached is measured as well.
#ifndef TESTS_SUPPORT_SMALL_STACK_H
#define TESTS_SUPPORT_SMALL_STACK_H

#include <cstddef>
#include <functional>

namespace test_support {

// False under a sanitizer, whose instrumented frames are larger.
bool StackBoundsMeasurable();

// Runs call on a thread of its own whose stack, below the thread's entry,
// holds `bound` bytes and then the guard page. Returns the bytes of that
// stack the call used (0 when the thread could not be made).
std::size_t RunOnSmallStack(std::size_t bound, const std::function<void()>& call);

}  // namespace test_support

#endif
