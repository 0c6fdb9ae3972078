// The trace's cost per completed transaction, on loopback against the
// reference server, with tracing off and on in the same run (goal: at most
// 3 us of client thread CPU and no system call beyond one stat and one
// write). Three views:
// - BM_Transaction/trace:0 and /trace:1: the settings file without and with
//   trace_file, in separate runs (scripts/bench-syscalls.sh counts their
//   system calls);
// - BM_Interleaved: off and on in turn, batch by batch, so that the
//   machine's drift falls on both alike;
// - BM_TraceLine: one line formatted and appended, nothing else.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/client/trace_log.h"
#include "bench/bench_clock.h"
#include "sim_server.h"

namespace {

using bench_clock::ThreadCpuSeconds;
using bench_clock::ThreadUserSeconds;

const std::string kMessage(96, 'M');
constexpr int kSealedReply = 112;  // "2" + 96 bytes seal to 112

struct Totals {
  double cpu = 0;
  long count = 0;
  double PerCallUs() const { return count > 0 ? cpu / count * 1e6 : 0; }
};
Totals g_separate[2], g_interleaved[2], g_line;

// Two settings files, without and with the trace, written an hour ago so
// that the client reuses what it read; the server key as numbers.
struct TraceSetup {
  std::filesystem::path folder;
  std::string conf[2];
  std::string trace;
  std::unique_ptr<authlink_sim::Server> server;

  TraceSetup() {
    const std::string pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
    std::string modulus, exponent;
    authlink_sim::PublicNumbersHexOf(pem, &modulus, &exponent);
    folder = std::filesystem::temp_directory_path() /
             ("bench_trace_" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directory(folder);
    trace = (folder / "authlink.trace").string();
    for (int on = 0; on < 2; ++on) {
      conf[on] = (folder / (on ? "traced.conf" : "plain.conf")).string();
      if (std::FILE* file = std::fopen(conf[on].c_str(), "wb")) {
        std::fprintf(file, "server_public_key_modulus = %s\nserver_public_key_exponent = %s\n",
                     modulus.c_str(), exponent.c_str());
        // Large enough that no run rotates it.
        if (on) std::fprintf(file, "trace_file = authlink.trace\ntrace_max_bytes = 2000000000\n");
        std::fclose(file);
      }
      std::filesystem::last_write_time(
          conf[on], std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    }
    server = std::make_unique<authlink_sim::Server>(pem);
    server->Start(0, nullptr);
  }
  ~TraceSetup() {
    server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

TraceSetup& Setup() {
  static TraceSetup setup;
  return setup;
}

// One completed transaction; its client thread CPU added to totals. The
// rusage read just before and the CPU clock read just after mark it for
// scripts/bench-syscalls.sh.
bool Transaction(std::vector<char>* message, Totals* totals) {
  char reply[AUTHLINK_REPLY_BUFFER_SIZE];
  const double cpu = ThreadCpuSeconds();
  ThreadUserSeconds();
  const int result = RequestApproval("127.0.0.1", Setup().server->port(), 2, message->data(),
                                     static_cast<int>(message->size()), reply, 5, 0);
  totals->cpu += ThreadCpuSeconds() - cpu;
  ++totals->count;
  return result == kSealedReply;
}

void UseSettings(int on) {
  setenv("AUTHLINK_CONFIG", Setup().conf[on].c_str(), 1);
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
  for (auto _ : state) {
    if (!Transaction(&message, &totals)) state.SkipWithError("transaction failed");
  }
  state.counters["cpu_us"] = totals.PerCallUs();
}

// Off and on in turn, a batch each; the first call of a batch is left out,
// since turning the trace on again reopens its file, which a deployment does
// once.
void BM_Interleaved(benchmark::State& state) {
  constexpr int kBatch = 64;
  UseSettings(1);
  authlink::TraceSettings settings[2] = {};
  std::snprintf(settings[1].path, sizeof settings[1].path, "%s", Setup().trace.c_str());
  settings[1].max_bytes = 2000000000;
  std::vector<char> message(kMessage.begin(), kMessage.end());
  g_interleaved[0] = g_interleaved[1] = Totals{};
  Totals reopening;
  long call = 0;
  for (auto _ : state) {
    const int on = static_cast<int>(call / kBatch % 2);
    const bool first = call % kBatch == 0;
    if (first) authlink::UseTraceSettings(settings[on]);
    if (!Transaction(&message, first ? &reopening : &g_interleaved[on])) {
      state.SkipWithError("transaction failed");
    }
    ++call;
  }
  authlink::UseTraceSettings(settings[1]);
  state.counters["off_cpu_us"] = g_interleaved[0].PerCallUs();
  state.counters["on_cpu_us"] = g_interleaved[1].PerCallUs();
}

void BM_TraceLine(benchmark::State& state) {
  authlink::TraceSettings settings = {};
  const std::string path = (Setup().folder / "lines.trace").string();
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
  state.counters["cpu_us"] = g_line.PerCallUs();
}

BENCHMARK(BM_Transaction)->ArgName("trace")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Interleaved)->UseRealTime();
BENCHMARK(BM_TraceLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("client thread CPU per completed transaction, trace on vs off:\n");
  for (const auto* pair : {g_interleaved, g_separate}) {
    if (pair[0].count == 0 || pair[1].count == 0) continue;
    const double off = pair[0].PerCallUs(), on = pair[1].PerCallUs();
    std::printf("  %-12s off %7.1f us, on %7.1f us: on/off %.3f, on - off %+.2f us (goal: <= 3)\n",
                pair == g_interleaved ? "interleaved" : "separate", off, on, on / off, on - off);
    // Runs apart see the machine's state change between them: the
    // interleaved figure is the one to go by.
  }
  if (g_line.count > 0) {
    std::printf("  one line formatted and appended alone: %.2f us\n", g_line.PerCallUs());
  }
  benchmark::Shutdown();
  return 0;
}
