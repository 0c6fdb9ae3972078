// Request calls from many threads at once, each lane against its share of
// 16 reference servers on loopback.
//
// BM_OwnOutcomes: 32 lanes, 1,000 calls each, 4 of the 16 hosts faulting
// (one closes instead of EOT, one resets after the request, one sends a
// reply that does not unseal, one refuses): how many outcome records a lane
// read after its call were not that call's own (goal 0), and of them the
// failed calls that read COMPLETED and the completed ones that read a
// failure.
// BM_LaneThroughput: 16 lanes against 16 servers that all complete, with the
// journal and the trace on and off; the ratio of the two times per round,
// and the calls per second of each for comparing builds with this program.
//
// Run: scripts/bench.sh 'OwnOutcomes|LaneThroughput'   (not part of the tests)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "authlink.h"
#include "bench/bench_server.h"
#include "tests/support/outcome_lanes.h"

namespace {

using authlink_test::LaneHost;

constexpr int kHosts = 16;

bench_server::BenchServer& TheKey() {
  static bench_server::BenchServer key;
  return key;
}

// kHosts servers: the first `faulting` play the faulting kinds of host in
// turn, the rest complete.
struct Hosts {
  std::vector<const LaneHost*> plays;
  std::vector<std::unique_ptr<authlink_sim::Server>> servers;

  explicit Hosts(int faulting) {
    const std::vector<LaneHost>& kinds = authlink_test::LaneHosts();
    for (int i = 0; i < kHosts; ++i) {
      const LaneHost* host =
          i < faulting ? &kinds[1 + static_cast<std::size_t>(i) % (kinds.size() - 1)] : &kinds[0];
      plays.push_back(host);
      servers.push_back(authlink_test::StartLaneServer(*host, TheKey().private_pem));
    }
  }
};

struct Tally {
  std::atomic<long> calls{0}, not_own{0}, failed_read_completed{0}, completed_read_failure{0};
};

// `lanes` threads of `calls_each` calls, lane i's call c to host (i + c).
void RunLanes(const Hosts& hosts, int lanes, int calls_each, Tally* tally) {
  std::vector<std::thread> threads;
  for (int lane = 0; lane < lanes; ++lane) {
    threads.emplace_back([&hosts, lane, calls_each, tally] {
      for (int call = 0; call < calls_each; ++call) {
        const std::size_t at = static_cast<std::size_t>(lane + call) % kHosts;
        const authlink_test::LaneCall made =
            authlink_test::CallHost(*hosts.plays[at], hosts.servers[at]->port(), lane);
        AuthlinkOutcome outcome;
        AuthlinkGetOutcome(&outcome, sizeof outcome);
        ++tally->calls;
        if (!authlink_test::CheckOwnRecord(made, -2).empty()) ++tally->not_own;
        const bool read_completed = outcome.outcome == AUTHLINK_OUTCOME_COMPLETED;
        if (made.result <= 0 && read_completed) ++tally->failed_read_completed;
        if (made.result > 0 && !read_completed) ++tally->completed_read_failure;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Sends stderr to nowhere while it lives: the unsealing failures' lines.
struct QuietStderr {
  int kept = dup(2);
  QuietStderr() {
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, 2);
    close(nowhere);
  }
  ~QuietStderr() {
    dup2(kept, 2);
    close(kept);
  }
};

void BM_OwnOutcomes(benchmark::State& state) {
  TheKey().UseSettings("authlink.conf", false);
  Hosts hosts(4);
  Tally tally;
  {
    QuietStderr quiet;
    for (auto _ : state) RunLanes(hosts, 32, 1000, &tally);
  }
  state.counters["calls"] = static_cast<double>(tally.calls);
  state.counters["not_own"] = static_cast<double>(tally.not_own);
  state.counters["failed_read_completed"] = static_cast<double>(tally.failed_read_completed);
  state.counters["completed_read_failure"] = static_cast<double>(tally.completed_read_failure);
}
BENCHMARK(BM_OwnOutcomes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LaneThroughput(benchmark::State& state) {
  const bool on = state.range(0) != 0;
  bench_server::BenchServer& key = TheKey();
  const std::string conf = on ? "lanes-on.conf" : "lanes-off.conf";
  key.Use(key.WriteSettings(conf, on ? "reversal_journal = lanes.journal\n"
                                       "reversal_journal_key = 0F1E2D3C4B5A69788796A5B4C3D2E1F0\n"
                                       "trace_file = lanes.trace\n"
                                     : ""));
  Hosts hosts(0);
  Tally tally;
  RunLanes(hosts, 16, 10, &tally);  // settings and key read, journal made
  tally.calls = 0;
  for (auto _ : state) RunLanes(hosts, 16, 100, &tally);
  state.counters["calls_per_s"] =
      benchmark::Counter(static_cast<double>(tally.calls), benchmark::Counter::kIsRate);
  state.counters["not_own"] = static_cast<double>(tally.not_own);
}
BENCHMARK(BM_LaneThroughput)
    ->ArgName("journal_and_trace")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
