// What the report draws, worked out from the request calls and journal
// deliveries in the window: the summary's figures, plus the counts per
// interval, the total time of every call, its distribution and the connect
// attempts. Nothing here is text or markup.
#ifndef TOOLS_AUTHLINK_TRACE_REPORT_MODEL_H
#define TOOLS_AUTHLINK_TRACE_REPORT_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trace_input.h"
#include "trace_reader.h"
#include "trace_summary.h"

namespace authlink_trace {

constexpr int kReportSlowest = 20;
// The steps drawn side by side: connect, key exchange, request, reply, ACK/EOT.
constexpr int kDrawnSteps = 5;
// Intervals of the outcomes chart: the shortest that gives no more bars.
constexpr int kMostIntervals = 40;
// The distribution's bins: this many per factor of ten of milliseconds.
constexpr int kBinsPerDecade = 4;

struct Interval {
  std::int64_t start_ms = 0;
  int counts[kOutcomeCount] = {};
};

struct CallPoint {
  std::int64_t utc_ms = 0;
  double total_ms = 0;
  int outcome = 0;  // index into kOutcomeNames
};

struct TotalBin {
  double low_ms = 0, high_ms = 0;  // low_ms <= total < high_ms
  int count = 0;
};

struct ReportModel {
  std::string title;
  std::vector<std::string> files;
  InputCounts input;
  Summary summary;  // of the request calls, the kReportSlowest slowest kept
  int completed = 0;
  std::int64_t first_ms = 0, last_ms = 0;  // the request calls' span
  std::int64_t interval_ms = 0;
  std::vector<Interval> intervals;    // from first_ms's interval to last_ms's, gaps included
  std::vector<CallPoint> calls;       // in the order read
  std::vector<TotalBin> totals;       // from the shortest call's bin to the longest's
  std::map<long long, int> attempts;  // connect attempts -> request calls
};

class ReportBuilder {
 public:
  void Add(const TraceEntry& entry);
  ReportModel Finish(const std::string& title, const std::vector<std::string>& files,
                     const InputCounts& input) const;

 private:
  Summarizer summarizer_{kReportSlowest};
  std::vector<CallPoint> calls_;
  std::map<long long, int> attempts_;
};

// The shortest round step (100 ms, 200 ms, ... 1 s, 2 s, 5 s, ... 1 min, ...
// 1 h, ... 1 day, ...) that cuts span_ms into no more than most aligned
// pieces. The outcomes chart's interval is TimeStepFor(span, kMostIntervals):
// minutes for an hour, hours for a day.
std::int64_t TimeStepFor(std::int64_t span_ms, int most);

// Floor division, for times before 1970 too.
std::int64_t StepStart(std::int64_t utc_ms, std::int64_t step_ms);

// The outcome's index in kOutcomeNames (the reader has checked the name).
int OutcomeIndex(const std::string& outcome);

}  // namespace authlink_trace

#endif
