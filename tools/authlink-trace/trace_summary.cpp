#include "trace_summary.h"

#include <algorithm>
#include <cmath>

namespace authlink_trace {

Percentiles PercentilesOf(std::vector<double> values) {
  Percentiles result;
  result.count = static_cast<int>(values.size());
  if (values.empty()) return result;
  std::sort(values.begin(), values.end());
  auto rank = [&](double p) {
    const std::size_t at = static_cast<std::size_t>(std::ceil(p / 100.0 * values.size()));
    return values[std::max<std::size_t>(at, 1) - 1];
  };
  result.p50 = rank(50);
  result.p90 = rank(90);
  result.p95 = rank(95);
  result.p99 = rank(99);
  return result;
}

void Summarizer::Add(const TraceEntry& entry) {
  if (entry.error_code != 0) ++counts_.error_codes[entry.error_code];
  if (entry.journal_delivery) {
    ++counts_.deliveries;
    if (entry.reversal == "DELIVERED") ++counts_.delivered;
    return;
  }
  ++counts_.requests;
  ++counts_.outcomes[entry.outcome];
  ++counts_.reversals[entry.reversal];
  for (int step = 0; step < kStepCount; ++step) {
    if (entry.ms[step] >= 0) values_[step].push_back(entry.ms[step]);
  }
  // Slowest first; of equal ones the one read first.
  std::vector<TraceEntry>& slowest = counts_.slowest;
  const auto place = std::upper_bound(slowest.begin(), slowest.end(), entry,
                                      [](const TraceEntry& a, const TraceEntry& b) {
                                        return a.ms[kTotalStep] > b.ms[kTotalStep];
                                      });
  if (place - slowest.begin() >= slowest_kept_) return;
  slowest.insert(place, entry);
  if (static_cast<int>(slowest.size()) > slowest_kept_) slowest.pop_back();
}

Summary Summarizer::Finish() const {
  Summary summary = counts_;
  for (int step = 0; step < kStepCount; ++step) summary.steps[step] = PercentilesOf(values_[step]);
  return summary;
}

}  // namespace authlink_trace
