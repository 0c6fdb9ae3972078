// Clocks the benchmarks read around each transaction.
#ifndef BENCH_BENCH_CLOCK_H
#define BENCH_BENCH_CLOCK_H

#include <sys/resource.h>
#include <time.h>

namespace bench_clock {

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The thread's user-mode time and how often it slept (gave up its CPU to
// wait), from one getrusage.
struct ThreadUsage {
  double user_seconds;
  long sleeps;
};

inline ThreadUsage ReadThreadUsage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return {usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_nvcsw};
}

inline double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Sums of the client thread's clocks over the calls measured.
struct Totals {
  double cpu = 0, wall = 0, user = 0;
  long sleeps = 0, count = 0;
  double CpuUs() const { return count > 0 ? cpu / count * 1e6 : 0; }
  double WallUs() const { return count > 0 ? wall / count * 1e6 : 0; }
  double UserUs() const { return count > 0 ? user / count * 1e6 : 0; }
  double SleepsPerCall() const { return count > 0 ? static_cast<double>(sleeps) / count : 0; }
};

// Reads the thread's clocks when made; AddTo adds what has passed since as
// one call. Its rusage is read last before the call and its CPU clock first
// after it: scripts/bench-syscalls.sh finds each call between the two.
class Stopwatch {
 public:
  Stopwatch() : cpu_(ThreadCpuSeconds()), wall_(WallSeconds()), usage_(ReadThreadUsage()) {}
  void AddTo(Totals* totals) const {
    const double cpu = ThreadCpuSeconds();
    const double wall = WallSeconds();
    const ThreadUsage usage = ReadThreadUsage();
    totals->cpu += cpu - cpu_;
    totals->wall += wall - wall_;
    totals->user += usage.user_seconds - usage_.user_seconds;
    totals->sleeps += usage.sleeps - usage_.sleeps;
    ++totals->count;
  }

 private:
  double cpu_;
  double wall_;
  ThreadUsage usage_;
};

// Lets pause_us pass outside the benchmark's clocks (none for 0), so that
// the next transaction finds the server and both CPUs idle, as a terminal's
// transactions do, seconds apart.
template <typename BenchmarkState>
void PauseBetweenCalls(BenchmarkState& state, int pause_us) {
  if (pause_us <= 0) return;
  state.PauseTiming();
  const timespec pause = {pause_us / 1000000, pause_us % 1000000 * 1000L};
  nanosleep(&pause, nullptr);
  state.ResumeTiming();
}

}  // namespace bench_clock

#endif
