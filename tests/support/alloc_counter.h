// Counting the heap allocations a thread makes, by an interposed malloc
// (and calloc, realloc, the aligned forms) in the test program itself: every
// allocation of the process, the C library's own (fopen, stdio buffers)
// included, passes through it. Linked only into the programs that count (the
// alloc_counter library), never under a sanitizer, which brings its own.
#ifndef TESTS_SUPPORT_ALLOC_COUNTER_H
#define TESTS_SUPPORT_ALLOC_COUNTER_H

#include <cstddef>

namespace test_support {

struct AllocationCount {
  long calls;
  std::size_t bytes;
};

// True when the interposer sees this program's allocations (false under a
// sanitizer or valgrind, whose own malloc takes the calls).
bool AllocationsCounted();

// Counts what the constructing thread allocates until Stop or destruction.
// Counters do not nest.
class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  AllocationCount Stop();

 private:
  bool running_;
};

}  // namespace test_support

#endif
