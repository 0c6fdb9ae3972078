/*
 * Turns trace entries into the numbers the report draws. Add passes each entry to the summarizer
 * and keeps request calls in the builder's own lists; Finish then builds the model from both: the
 * span, an interval length that suits it, the counts per interval and the distribution of total
 * times. Intervals and bins are laid out without gaps before any call is counted, so a call's
 * place is its offset from the first one.
 */
#include "report_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace authlink_trace {
namespace {

// A total below this is drawn in the distribution's first bin.
constexpr double kShortestDrawnMs = 0.001;

// Floor, because totals below 1 ms belong in negative bins: 250 ms gives floor(9.59) = 9, 0.5 ms
// gives floor(-1.2) = -2.
int BinOf(double total_ms) {
  return static_cast<int>(
      std::floor(std::log10(std::max(total_ms, kShortestDrawnMs)) * kBinsPerDecade));
}

double BinEdge(int bin) { return std::pow(10.0, static_cast<double>(bin) / kBinsPerDecade); }

}  // namespace

std::int64_t StepStart(std::int64_t utc_ms, std::int64_t step_ms) {
  // Integer division truncates towards zero, which is too late for a negative time: -1 with a step
  // of 1000 gives 0, moved back to -1000.
  const std::int64_t q = utc_ms / step_ms;
  return (q * step_ms > utc_ms ? q - 1 : q) * step_ms;
}

std::int64_t TimeStepFor(std::int64_t span_ms, int most) {
  static const std::int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute,
                            kDay = 24 * kHour;
  static const std::int64_t kIntervals[] = {
      100,          200,          500,       kSecond,     2 * kSecond, 5 * kSecond,  10 * kSecond,
      15 * kSecond, 30 * kSecond, kMinute,   2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute,
      30 * kMinute, kHour,        2 * kHour, 3 * kHour,   6 * kHour,   12 * kHour,   kDay,
      2 * kDay,     7 * kDay,     14 * kDay, 30 * kDay,   91 * kDay,   365 * kDay};
  // One hour with most = 40: 1 min could touch 62 pieces, 2 min 32, so 2 min is returned.
  for (const std::int64_t interval : kIntervals) {
    // Aligned intervals: a span may touch one more than it fills.
    if (span_ms / interval + 2 <= most) return interval;
  }
  return std::max<std::int64_t>(span_ms / std::max(most - 2, 1), 365 * kDay);
}

// A name not in the table gives an index past the last one, and Finish uses the index unchecked.
int OutcomeIndex(const std::string& outcome) {
  const auto found = std::find(std::begin(kOutcomeNames), std::end(kOutcomeNames), outcome);
  return static_cast<int>(found - std::begin(kOutcomeNames));
}

void ReportBuilder::Add(const TraceEntry& entry) {
  summarizer_.Add(entry);
  if (entry.journal_delivery) return;
  calls_.push_back({entry.utc_ms, entry.ms[kTotalStep], OutcomeIndex(entry.outcome)});
  ++attempts_[entry.connect_attempts];
}

ReportModel ReportBuilder::Finish(const std::string& title, const std::vector<std::string>& files,
                                  const InputCounts& input) const {
  ReportModel model;
  model.title = title;
  model.files = files;
  model.input = input;
  model.summary = summarizer_.Finish();
  model.calls = calls_;
  model.attempts = attempts_;
  const auto completed = model.summary.outcomes.find("COMPLETED");
  model.completed = completed == model.summary.outcomes.end() ? 0 : completed->second;
  // Without calls the times stay 0 and the lists empty; below, minmax_element would return an end
  // iterator that must not be dereferenced.
  if (calls_.empty()) return model;

  // Calls are kept in the order read, which need not be time order.
  const auto span = std::minmax_element(
      calls_.begin(), calls_.end(),
      [](const CallPoint& a, const CallPoint& b) { return a.utc_ms < b.utc_ms; });
  model.first_ms = span.first->utc_ms;
  model.last_ms = span.second->utc_ms;
  model.interval_ms = TimeStepFor(model.last_ms - model.first_ms, kMostIntervals);
  const std::int64_t start = StepStart(model.first_ms, model.interval_ms);
  const std::int64_t count = (model.last_ms - start) / model.interval_ms + 1;
  for (std::int64_t i = 0; i < count; ++i) {
    model.intervals.emplace_back();
    model.intervals.back().start_ms = start + i * model.interval_ms;
  }
  for (const CallPoint& call : calls_) {
    ++model.intervals[static_cast<std::size_t>((call.utc_ms - start) / model.interval_ms)]
          .counts[call.outcome];
  }

  const auto totals = std::minmax_element(
      calls_.begin(), calls_.end(),
      [](const CallPoint& a, const CallPoint& b) { return a.total_ms < b.total_ms; });
  // low may be negative, so it is subtracted to get an index into totals.
  const int low = BinOf(totals.first->total_ms), high = BinOf(totals.second->total_ms);
  for (int bin = low; bin <= high; ++bin)
    model.totals.push_back({BinEdge(bin), BinEdge(bin + 1), 0});
  for (const CallPoint& call : calls_)
    ++model.totals[static_cast<std::size_t>(BinOf(call.total_ms) - low)].count;
  return model;
}

}  // namespace authlink_trace
