// A successful RequestApproval against the reference server on loopback with
// ConnectRetry off and on, in the same run: the retry loop must not cost a
// successful call more than the connect itself (goal: within 1 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "authlink.h"
#include "bench/bench_clock.h"
#include "bench/bench_server.h"

namespace {

const std::string kMessage(96, 'M');
constexpr int kSealedReply = 112;  // "2" + 96 bytes seal to 112

bench_clock::Totals g_retry[2];

void BM_SuccessfulCall(benchmark::State& state) {
  // The server key as numbers in the settings file.
  static const bench_server::BenchServer setup(bench_server::KeyForm::kNumbers);
  const int retry = static_cast<int>(state.range(0));
  std::vector<char> message(kMessage.begin(), kMessage.end());
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  bench_clock::Totals& totals = g_retry[retry];
  totals = bench_clock::Totals{};
  for (auto _ : state) {
    const bench_clock::Stopwatch watch;
    const int result = RequestApproval("127.0.0.1", setup.port(), 2, message.data(),
                                       static_cast<int>(message.size()), reply, 5, retry);
    watch.AddTo(&totals);
    if (result != kSealedReply) state.SkipWithError("transaction failed");
  }
  state.counters["wall_us"] = totals.WallUs();
  state.counters["client_cpu_us"] = totals.CpuUs();
}

BENCHMARK(BM_SuccessfulCall)->ArgName("ConnectRetry")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_retry[0].count > 0 && g_retry[1].count > 0) {
    const double off = g_retry[0].WallUs(), on = g_retry[1].WallUs();
    std::printf("ConnectRetry on / off: wall %.2f, on - off %+.3f ms a call (goal: within 1 ms)\n",
                on / off, (on - off) / 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
