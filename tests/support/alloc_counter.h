// Counting the heap allocations of a call: a program that uses this gets
// malloc, calloc, realloc and the aligned allocators of its own (glibc's
// under them), which count what the calling thread allocates while
// CountAllocations() runs a call.
//
//     EXPECT_EQ(test_support::CountAllocations([&] { Call(); }), 0);
//
// Sanitizers bring allocators of their own: kAllocationsCountable is false
// under them, and nothing is replaced.
#ifndef TESTS_SUPPORT_ALLOC_COUNTER_H
#define TESTS_SUPPORT_ALLOC_COUNTER_H

#include <functional>

namespace test_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TEST_SUPPORT_ALLOCATIONS_COUNTABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TEST_SUPPORT_ALLOCATIONS_COUNTABLE 0
#endif
#endif
#ifndef TEST_SUPPORT_ALLOCATIONS_COUNTABLE
#define TEST_SUPPORT_ALLOCATIONS_COUNTABLE 1
#endif
constexpr bool kAllocationsCountable = TEST_SUPPORT_ALLOCATIONS_COUNTABLE != 0;

// The allocations the calling thread made during call.
long CountAllocations(const std::function<void()>& call);

}  // namespace test_support

#endif
