#include "tests/support/small_stack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace test_support {
namespace {

constexpr unsigned char kUnused = 0xA7;

struct Run {
  void (*call)(void*);
  void* context;
  std::uintptr_t entry;  // the thread's first frame
};

void* Enter(void* argument) {
  Run* run = static_cast<Run*>(argument);
  run->entry = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  run->call(run->context);
  return nullptr;
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// Runs call on a stack of `size` bytes with inaccessible pages below it
// (at least one, more where the C library wants a larger stack than that:
// it is given them as part of the stack, untouched); the thread's entry
// frame comes back in run->entry, the lowest byte touched in *lowest.
bool RunOn(std::size_t size, Run* run, std::uintptr_t* base, std::uintptr_t* lowest) {
  const std::size_t page = PageSize();
  const std::size_t minimum = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  std::size_t guard = page;
  if (size + guard < minimum) guard = (minimum - size + page - 1) / page * page;
  const std::size_t mapped = guard + (size + page - 1) / page * page;
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  unsigned char* bytes = static_cast<unsigned char*>(area);
  mprotect(bytes, guard, PROT_NONE);
  std::memset(bytes + guard, kUnused, size);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  const bool started = pthread_attr_setstack(&attributes, bytes, guard + size) == 0 &&
                       pthread_create(&thread, &attributes, &Enter, run) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  std::size_t i = 0;
  while (i < size && bytes[guard + i] == kUnused) ++i;
  *base = reinterpret_cast<std::uintptr_t>(bytes + guard);
  *lowest = *base + i;
  munmap(area, mapped);
  return started;
}

}  // namespace

bool StackBoundsMeasurable() {
  // Valgrind runs the threads on stacks of its own choosing.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return false;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
  return false;
#else
  return true;
#endif
#else
  return true;
#endif
}

std::size_t RunOnSmallStack(std::size_t bound, void (*call)(void*), void* context) {
  // The C library keeps the thread's own record and static TLS at the top of
  // a stack it is given: found first on a roomy stack, then added, so that
  // the call itself has just `bound` below its entry.
  Run probe = {[](void*) {}, nullptr, 0};
  std::uintptr_t base = 0;
  std::uintptr_t lowest = 0;
  const std::size_t roomy = 1024 * 1024;
  if (!RunOn(roomy, &probe, &base, &lowest)) return 0;
  const std::size_t above = base + roomy - probe.entry;
  Run run = {call, context, 0};
  const std::size_t size = (bound + above + 63) / 64 * 64;
  if (!RunOn(size, &run, &base, &lowest)) return 0;
  return run.entry > lowest ? run.entry - lowest : 0;
}

}  // namespace test_support
