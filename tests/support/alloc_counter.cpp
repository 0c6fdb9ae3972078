#include "tests/support/alloc_counter.h"

#include <cstdlib>
#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define ALLOC_COUNTER_OFF 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ALLOC_COUNTER_OFF 1
#endif

namespace {

// Plain thread-locals of this program: initial-exec, nothing allocated to
// reach them.
thread_local bool t_counting = false;
thread_local long t_calls = 0;
thread_local std::size_t t_bytes = 0;

inline void Note(std::size_t size) {
  if (!t_counting) return;
  ++t_calls;
  t_bytes += size;
}

}  // namespace

#if !defined(ALLOC_COUNTER_OFF)
// glibc's own allocator under its internal names; ours only counts.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* area, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* area);

void* malloc(std::size_t size) {
  Note(size);
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  Note(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* area, std::size_t size) {
  Note(size);
  return __libc_realloc(area, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  Note(size);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  Note(size);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** area, std::size_t alignment, std::size_t size) {
  Note(size);
  *area = __libc_memalign(alignment, size);
  return *area != nullptr ? 0 : 12;  // ENOMEM
}
void free(void* area) { __libc_free(area); }
}
#endif

namespace test_support {

bool AllocationsCounted() {
#if defined(ALLOC_COUNTER_OFF)
  return false;
#else
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return false;
  CountAllocations counter;
  void* volatile probe = std::malloc(24);
  std::free(probe);
  return counter.Stop().calls == 1;
#endif
}

CountAllocations::CountAllocations() : running_(true) {
  t_calls = 0;
  t_bytes = 0;
  t_counting = true;
}

CountAllocations::~CountAllocations() {
  if (running_) Stop();
}

AllocationCount CountAllocations::Stop() {
  t_counting = false;
  running_ = false;
  return {t_calls, t_bytes};
}

}  // namespace test_support
