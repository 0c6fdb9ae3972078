/*
 * Turns a finished ReportModel into HTML figures, each with an SVG chart, an optional legend and
 * the same figures as a table. Every chart function works alike: it finds the largest value, gets
 * a scale for it, draws axes and marks into an Svg, collects table rows along the way and hands
 * the parts to Figure. Counts use a linear scale from 0, durations a logarithmic one by powers of
 * ten. The functions share no state and only read the model, so they can be called in any order.
 */
#include "report_charts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report_svg.h"

namespace authlink_trace {
namespace {

constexpr int kWidth = 560;
// Indexed by step number, in the same order as the steps of the summary; a change of order there
// must be made here too.
const char* const kDrawnStepTitles[kDrawnSteps] = {"connect", "key exchange", "request", "reply",
                                                   "ACK/EOT"};
// Each text serves twice, as the class of a bar and as the wording of its description, so it has
// to match the classes given to Legend in StepTimesChart.
const char* const kRanks[] = {"p50", "p90", "p99"};

// The second letter of the tag tells "th" from "td", and only head cells get scope="col". Cell
// texts are escaped here, so callers pass them plain; escaping them earlier would do it twice.
std::string Cells(const std::vector<std::string>& cells, const char* tag) {
  std::string row = "<tr>";
  for (const std::string& cell : cells) {
    row += std::string("<") + tag + (tag[1] == 'h' ? " scope=\"col\">" : ">") + Escaped(cell) +
           "</" + tag + ">";
  }
  return row + "</tr>";
}

std::string Table(const std::vector<std::string>& head,
                  const std::vector<std::vector<std::string>>& rows) {
  std::string out = "<table><thead>" + Cells(head, "th") + "</thead><tbody>";
  for (const auto& row : rows) out += Cells(row, "td");
  return out + "</tbody></table>";
}

// Each pair is a class and its text. Only the text is escaped, so the class must be a plain name.
std::string Legend(const std::vector<std::pair<std::string, std::string>>& keys) {
  std::string out = "<ul class=\"legend\">";
  for (const auto& key : keys) {
    out += "<li><span class=\"key " + key.first + "\"></span>" + Escaped(key.second) + "</li>";
  }
  return out + "</ul>";
}

// svg, legend and table go in as finished markup, so whoever built them must have escaped their
// texts; only the caption is escaped here. An empty legend simply leaves nothing between plot and
// table.
std::string Figure(const std::string& id, const std::string& caption, const std::string& svg,
                   const std::string& legend, const std::string& table) {
  return "<figure class=\"chart\" id=\"chart-" + id + "\"><figcaption>" + Escaped(caption) +
         "</figcaption><div class=\"plot\">" + svg + "</div>" + legend +
         "<details><summary>The figures as a table</summary>" + table + "</details></figure>\n";
}

// Leaves out outcomes that the summary never counted and keeps the order of kOutcomeNames.
// OutcomesOverTimeChart applies the same test to its cells, which keeps the table's head and rows
// in line.
std::vector<std::pair<std::string, std::string>> OutcomeKeys(const ReportModel& model) {
  std::vector<std::pair<std::string, std::string>> keys;
  for (const char* name : kOutcomeNames) {
    if (model.summary.outcomes.count(name) != 0) keys.push_back({std::string("o-") + name, name});
  }
  return keys;
}

// A count of request calls from 0 up: gridlines and labels left of the area.
double CountAxis(Svg* svg, const PlotArea& area, int largest) {
  svg->VerticalLabel(16, area.top + area.height / 2, "request calls");
  const CountScale scale = CountScaleFor(largest);
  const double top = scale.top;
  // The small allowance keeps the top gridline when adding up step ends a trace above top through
  // rounding.
  for (double at = 0; at <= top + 1e-9; at += scale.step) {
    // SVG's y grows downwards, so values are subtracted from the bottom: with a height of 200,
    // half of top lies 100 units above it.
    const double y = area.Bottom() - area.height * at / top;
    svg->Line(area.left, y, area.Right(), y, at == 0 ? "axis" : "grid");
    svg->Label(area.left - 6, y + 4, std::to_string(static_cast<long long>(at)), "tick", "end");
  }
  // The caller must scale its bars by this value and not by largest, or they would not fit the
  // gridlines.
  return top;
}

// A time axis under the area for [from, to].
void TimeAxis(Svg* svg, const PlotArea& area, std::int64_t from, std::int64_t to,
              const std::string& title) {
  // to must be later than from, as their difference is the divisor. From 1000 to 2000, a tick at
  // 1250 sits a quarter of the way along the area.
  for (const TimeTick& tick : TimeTicks(from, to, 6)) {
    const double x = area.left + area.width * static_cast<double>(tick.utc_ms - from) /
                                     static_cast<double>(to - from);
    svg->Line(x, area.Bottom(), x, area.Bottom() + 5, "axis");
    svg->Label(x, area.Bottom() + 18, tick.label);
  }
  svg->Label(area.left + area.width / 2, area.Bottom() + 36, title, "axis-title");
}

// Horizontal bars of counts, one row per label.
std::string CountBars(const std::string& id, const std::string& title, const char* mark_class,
                      const std::vector<std::pair<std::string, int>>& rows,
                      const std::string& unit) {
  const double row_height = 22;
  // 120 units on the left hold the row labels and 50 on the right the numbers after the bars,
  // which leaves 390 for the bars. The height grows with the rows: five rows make 110.
  const PlotArea area{120, 10, kWidth - 120 - 50, row_height * rows.size()};
  Svg svg(id, title, kWidth, static_cast<int>(area.Bottom() + 44));
  // Starting at 1 rather than 0 gives the scale a length even when every count is 0.
  int largest = 1;
  for (const auto& row : rows) largest = std::max(largest, row.second);
  const CountScale scale = CountScaleFor(largest);
  const double top = scale.top;
  for (double at = 0; at <= top + 1e-9; at += scale.step) {
    const double x = area.left + area.width * at / top;
    svg.Line(x, area.top, x, area.Bottom(), at == 0 ? "axis" : "grid");
    svg.Label(x, area.Bottom() + 16, std::to_string(static_cast<long long>(at)));
  }
  svg.Label(area.left + area.width / 2, area.Bottom() + 34, unit, "axis-title");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double y = area.top + row_height * i;
    svg.Label(area.left - 8, y + row_height / 2 + 4, rows[i].first, "tick", "end");
    const double length = area.width * rows[i].second / top;
    svg.Bar(area.left, y + 4, length, row_height - 8, mark_class,
            rows[i].first + ": " + std::to_string(rows[i].second));
    // The minimum of 1 keeps the number clear of the axis when the bar has no length.
    svg.Label(area.left + std::max(length, 1.0) + 4, y + row_height / 2 + 4,
              std::to_string(rows[i].second), "value", "start");
  }
  std::vector<std::vector<std::string>> table;
  for (const auto& row : rows) table.push_back({row.first, std::to_string(row.second)});
  return Figure(id, title, svg.Finish(), "", Table({"", unit}, table));
}

}  // namespace

