// Client and peer on two different CPUs for the transaction figures: where
// the two land moves the ratios more than the code does.
#ifndef BENCH_BENCH_PINNING_H
#define BENCH_BENCH_PINNING_H

#include <pthread.h>
#include <sched.h>

namespace bench_pinning {

enum Side { kClient = 0, kPeer = 1 };

// Pins the calling thread to the side's CPU: the first (client) or the
// second (peer) CPU this process may run on. False, unpinned, with fewer.
inline bool PinThisThread(Side side) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  int seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != side) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  return false;
}

// Lets the calling thread run anywhere again.
inline void UnpinThisThread() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed);
  }
}

}  // namespace bench_pinning

#endif
