#include "tests/support/bounded_stack.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace test_support {
namespace {

constexpr unsigned char kPaint = 0xD7;

struct Switch {
  ucontext_t back;
  ucontext_t bounded;
  const std::function<void()>* call;
};

thread_local Switch* g_switch = nullptr;

void OnBoundedStack() { (*g_switch->call)(); }

std::size_t RunHere(std::size_t bound, const std::function<void()>& call) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = (bound + page - 1) / page * page;
  void* mapping = mmap(nullptr, page + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::runtime_error("mmap of the bounded stack failed");
  unsigned char* base = static_cast<unsigned char*>(mapping);
  if (mprotect(base, page, PROT_NONE) != 0) throw std::runtime_error("mprotect of the guard page failed");
  unsigned char* stack = base + page;
  std::memset(stack, kPaint, size);

  Switch s;
  s.call = &call;
  g_switch = &s;
  if (getcontext(&s.bounded) != 0) throw std::runtime_error("getcontext failed");
  s.bounded.uc_stack.ss_sp = stack;
  s.bounded.uc_stack.ss_size = size;
  s.bounded.uc_link = &s.back;
  makecontext(&s.bounded, OnBoundedStack, 0);
  if (swapcontext(&s.back, &s.bounded) != 0) throw std::runtime_error("swapcontext failed");
  g_switch = nullptr;

  std::size_t untouched = 0;
  while (untouched < size && stack[untouched] == kPaint) ++untouched;
  munmap(mapping, page + size);
  return size - untouched;
}

}  // namespace

std::size_t RunOnBoundedStack(std::size_t bound, const std::function<void()>& call) {
  std::size_t used = 0;
  std::thread runner([&] { used = RunHere(bound, call); });
  runner.join();
  return used;
}

}  // namespace test_support