// Stacks the outcomes of each interval into one bar. The model must hold at least one interval,
// because the width is divided by their number and the first and last set the time axis.
std::string OutcomesOverTimeChart(const ReportModel& model) {
  const PlotArea area{56, 12, kWidth - 56 - 30, 200};
  const std::string title = "Request calls per " + DurationText(model.interval_ms) + " by outcome";
  Svg svg("outcomes", title, kWidth, static_cast<int>(area.Bottom() + 44));
  int largest = 0;
  for (const Interval& interval : model.intervals) {
    int sum = 0;
    for (const int count : interval.counts) sum += count;
    // The scale has to fit the whole stack, so the largest sum of an interval counts, not the
    // largest single count.
    largest = std::max(largest, sum);
  }
  const double top = CountAxis(&svg, area, largest);
  const double band = area.width / model.intervals.size();
  std::vector<std::vector<std::string>> table;
  for (std::size_t i = 0; i < model.intervals.size(); ++i) {
    const Interval& interval = model.intervals[i];
    double stacked = 0;
    std::vector<std::string> row = {
        UtcText(interval.start_ms, true, true, model.interval_ms < 1000)};
    int sum = 0;
    for (int outcome = 0; outcome < kOutcomeCount; ++outcome) {
      const int count = interval.counts[outcome];
      // Tests the whole summary, not this interval, and comes before the skip below: an outcome
      // seen elsewhere still gets its 0 here, otherwise the later cells would slip one column to
      // the left.
      if (model.summary.outcomes.count(kOutcomeNames[outcome]) != 0)
        row.push_back(std::to_string(count));
      if (count == 0) continue;
      sum += count;
      const double height = area.height * count / top;
      // Each bar fills the middle 80 percent of its band. With top at 10, counts of 6 and 3 give
      // heights of 120 and 60, and the second bar starts where the first one ends.
      svg.Bar(area.left + band * i + band * 0.1, area.Bottom() - stacked - height, band * 0.8,
              height, std::string("o-") + kOutcomeNames[outcome],
              row[0] + ": " + kOutcomeNames[outcome] + " " + std::to_string(count));
      stacked += height;
    }
    row.push_back(std::to_string(sum));
    table.push_back(row);
  }
  // The axis runs to the end of the last interval, not its start. Bars are placed by index and
  // ticks by time, so the two agree only while intervals follow each other without a gap.
  TimeAxis(&svg, area, model.intervals.front().start_ms,
           model.intervals.back().start_ms + model.interval_ms,
           "UTC, one bar per " + DurationText(model.interval_ms));
  std::vector<std::string> head = {"from (UTC)"};
  for (const auto& key : OutcomeKeys(model)) head.push_back(key.second);
  head.push_back("all");
  return Figure("outcomes", title, svg.Finish(), Legend(OutcomeKeys(model)), Table(head, table));
}

