// The trace's cost per completed transaction, on loopback against the
// reference server, with tracing off and on in the same run (goal: at most
// 3 us of client thread CPU and no system call beyond one stat and one
// write), client and peer pinned to two different CPUs. Three views:
// - BM_Transaction/trace:0 and /trace:1: the settings file without and with
//   trace_file, in separate runs (scripts/bench-syscalls.sh counts their
//   system calls);
// - BM_Interleaved/pause_us:1000 and /pause_us:0: off and on in turn, batch
//   by batch, so that the machine's drift falls on both alike, 1 ms apart
//   (the goal figure) and back to back;
// - BM_TraceLine: one line formatted and appended, nothing else.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/client/trace_log.h"
#include "bench/bench_clock.h"
#include "bench/bench_pinning.h"
#include "bench/bench_server.h"

namespace {

using bench_clock::ThreadCpuSeconds;
using bench_clock::Totals;

const std::string kMessage(96, 'M');
constexpr int kSealedReply = 112;  // "2" + 96 bytes seal to 112

Totals g_separate[2], g_interleaved[2][2], g_line;  // [1 ms apart][trace on]

// Two settings files, without and with the trace (large enough that no run
// rotates it), the server key as numbers.
struct TraceSetup {
  bench_server::BenchServer server{bench_server::KeyForm::kNumbers};
  std::string conf[2] = {
      server.WriteSettings("plain.conf"),
      server.WriteSettings("traced.conf",
                           "trace_file = authlink.trace\ntrace_max_bytes = 2000000000\n")};
  std::string trace = server.Path("authlink.trace");
};

TraceSetup& Setup() {
  static TraceSetup setup;
  return setup;
}

// One completed transaction, its client thread clocks added to totals.
bool Transaction(std::vector<char>* message, Totals* totals) {
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  const bench_clock::Stopwatch watch;
  const int result = RequestApproval("127.0.0.1", Setup().server.port(), 2, message->data(),
                                     static_cast<int>(message->size()), reply, 5, 0);
  watch.AddTo(totals);
  return result == kSealedReply;
}

void UseSettings(int on) {
  bench_server::BenchServer::Use(Setup().conf[on]);
  std::vector<char> message(kMessage.begin(), kMessage.end());
  Totals warm;
  Transaction(&message, &warm);  // reads the settings once
}

void BM_Transaction(benchmark::State& state) {
  const int on = static_cast<int>(state.range(0));
  UseSettings(on);
  std::vector<char> message(kMessage.begin(), kMessage.end());
  Totals& totals = g_separate[on];
  totals = Totals{};
  bench_pinning::PinThisThread(bench_pinning::kClient);
  for (auto _ : state) {
    if (!Transaction(&message, &totals)) state.SkipWithError("transaction failed");
  }
  bench_pinning::UnpinThisThread();
  state.counters["cpu_us"] = totals.CpuUs();
}

// Off and on in turn, a batch each; the first call of a batch is left out,
// since turning the trace on again reopens its file, which a deployment does
// once. pause_us between transactions as in bench_approval: 1000 is the goal
// figure, where the server is idle at every connect, off and on alike, and
// the line's code and data are as cold as a terminal finds them.
void BM_Interleaved(benchmark::State& state) {
  constexpr int kBatch = 64;
  const int pause_us = static_cast<int>(state.range(0));
  UseSettings(1);
  authlink::TraceSettings settings[2] = {};
  std::snprintf(settings[1].path, sizeof settings[1].path, "%s", Setup().trace.c_str());
  settings[1].max_bytes = 2000000000;
  std::vector<char> message(kMessage.begin(), kMessage.end());
  Totals* in_turn = g_interleaved[pause_us > 0];
  in_turn[0] = in_turn[1] = Totals{};
  Totals reopening;
  long call = 0;
  bench_pinning::PinThisThread(bench_pinning::kClient);
  for (auto _ : state) {
    bench_clock::PauseBetweenCalls(state, pause_us);
    const int on = static_cast<int>(call / kBatch % 2);
    const bool first = call % kBatch == 0;
    if (first) authlink::UseTraceSettings(settings[on]);
    if (!Transaction(&message, first ? &reopening : &in_turn[on])) {
      state.SkipWithError("transaction failed");
    }
    ++call;
  }
  bench_pinning::UnpinThisThread();
  authlink::UseTraceSettings(settings[1]);
  state.counters["off_cpu_us"] = in_turn[0].CpuUs();
  state.counters["on_cpu_us"] = in_turn[1].CpuUs();
}

void BM_TraceLine(benchmark::State& state) {
  authlink::TraceSettings settings = {};
  const std::string path = Setup().server.Path("lines.trace");
  std::snprintf(settings.path, sizeof settings.path, "%s", path.c_str());
  settings.max_bytes = 2000000000;
  authlink::UseTraceSettings(settings);
  authlink::TraceRecord record;
  authlink::StartTraceRecord(&record, authlink::TraceEvent::kRequest, "127.0.0.1", 7001, 2);
  AuthlinkOutcome outcome = {AUTHLINK_OUTCOME_COMPLETED, 0, 2, 96, AUTHLINK_REVERSAL_NONE, -1};
  g_line = Totals{};
  for (auto _ : state) {
    const double cpu = ThreadCpuSeconds();
    authlink::TraceRequestCall(&record, outcome, kSealedReply);
    g_line.cpu += ThreadCpuSeconds() - cpu;
    ++g_line.count;
  }
  authlink::TraceSettings off = {};
  authlink::UseTraceSettings(off);
  state.counters["cpu_us"] = g_line.CpuUs();
}

BENCHMARK(BM_Transaction)->ArgName("trace")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Interleaved)->ArgName("pause_us")->Arg(0)->Arg(1000)->UseRealTime();
BENCHMARK(BM_TraceLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("client thread CPU per completed transaction, trace on vs off:\n");
  // Runs apart see the machine's state change between them: the figures in
  // turn are the ones to go by, the goal being 1 ms apart.
  const struct {
    const char* name;
    const Totals* pair;
  } kViews[] = {{"in turn, 1 ms apart", g_interleaved[1]},
                {"in turn, back to back", g_interleaved[0]},
                {"runs apart", g_separate}};
  for (const auto& view : kViews) {
    const Totals* pair = view.pair;
    if (pair[0].count == 0 || pair[1].count == 0) continue;
    const double off = pair[0].CpuUs(), on = pair[1].CpuUs();
    std::printf("  %-22s off %7.1f us, on %7.1f us: on/off %.3f, on - off %+.2f us (goal: <= 3)\n",
                view.name, off, on, on / off, on - off);
  }
  if (g_line.count > 0) {
    std::printf("  one line formatted and appended alone: %.2f us\n", g_line.CpuUs());
  }
  benchmark::Shutdown();
  return 0;
}
