// What a set of trace lines says, per server and overall: counts per outcome
// and per reversal value, the error codes seen, the percentiles of each step
// and the slowest transactions.
#ifndef TOOLS_AUTHLINK_TRACE_TRACE_SUMMARY_H
#define TOOLS_AUTHLINK_TRACE_TRACE_SUMMARY_H

#include <map>
#include <string>
#include <vector>

#include "trace_reader.h"

namespace authlink_trace {

constexpr int kSlowestKept = 5;

// The p50, p90, p95 and p99 of one step, by nearest rank: the smallest value
// that at least p % of the values do not exceed.
struct Percentiles {
  int count = 0;
  double p50 = 0, p90 = 0, p95 = 0, p99 = 0;
};

struct Summary {
  int requests = 0;
  int deliveries = 0;  // journal deliveries
  int delivered = 0;
  std::map<std::string, int> outcomes;   // of the request calls
  std::map<std::string, int> reversals;  // of the request calls
  std::map<long long, int> error_codes;  // nonzero codes of every line
  Percentiles steps[kStepCount];         // of the request calls
  std::vector<TraceEntry> slowest;       // request calls by total time, slowest first
};

struct Report {
  int lines = 0;      // lines read
  int malformed = 0;  // skipped as not well-formed
  int earlier = 0;    // skipped as before --since
  Summary overall;
  std::map<std::string, Summary> servers;
};

// Gathers lines in the order they come; Finish computes what needs them all.
class Summarizer {
 public:
  explicit Summarizer(int slowest_kept = kSlowestKept) : slowest_kept_(slowest_kept) {}
  void Add(const TraceEntry& entry);
  Summary Finish() const;

 private:
  int slowest_kept_;
  Summary counts_;
  std::vector<double> values_[kStepCount];
};

// Percentiles of values (in any order).
Percentiles PercentilesOf(std::vector<double> values);

}  // namespace authlink_trace

#endif