std::string StepTimesChart(const ReportModel& model) {
  const Percentiles* steps = model.summary.steps;
  // 1e300 stands for "no value above 0 seen yet". Zeros are kept out of smallest because they have
  // no logarithm.
  double smallest = 1e300, largest = 0;
  for (int step = 0; step < kDrawnSteps; ++step) {
    if (steps[step].count == 0) continue;
    for (const double value : {steps[step].p50, steps[step].p90, steps[step].p99}) {
      if (value > 0) smallest = std::min(smallest, value);
      largest = std::max(largest, value);
    }
  }
  // If no value was above 0, smallest is still 1e300, and largest is passed for both ends instead.
  const LogScale scale = LogScaleFor(smallest > largest ? largest : smallest, largest);
  const double group = 48;
  const PlotArea area{112, 10, kWidth - 112 - 50, group * kDrawnSteps};
  const std::string title = "p50, p90 and p99 of each step, in milliseconds";
  Svg svg("steps", title, kWidth, static_cast<int>(area.Bottom() + 44));
  for (int decade = scale.low; decade <= scale.high; ++decade) {
    // The loop counts exponents, so decade -1 is the line for 0.1 ms and decade 2 the one for 100
    // ms.
    const double x = scale.At(std::pow(10.0, decade), area.left, area.Right());
    svg.Line(x, area.top, x, area.Bottom(), decade == scale.low ? "axis" : "grid");
    svg.Label(x, area.Bottom() + 16, DecadeText(decade));
  }
  svg.Label(area.left + area.width / 2, area.Bottom() + 34, "ms (log scale)", "axis-title");
  std::vector<std::vector<std::string>> table;
  for (int step = 0; step < kDrawnSteps; ++step) {
    const Percentiles& p = steps[step];
    const double y = area.top + group * step;
    svg.Label(area.left - 8, y + group / 2 + 4, kDrawnStepTitles[step], "tick", "end");
    // A step that no call reached keeps its row, so the others stay in place, and shows dashes
    // because a 0 would read as a measured time.
    if (p.count == 0) {
      svg.Label(area.left + 8, y + group / 2 + 4, "no call reached it", "value", "start");
      table.push_back({kDrawnStepTitles[step], "0", "-", "-", "-"});
      continue;
    }
    const double values[] = {p.p50, p.p90, p.p99};
    for (int rank = 0; rank < 3; ++rank) {
      const double end = scale.At(values[rank], area.left, area.Right());
      // The three bars start 4, 17 and 30 units into the 48 of the group; each is 11 high, which
      // leaves 2 between them and 7 below the last.
      const double top = y + 4 + 13 * rank;
      svg.Bar(area.left, top, end - area.left, 11, kRanks[rank],
              std::string(kDrawnStepTitles[step]) + " " + kRanks[rank] + ": " +
                  MsText(values[rank]) + " ms");
      svg.Label(std::max(end, area.left + 1) + 4, top + 10, MsText(values[rank]), "value", "start");
    }
    table.push_back({kDrawnStepTitles[step], std::to_string(p.count), MsText(p.p50), MsText(p.p90),
                     MsText(p.p99)});
  }
  return Figure(
      "steps", title, svg.Finish(),
      Legend({{"p50", "p50 (half the calls took no longer)"}, {"p90", "p90"}, {"p99", "p99"}}),
      Table({"step", "calls that reached it", "p50 ms", "p90 ms", "p99 ms"}, table));
}

