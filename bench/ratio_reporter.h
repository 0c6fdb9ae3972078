// Console output as usual, plus the time per call of every run, so that a
// benchmark program can close with ratios of ours against the peer.
#ifndef BENCH_RATIO_REPORTER_H
#define BENCH_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace benchmarks {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Time per call of run a over that of run b; false when either did not run.
  bool TimeRatio(const std::string& a, const std::string& b, double* ratio) const {
    const auto x = times_.find(a);
    const auto y = times_.find(b);
    if (x == times_.end() || y == times_.end() || y->second <= 0) return false;
    *ratio = x->second / y->second;
    return true;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace benchmarks

#endif
