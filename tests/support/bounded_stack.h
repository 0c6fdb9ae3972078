// Running a call on a stack of a given size with an inaccessible guard page
// right below it, to prove a library call's stack bound: a call that needs
// more touches the guard page and the process dies with SIGSEGV. The call
// runs on a thread of its own, switched onto the bounded stack (the thread's
// own start-up frames and thread block stay outside the bound). The stack is
// painted first, so the depth the call reached can be read back.
//
//     const std::size_t used = test_support::RunOnBoundedStack(8192, [] { Call(); });
//
// Sanitizers inflate stacks and do not follow stack switches:
// test_support::kStackBoundsMeasurable is false under them.
#ifndef TESTS_SUPPORT_BOUNDED_STACK_H
#define TESTS_SUPPORT_BOUNDED_STACK_H

#include <cstddef>
#include <functional>

namespace test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kStackBoundsMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kStackBoundsMeasurable = false;
#else
constexpr bool kStackBoundsMeasurable = true;
#endif
#else
constexpr bool kStackBoundsMeasurable = true;
#endif

// Runs call on a stack of bound bytes (rounded up to whole pages) above a
// guard page and returns how many bytes of it the call used.
std::size_t RunOnBoundedStack(std::size_t bound, const std::function<void()>& call);

}  // namespace test_support

#endif