// Draws bins of equal width, although each covers a longer time than the one before, as suits a
// logarithmic axis. Needs at least one bin, since the width is divided by their number.
std::string TotalTimeChart(const ReportModel& model) {
  const PlotArea area{56, 12, kWidth - 56 - 14, 160};
  const std::string title = "Request calls by total time, in milliseconds";
  Svg svg("totals", title, kWidth, static_cast<int>(area.Bottom() + 44));
  int largest = 0;
  for (const TotalBin& bin : model.totals) largest = std::max(largest, bin.count);
  const double top = CountAxis(&svg, area, largest);
  const double band = area.width / model.totals.size();
  std::vector<std::vector<std::string>> table;
  for (std::size_t i = 0; i < model.totals.size(); ++i) {
    const TotalBin& bin = model.totals[i];
    const double x = area.left + band * i;
    // log10 of a bin's edge may miss the whole number by a rounding error, hence lround before the
    // remainder is taken. An edge of 100 ms gives twice kBinsPerDecade, remainder 0, and is
    // labelled as decade 2; edges between powers of ten get no label.
    const int edge = static_cast<int>(std::lround(std::log10(bin.low_ms) * kBinsPerDecade));
    if (edge % kBinsPerDecade == 0) {
      svg.Line(x, area.Bottom(), x, area.Bottom() + 5, "axis");
      svg.Label(x, area.Bottom() + 18, DecadeText(edge / kBinsPerDecade));
    }
    const std::string range = MsText(bin.low_ms) + " to " + MsText(bin.high_ms) + " ms";
    // Added before the skip, so an empty bin still has its row in the table.
    table.push_back({range, std::to_string(bin.count)});
    if (bin.count == 0) continue;
    const double height = area.height * bin.count / top;
    svg.Bar(x + 1, area.Bottom() - height, band - 2, height, "dist",
            range + ": " + std::to_string(bin.count));
  }
  svg.Label(area.left + area.width / 2, area.Bottom() + 36, "total time, ms (log scale)",
            "axis-title");
  return Figure("totals", title, svg.Finish(), "", Table({"total time", "request calls"}, table));
}

