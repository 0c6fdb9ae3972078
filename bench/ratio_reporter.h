// Console output as usual, plus the fastest repetition of every run in wall
// and in CPU time, so that a benchmark program can close with ratios of ours
// against the peer; and the main that such a program runs.
#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ratio_reporter {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double wall = 0, cpu = 0;  // per call, fastest repetition
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      Times& times = fastest_[run.run_name.str()];
      const double wall = run.GetAdjustedRealTime(), cpu = run.GetAdjustedCPUTime();
      if (times.wall == 0 || wall < times.wall) times.wall = wall;
      if (times.cpu == 0 || cpu < times.cpu) times.cpu = cpu;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The times of run a over those of run b; false when either did not run.
  bool Ratios(const std::string& a, const std::string& b, Times* ratio) const {
    const auto x = fastest_.find(a);
    const auto y = fastest_.find(b);
    if (x == fastest_.end() || y == fastest_.end() || y->second.wall <= 0 || y->second.cpu <= 0) {
      return false;
    }
    ratio->wall = x->second.wall / y->second.wall;
    ratio->cpu = x->second.cpu / y->second.cpu;
    return true;
  }

  // Wall time per call of run a over that of run b.
  bool TimeRatio(const std::string& a, const std::string& b, double* ratio) const {
    Times both;
    if (!Ratios(a, b, &both)) return false;
    *ratio = both.wall;
    return true;
  }

 private:
  std::map<std::string, Times> fastest_;
};

enum class Repeat {
  kAsAsked,            // what the command line says, once by default
  kFive,               // five repetitions unless the command line sets them
  kFiveInterleaved,    // the same in random order, so that ours and the peer
                       // meet the same moments of the machine's load
};

// The main of a ratio benchmark: OpenSSL's legacy (DES, SEED) and default
// providers loaded for the run, the benchmarks given on the command line run
// through one RatioReporter, then print(reporter) for the ratios. Returns
// main's result.
template <typename Print>
int RunRatioBenchmarks(int argc, char** argv, Repeat repeat, Print print) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
  std::vector<char*> args(argv, argv + argc);
  bool repetitions = false;
  for (char* a : args) repetitions = repetitions || std::strstr(a, "--benchmark_repetitions");
  static char kRepetitions[] = "--benchmark_repetitions=5";
  static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions && repeat != Repeat::kAsAsked) args.push_back(kRepetitions);
  if (!repetitions && repeat == Repeat::kFiveInterleaved) args.push_back(kInterleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  int result = 1;
  if (!benchmark::ReportUnrecognizedArguments(count, args.data())) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter);
    result = 0;
  }
  benchmark::Shutdown();
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  return result;
}

// One line per pair that ran: "ratio OURS / PEER time per call: R", R our
// time over the peer's, or with throughput "ratio OURS / PEER throughput: R",
// R the peer's time over ours.
struct RatioPair {
  const char* ours;
  const char* peer;
};
template <std::size_t kCount>
void PrintRatios(const RatioReporter& reporter, const RatioPair (&pairs)[kCount], bool throughput) {
  for (const RatioPair& pair : pairs) {
    double ratio = 0;
    if (throughput ? reporter.TimeRatio(pair.peer, pair.ours, &ratio)
                   : reporter.TimeRatio(pair.ours, pair.peer, &ratio)) {
      std::printf("ratio %s / %s %s: %.2f\n", pair.ours, pair.peer,
                  throughput ? "throughput" : "time per call", ratio);
    }
  }
}

// The whole main of a benchmark whose ratios are pairs alone.
template <std::size_t kCount>
int RunRatioBenchmarks(int argc, char** argv, const RatioPair (&pairs)[kCount], bool throughput) {
  return RunRatioBenchmarks(argc, argv, Repeat::kAsAsked, [&](const RatioReporter& reporter) {
    PrintRatios(reporter, pairs, throughput);
  });
}

}  // namespace ratio_reporter

#endif
