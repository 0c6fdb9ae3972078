/*
 * Assembles the whole report as one string of HTML from a finished model. ReportPage writes the
 * head, the source line and the headline tiles first, then chooses by the number of request calls:
 * a note for none, a table for one, the chart sections and the table for more. The helpers return
 * finished markup and escape the text they are given, so their results are joined as they are and
 * must not be escaped again. Nothing here changes the model.
 */
#include "report_page.h"

#include <vector>

#include "report_charts.h"
#include "report_svg.h"

namespace authlink_trace {
namespace {

// The outcome colours read on white and on near-black alike, so one palette
// serves both schemes and paper.
const char kStyle[] = R"CSS(
:root { color-scheme: light dark; --bg: #ffffff; --fg: #1d2125; --muted: #5b636b;
  --rule: #d5d9dd; --grid: #e3e6e9; --tile: #f3f5f7; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #16181b; --fg: #e4e7ea; --muted: #a3abb3; --rule: #3a4047; --grid: #2b3036;
    --tile: #1f2327; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
main { max-width: 1000px; margin: 0 auto; padding: 20px 16px 40px; }
h1 { font-size: 1.6em; margin: 0 0 4px; }
h2 { font-size: 1.2em; margin: 32px 0 8px; padding-top: 8px; border-top: 1px solid var(--rule); }
.source, figcaption, .note { color: var(--muted); }
.plain { font-size: 1.1em; padding: 12px 16px; background: var(--tile); border-radius: 6px; }
.headline { display: grid; grid-template-columns: repeat(auto-fit, minmax(200px, 1fr)); gap: 10px;
  margin: 16px 0; padding: 0; }
.headline div { background: var(--tile); border-radius: 6px; padding: 10px 12px; }
.headline dt { color: var(--muted); font-size: 0.85em; }
.headline dd { margin: 2px 0 0; font-size: 1.15em; font-weight: 600; }
.headline dd.more { font-size: 0.8em; font-weight: 400; color: var(--muted); }
figure { margin: 12px 0 20px; }
figcaption { margin-bottom: 4px; }
.plot svg { display: block; width: 100%; height: auto; }
svg text { fill: var(--fg); font-size: 12px; }
svg .tick { fill: var(--muted); font-size: 11px; }
svg .value { font-size: 10px; }
svg .axis-title { fill: var(--muted); font-size: 11px; }
svg .axis { stroke: var(--muted); stroke-width: 1; }
svg .grid { stroke: var(--grid); stroke-width: 1; }
circle.mark { fill-opacity: 0.8; }
.plot svg { max-width: 820px; }
@media (max-width: 560px) {
  main { padding: 12px 10px 32px; }
  svg text { font-size: 17px; }
  svg .tick, svg .axis-title { font-size: 15px; }
  svg .value { font-size: 14px; }
}
.legend { list-style: none; display: flex; flex-wrap: wrap; gap: 4px 16px; padding: 0; margin: 6px 0; }
.key { display: inline-block; width: 12px; height: 12px; margin-right: 6px; border-radius: 2px;
  vertical-align: -1px; }
details { margin-top: 6px; }
summary { cursor: pointer; color: var(--muted); }
.wide { overflow-x: auto; }
table { border-collapse: collapse; font-size: 0.85em; font-variant-numeric: tabular-nums; margin: 6px 0; }
th, td { padding: 3px 8px; border-bottom: 1px solid var(--rule); text-align: right; white-space: nowrap; }
th:first-child, td:first-child { text-align: left; }
th { font-weight: 600; white-space: normal; vertical-align: bottom; }
th[colspan] { text-align: center; }
table.calls { font-size: 0.78em; }
table.calls td, table.calls th { padding: 3px 5px; }
.o-COMPLETED { fill: #2f9e5f; background: #2f9e5f; }
.o-REFUSED { fill: #8c6bd1; background: #8c6bd1; }
.o-NOT_CONNECTED { fill: #e0473f; background: #e0473f; }
.o-NOT_SENT { fill: #ee8a2a; background: #ee8a2a; }
.o-NO_REPLY { fill: #d1458f; background: #d1458f; }
.o-UNACKNOWLEDGED { fill: #d9b219; background: #d9b219; }
.o-NONE { fill: #8d99a6; background: #8d99a6; }
.p50 { fill: #86b7ea; background: #86b7ea; }
.p90 { fill: #3f86d0; background: #3f86d0; }
.p99 { fill: #e07a30; background: #e07a30; }
.dist, .count { fill: #3f86d0; background: #3f86d0; }
.key, .mark { print-color-adjust: exact; -webkit-print-color-adjust: exact; }
@page { size: A4; margin: 14mm 12mm; }
@media print {
  body { font-size: 10pt; background: #ffffff; color: #000000; }
  main { max-width: none; padding: 0; }
  figure, .headline, table { break-inside: avoid; }
  .wide { overflow: visible; }
  table.calls { font-size: 6.5pt; }
  table.calls td, table.calls th { padding: 2px 3px; }
  h2 { break-after: avoid; }
}
)CSS";

// Follows the order of the array, not the map's alphabetical one, and leaves out names the map
// lacks. With counts {B: 1, A: 3} and the order B, A the text is "B 1, A 3". A name in the map but
// not in the array is not shown. N is deduced from the array, so a plain pointer does not fit.
template <std::size_t N>
std::string CountsText(const std::map<std::string, int>& counts, const char* const (&order)[N],
                       bool skip_none) {
  std::string text;
  for (const char* name : order) {
    const auto found = counts.find(name);
    if (found == counts.end() || (skip_none && std::string(name) == "NONE")) continue;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(found->second);
  }
  return text.empty() ? "none" : text;
}

// Compares the starts of the two UTC days (86400000 ms each), not the length of the span: two
// calls a minute apart on either side of midnight are on different days. CallTime and the heading
// of the slowest table both depend on this answer, so that the date is in one of the two places.
bool OneDay(const ReportModel& model) {
  return StepStart(model.first_ms, 86400000) == StepStart(model.last_ms, 86400000);
}

// Takes plain text and escapes all three parts, so callers must not pass markup. An empty more
// leaves out the second dd altogether.
std::string Tile(const std::string& name, const std::string& value, const std::string& more = "") {
  return "<div><dt>" + Escaped(name) + "</dt><dd>" + Escaped(value) + "</dd>" +
         (more.empty() ? "" : "<dd class=\"more\">" + Escaped(more) + "</dd>") + "</div>";
}

std::string Headline(const ReportModel& model) {
  const Summary& s = model.summary;
  std::string span = "-", span_from_to;
  // With no request calls first_ms and last_ms are still 0 and would read as a date in 1970, so
  // the tile keeps its dash.
  if (s.requests > 0) {
    const bool one_day = OneDay(model);
    span = DurationText(model.last_ms - model.first_ms);
    // The end repeats the date only when it differs: "2026-12-24 06:00:45 to 07:10:00 UTC" within
    // one day.
    span_from_to = UtcText(model.first_ms, true, true, false) + " to " +
                   UtcText(model.last_ms, !one_day, true, false) + " UTC";
  }
  // Percentiles of no values mean nothing, so a count of 0 shows a dash below instead of figures.
  const Percentiles& total = s.steps[kTotalStep];
  // Pending is worked out as the deliveries not delivered: 5 with 3 delivered gives "5 (3
  // delivered, 2 pending)". Without deliveries the bare 0 is enough.
  const std::string deliveries =
      std::to_string(s.deliveries) +
      (s.deliveries == 0 ? ""
                         : " (" + std::to_string(s.delivered) + " delivered, " +
                               std::to_string(s.deliveries - s.delivered) + " pending)");
  return "<dl class=\"headline\">" +
         Tile("transactions (request calls)", std::to_string(s.requests)) +
         Tile("span", span, span_from_to) +
         Tile("completed", std::to_string(model.completed) + " of " + std::to_string(s.requests) +
                               " (" + PercentText(model.completed, s.requests) + ")") +
         Tile("total time p50 / p99",
              total.count == 0 ? "-" : MsText(total.p50) + " / " + MsText(total.p99) + " ms") +
         Tile("reversals by state", CountsText(s.reversals, kReversalNames, true)) +
         Tile("journal deliveries", deliveries) + "</dl>\n";
}

// A negative time stands for no figure and becomes a dash, while a true 0 is still printed, as
// 0.000.
std::string Ms(double ms) { return ms < 0 ? "-" : MsText(ms); }

// The calls' times as written in the trace, so that they can be looked up
// there, less the date when all fall on one day.

std::string CallTime(const ReportModel& model, const TraceEntry& e) {
  // Skips the ten characters of the date and the separator, then keeps the twelve of HH:MM:SS.mmm.
  // The time must have at least 11 characters, or substr throws std::out_of_range.
  return OneDay(model) ? e.time.substr(11, 12) : e.time;
}

// The heading has two rows: seven columns that span both, and one group heading above the seven
// step names. Each body row has the same seven cells and then one per step, so a new column or
// step needs its heading, the colspan and its cell changed together.
std::string SlowestTable(const ReportModel& model) {
  std::string out = "<div class=\"wide\"><table class=\"calls\"><thead><tr>";
  for (const char* column :
       {"time (UTC)", "server", "kind (sent)", "result", "outcome", "reversal", "error code"}) {
    out += "<th scope=\"col\" rowspan=\"2\">" + std::string(column) + "</th>";
  }
  out += "<th scope=\"colgroup\" colspan=\"7\">milliseconds</th></tr><tr>";
  // These names must stay in the index order of TraceEntry::ms, because the body loop below writes
  // the times by index.
  for (const char* step :
       {"connect", "key exchange", "request", "reply", "ACK/EOT", "reversal", "total"}) {
    out += "<th scope=\"col\">" + std::string(step) + "</th>";
  }
  out += "</tr></thead><tbody>\n";
  for (const TraceEntry& e : model.summary.slowest) {
    std::string kind = std::to_string(e.kind);
    // The kind sent is added only when it differs: kind 3 sent as 5 reads "3 (5)".
    if (e.kind_sent != e.kind) kind += " (" + std::to_string(e.kind_sent) + ")";
    // Strings from the trace go through Escaped, since a "<" in one would otherwise start a tag;
    // the numbers cannot contain markup.
    out += "<tr><td>" + Escaped(CallTime(model, e)) + "</td><td>" + Escaped(e.server) +
           "</td><td>" + kind + "</td><td>" + std::to_string(e.result) + "</td><td>" +
           Escaped(e.outcome) + "</td><td>" + Escaped(e.reversal) + "</td><td>" +
           (e.error_code == 0 ? std::string("-") : std::to_string(e.error_code)) + "</td>";
    for (int step = 0; step < kStepCount; ++step) out += "<td>" + Ms(e.ms[step]) + "</td>";
    out += "</tr>\n";
  }
  return out + "</tbody></table></div>\n";
}

std::string Source(const ReportModel& model) {
  std::string files;
  // File names are joined raw here and escaped once as a whole below.
  for (const std::string& file : model.files) files += (files.empty() ? "" : ", ") + file;
  const InputCounts& in = model.input;
  return "<p class=\"source\">From " + Escaped(files) + ": " + std::to_string(in.lines) +
         " lines read, " + std::to_string(in.malformed) + " malformed skipped, " +
         std::to_string(in.earlier) + " before --since skipped. Times are UTC.</p>\n";
}

}  // namespace

// The caller gets a complete document on each of the three return paths, so a change to the
// closing tags has to be made in all three.
std::string ReportPage(const ReportModel& model) {
  const std::string title = model.title.empty() ? "authlink trace report" : model.title;
  // The title is used twice, in the head and as the h1, and escaped both times. kStyle goes in
  // unescaped: the content of a style element is not decoded, so an escaped quote would break the
  // CSS.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n<title>" +
      Escaped(title) + "</title>\n<style>" + kStyle +
      "</style></head>\n<body><main>\n"
      "<h1>" +
      Escaped(title) + "</h1>\n" + Source(model) + Headline(model);
  const int requests = model.summary.requests;
  // The headline above still shows any journal deliveries, as these do not count as request calls.
  // The mention of --since is added only when lines were skipped for being earlier.
  if (requests == 0) {
    page += "<p class=\"plain\" id=\"no-charts\">The trace holds no transaction" +
            std::string(model.input.earlier > 0 ? " from --since on" : "") +
            ": there is nothing to draw.</p>\n";
    return page + "</main></body></html>\n";
  }
  // One call has a span of 0 and nothing to compare with, so its figures go into the same table
  // that otherwise lists the slowest calls.
  if (requests == 1) {
    page +=
        "<p class=\"plain\" id=\"no-charts\">The trace holds one transaction: too few to draw. "
        "Its figures are in the table below.</p>\n<h2>The transaction</h2>\n" +
        SlowestTable(model);
    return page + "</main></body></html>\n";
  }
  page += "<section id=\"outcomes-over-time\"><h2>Outcomes over time</h2>\n" +
          OutcomesOverTimeChart(model) + "</section>\n";
  page += "<section id=\"time-per-step\"><h2>Time per step</h2>\n" + StepTimesChart(model) +
          TotalTimeChart(model) + "</section>\n";
  page += "<section id=\"timeline\"><h2>Timeline</h2>\n" + TimelineChart(model) + "</section>\n";
  // Built before its section because an empty string means that there are no codes, and a note
  // then takes the chart's place.
  const std::string errors = ErrorCodesChart(model);
  page += "<section id=\"attempts-and-errors\"><h2>Connect attempts and error codes</h2>\n" +
          AttemptsChart(model) +
          (errors.empty() ? "<p class=\"note\">No line has a nonzero error code.</p>\n" : errors) +
          "</section>\n";
  // The heading gives the number of rows really kept, which is smaller than the limit in a short
  // trace. On a single day it also carries the date that CallTime drops from the rows; substr cuts
  // UtcText's "2026-12-24 06:00" down to those ten characters.
  page += "<section id=\"slowest\"><h2>The slowest " +
          std::to_string(model.summary.slowest.size()) + " transactions" +
          (OneDay(model) ? ", " + UtcText(model.first_ms, true, false, false).substr(0, 10) : "") +
          "</h2>\n" + SlowestTable(model) + "</section>\n";
  return page + "</main></body></html>\n";
}

}  // namespace authlink_trace
