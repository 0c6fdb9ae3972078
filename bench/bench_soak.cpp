// Soak run of the approval client against the reference server on loopback.
//
// BM_Soak: 20,000 sequential transactions (kinds 1, 2 and 3 in turn): wall
// latency p50 and p99, client thread CPU per transaction, and the process's
// open descriptors and resident memory before and after, which must not grow.
// BM_SoakBareExchange runs the same sends and receives without cryptography
// against a bare peer, for the ratio printed at the end. Client and peer run
// pinned to two different CPUs. The fault soaks: bench_fault_soak.cpp.
//
// Run: scripts/bench.sh Soak   (a few minutes; not part of the tests)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "authlink.h"
#include "bench/bare_exchange.h"
#include "bench/bench_clock.h"
#include "bench/bench_pinning.h"
#include "bench/bench_server.h"
#include "bench/soak_fixture.h"

namespace {

constexpr int kBufferSize = AUTHLINK_REPLY_BUFFER_SIZE;

using bench_clock::ThreadCpuSeconds;
using bench_clock::WallSeconds;
using namespace soak_fixture;

bench_server::BenchServer& TheServer() {
  static bench_server::BenchServer server;
  return server;
}

struct SoakFigures {
  double p50_us = 0, p99_us = 0, cpu_us = 0;
  long count = 0;
};
SoakFigures g_soak_figures, g_bare_figures;

// ---- BM_Soak -----------------------------------------------------------------

void BM_Soak(benchmark::State& state) {
  bench_server::BenchServer& setup = TheServer();
  setup.UseSettings("authlink.conf", false);
  SimProcess process(setup.folder, setup.folder + "/server-private.pem");
  const bool separate = process.port != 0;
  const int port = separate ? process.port : setup.port();
  bench_pinning::PinThisThread(bench_pinning::kClient);
  const std::string messages[3] = {Kind1Message(port % 2 != 0), Kind2Message(), Kind3Message()};
  char reply[kBufferSize];
  // Written in place: filling a reserved vector would touch a new page every
  // 512 transactions and show as resident growth of this process.
  std::vector<double> latencies(static_cast<std::size_t>(state.max_iterations), 0.0);
  double cpu_total = 0;
  long failures = 0, n = 0;
  // One transaction first, so that one-time set-up is not counted as growth.
  std::vector<char> warm(messages[1].begin(), messages[1].end());
  RequestApproval("127.0.0.1", port, 2, warm.data(), static_cast<int>(warm.size()), reply, 5, 0);
  const int fds_before = OpenDescriptors();
  const long rss_before = ResidentKb();
  long rss_half = 0;  // halfway: growth would show as a steady climb
  for (auto _ : state) {
    const int kind = static_cast<int>(n % 3) + 1;
    std::vector<char> message(messages[kind - 1].begin(), messages[kind - 1].end());
    const double cpu = ThreadCpuSeconds(), wall = WallSeconds();
    const int result = RequestApproval("127.0.0.1", port, kind, message.data(),
                                       static_cast<int>(message.size()), reply, 5, 0);
    latencies[static_cast<std::size_t>(n)] = (WallSeconds() - wall) * 1e6;
    cpu_total += ThreadCpuSeconds() - cpu;
    if (result <= 0) ++failures;
    if (++n == state.max_iterations / 2) rss_half = ResidentKb();
  }
  bench_pinning::UnpinThisThread();
  g_soak_figures = {Percentile(latencies, 0.5), Percentile(latencies, 0.99), cpu_total / n * 1e6, n};
  state.counters["p50_us"] = g_soak_figures.p50_us;
  state.counters["p99_us"] = g_soak_figures.p99_us;
  state.counters["client_cpu_us"] = g_soak_figures.cpu_us;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["fds_before"] = fds_before;
  state.counters["fds_after"] = OpenDescriptors();
  state.counters["rss_kb_before"] = static_cast<double>(rss_before);
  state.counters["rss_kb_half"] = static_cast<double>(rss_half);
  state.counters["rss_kb_after"] = static_cast<double>(ResidentKb());
  // 1: the server ran as a process of its own, so the memory is the client's.
  state.counters["server_apart"] = separate ? 1 : 0;
  if (failures > 0) state.SkipWithError("transactions failed");
}

// ---- BM_SoakBareExchange -----------------------------------------------------

// Byte counts of the kind-2 transaction: key frame, sealed request, sealed
// reply (the message itself), ACK, EOT.
constexpr int kKeyFrameBytes = 135;
int SealedFrameBytes(std::size_t plaintext) { return 6 + static_cast<int>((plaintext / 16 + 1) * 16); }

void BM_SoakBareExchange(benchmark::State& state) {
  const std::string message = Kind2Message();
  const bare_exchange::Sizes sizes = {kKeyFrameBytes, SealedFrameBytes(message.size() + 1),
                                      SealedFrameBytes(message.size())};
  bare_exchange::BarePeer peer(sizes, false);
  bench_pinning::PinThisThread(bench_pinning::kClient);
  std::vector<double> latencies;
  double cpu_total = 0;
  long n = 0;
  for (auto _ : state) {
    const double cpu = ThreadCpuSeconds(), wall = WallSeconds();
    const bool ok = bare_exchange::BareExchange(peer.port(), sizes, true);
    latencies.push_back((WallSeconds() - wall) * 1e6);
    cpu_total += ThreadCpuSeconds() - cpu;
    ++n;
    if (!ok) state.SkipWithError("bare exchange failed");
  }
  bench_pinning::UnpinThisThread();
  g_bare_figures = {Percentile(latencies, 0.5), Percentile(latencies, 0.99), cpu_total / n * 1e6, n};
  state.counters["p50_us"] = g_bare_figures.p50_us;
  state.counters["p99_us"] = g_bare_figures.p99_us;
  state.counters["client_cpu_us"] = g_bare_figures.cpu_us;
}

BENCHMARK(BM_Soak)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoakBareExchange)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_soak_figures.count > 0 && g_bare_figures.count > 0) {
    std::printf("ratio soak RequestApproval / bare exchange: client CPU %.2f, p50 %.2f, p99 %.2f\n",
                g_soak_figures.cpu_us / g_bare_figures.cpu_us,
                g_soak_figures.p50_us / g_bare_figures.p50_us,
                g_soak_figures.p99_us / g_bare_figures.p99_us);
  }
  benchmark::Shutdown();
  return 0;
}