std::string TimelineChart(const ReportModel& model) {
  const PlotArea area{56, 12, kWidth - 56 - 30, 220};
  const std::string title = "Total time of every request call against the time of day";
  Svg svg("timeline", title, kWidth, static_cast<int>(area.Bottom() + 44));
  double smallest = 1e300, largest = 0;
  for (const CallPoint& call : model.calls) {
    if (call.total_ms > 0) smallest = std::min(smallest, call.total_ms);
    largest = std::max(largest, call.total_ms);
  }
  const LogScale scale = LogScaleFor(smallest > largest ? largest : smallest, largest);
  for (int decade = scale.low; decade <= scale.high; ++decade) {
    // Passing the bottom first and the top second turns the scale over, so longer times lie
    // higher. The dots below must use the same order.
    const double y = scale.At(std::pow(10.0, decade), area.Bottom(), area.top);
    svg.Line(area.left, y, area.Right(), y, decade == scale.low ? "axis" : "grid");
    svg.Label(area.left - 6, y + 4, DecadeText(decade), "tick", "end");
  }
  svg.VerticalLabel(16, area.top + area.height / 2, "total time, ms");
  // A span of no length is drawn as one second around the calls.
  const std::int64_t pad = model.last_ms == model.first_ms ? 500 : 0;
  // Without the pad, calls that all share one moment would make the divisor below 0. With all of
  // them at 5000, the axis runs from 4500 to 5500 and the dots stand in the middle.
  const std::int64_t from = model.first_ms - pad, to = model.last_ms + pad;
  for (const CallPoint& call : model.calls) {
    const double x = area.left + area.width * static_cast<double>(call.utc_ms - from) /
                                     static_cast<double>(to - from);
    svg.Dot(x, scale.At(call.total_ms, area.Bottom(), area.top),
            std::string("o-") + kOutcomeNames[call.outcome]);
  }
  TimeAxis(&svg, area, from, to, "time of day (UTC)");
  // For a reader of the table: the calls per interval, their median and longest.
  std::vector<std::vector<std::string>> table;
  for (const Interval& interval : model.intervals) {
    std::vector<double> totals;
    for (const CallPoint& call : model.calls) {
      // The start belongs to the interval and the end does not, so a call on the border is counted
      // once: with intervals of 60000 ms from 0, a call at 60000 falls into the second.
      if (call.utc_ms >= interval.start_ms && call.utc_ms < interval.start_ms + model.interval_ms) {
        totals.push_back(call.total_ms);
      }
    }
    // Intervals without calls get no row here, unlike in the table of OutcomesOverTimeChart.
    if (totals.empty()) continue;
    const Percentiles p = PercentilesOf(totals);
    // Relies on the completed calls being the first outcome; if that order changes, the "not
    // completed" column is wrong.
    const int completed = interval.counts[0];
    table.push_back({UtcText(interval.start_ms, true, true, model.interval_ms < 1000),
                     std::to_string(p.count), std::to_string(p.count - completed), MsText(p.p50),
                     MsText(*std::max_element(totals.begin(), totals.end()))});
  }
  return Figure(
      "timeline", title, svg.Finish(), Legend(OutcomeKeys(model)),
      Table({"from (UTC)", "request calls", "not completed", "median total ms", "longest total ms"},
            table));
}

std::string AttemptsChart(const ReportModel& model) {
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& attempts : model.attempts) {
    // The key is the number of attempts and the value the calls that took that many, so {2, 7}
    // becomes the row "2 attempts" with a bar of 7.
    rows.push_back(
        {std::to_string(attempts.first) + (attempts.first == 1 ? " attempt" : " attempts"),
         attempts.second});
  }
  return CountBars("attempts", "Request calls by connect attempts", "count", rows, "request calls");
}

// The Winsock codes authlink.h names, as a word beside the number.
std::string CodeText(long long code) {
  static const struct {
    long long code;
    const char* word;
  } kWords[] = {{10040, "too long"},
                {10049, "bad address"},
                {10054, "reset"},
                {10060, "time-out"},
                {10061, "refused"}};
  // A code from the list gets its word, as in "10060 time-out"; any other is shown as the bare
  // number.
  for (const auto& known : kWords) {
    if (known.code == code) return std::to_string(code) + " " + known.word;
  }
  return std::to_string(code);
}

std::string ErrorCodesChart(const ReportModel& model) {
  // With no error codes there is no figure at all, so the caller must be ready for an empty
  // string.
  if (model.summary.error_codes.empty()) return "";
  std::vector<std::pair<std::string, int>> rows;
  for (const auto& code : model.summary.error_codes)
    rows.push_back({CodeText(code.first), code.second});
  return CountBars("errors", "Lines by error code (request calls and journal deliveries)", "count",
                   rows, "lines");
}

}  // namespace authlink_trace
