/*
 * Turns a finished Report into one string, either aligned text or a single JSON document.
 * SummaryText and SummaryJson write the line counts, then run one shared formatter over the
 * overall summary and again over each server's, so both levels have the same layout. Outcomes,
 * reversals and steps follow the order of the name tables in trace_reader, not the order of the
 * maps.
 */
#include "summary_output.h"

#include <cstdio>

namespace authlink_trace {
namespace {

// Three decimals, so 12.5 becomes "12.500". The JSON output uses it unquoted as a number.
std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", ms);
  return text;
}

// Text that is already wide enough is returned whole, never cut: a long name pushes the rest of
// its row to the right instead of losing characters.
std::string Padded(const std::string& text, std::size_t width, bool right = false) {
  if (text.size() >= width) return text;
  const std::string pad(width - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// N is deduced from the name table, so the loop follows the table's size. Names with no count are
// left out: COMPLETED 3 and NO_REPLY 1 give "COMPLETED 3, NO_REPLY 1", and no match at all gives
// "-".
template <std::size_t N>
std::string Counts(const std::map<std::string, int>& counts, const char* const (&order)[N]) {
  std::string text;
  for (const char* name : order) {
    const auto found = counts.find(name);
    if (found == counts.end()) continue;
    text += (text.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(found->second);
  }
  return text.empty() ? "-" : text;
}

void SummaryTextOf(const Summary& s, std::string* out) {
  *out += "  request calls       " + std::to_string(s.requests) + "\n";
  *out += "  journal deliveries  " + std::to_string(s.deliveries);
  // Pending is not stored but is the difference: 5 deliveries with 3 delivered print "(3
  // delivered, 2 pending)".
  if (s.deliveries > 0) {
    *out += " (" + std::to_string(s.delivered) + " delivered, " +
            std::to_string(s.deliveries - s.delivered) + " pending)";
  }
  *out += "\n  outcome             " + Counts(s.outcomes, kOutcomeNames) + "\n";
  *out += "  reversal            " + Counts(s.reversals, kReversalNames) + "\n";
  std::string codes;
  for (const auto& code : s.error_codes) {
    codes += (codes.empty() ? "" : ", ") + std::to_string(code.first) + " (" +
             std::to_string(code.second) + ")";
  }
  *out += "  error codes         " + (codes.empty() ? std::string("none") : codes) + "\n";
  *out += "  ms                  count       p50       p95       p99\n";
  for (int step = 0; step < kStepCount; ++step) {
    const Percentiles& p = s.steps[step];
    *out += "    " + Padded(kStepNames[step], 14) + Padded(std::to_string(p.count), 7, true);
    // A step that no call measured has no percentiles, so its row ends after the count 0.
    if (p.count > 0) {
      *out += Padded(Ms(p.p50), 10, true) + Padded(Ms(p.p95), 10, true) +
              Padded(Ms(p.p99), 10, true);
    }
    *out += "\n";
  }
  *out += "  slowest\n";
  // The total can be formatted without a test for -1, because ReadTraceLine refuses a line whose
  // total is null.
  for (const TraceEntry& e : s.slowest) {
    *out += "    " + e.time + "  " + Padded(e.server, 21) + Padded(Ms(e.ms[kTotalStep]), 11, true) +
            " ms  " + e.outcome + ", reversal " + e.reversal;
    if (e.error_code != 0) *out += ", error " + std::to_string(e.error_code);
    *out += "\n";
  }
  if (s.slowest.empty()) *out += "    none\n";
}

// A JSON string of text (bytes outside ASCII's printable range escaped).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // The loop variable must be unsigned: a negative char would be widened by the %04x conversion
  // and overrun the four digits. The 8 bytes of escape hold a backslash, the u, four digits and
  // the terminator.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Unlike Counts, writes every name of the table, with 0 where none was seen, so a program reading
// the JSON finds the same keys each time. The brace is opened by the first name, which relies on a
// table with at least one entry.
template <std::size_t N>
std::string CountsJson(const std::map<std::string, int>& counts, const char* const (&order)[N]) {
  std::string text;
  for (const char* name : order) {
    const auto found = counts.find(name);
    text += (text.empty() ? "{" : ",") + Quoted(name) + ":" +
            std::to_string(found == counts.end() ? 0 : found->second);
  }
  return text + "}";
}

std::string SummaryJsonOf(const Summary& s) {
  std::string out = "{\"request_calls\":" + std::to_string(s.requests) +
                    ",\"journal_deliveries\":{\"delivered\":" + std::to_string(s.delivered) +
                    ",\"pending\":" + std::to_string(s.deliveries - s.delivered) + "}" +
                    ",\"outcome\":" + CountsJson(s.outcomes, kOutcomeNames) +
                    ",\"reversal\":" + CountsJson(s.reversals, kReversalNames) +
                    ",\"error_codes\":{";
  bool first = true;
  for (const auto& code : s.error_codes) {
    // JSON member names must be strings, hence the quotes around the numeric code.
    out += (first ? "" : ",") + Quoted(std::to_string(code.first)) + ":" +
           std::to_string(code.second);
    first = false;
  }
  out += "},\"ms\":{";
  for (int step = 0; step < kStepCount; ++step) {
    const Percentiles& p = s.steps[step];
    out += std::string(step == 0 ? "" : ",") + Quoted(kStepNames[step]) + ":{\"count\":" +
           std::to_string(p.count);
    // With a count of 0 the three percentile members are absent, not null or 0, so a reader of the
    // JSON must look at count first.
    if (p.count > 0) out += ",\"p50\":" + Ms(p.p50) + ",\"p95\":" + Ms(p.p95) + ",\"p99\":" + Ms(p.p99);
    out += "}";
  }
  out += "},\"slowest\":[";
  for (std::size_t i = 0; i < s.slowest.size(); ++i) {
    const TraceEntry& e = s.slowest[i];
    // The std::string is needed: two character pointers cannot be joined with +.
    out += std::string(i == 0 ? "" : ",") + "{\"time\":" + Quoted(e.time) +
           ",\"server\":" + Quoted(e.server) + ",\"outcome\":" + Quoted(e.outcome) +
           ",\"reversal\":" + Quoted(e.reversal) + ",\"error_code\":" +
           std::to_string(e.error_code) + ",\"total_ms\":" + Ms(e.ms[kTotalStep]) + "}";
  }
  return out + "]}";
}

}  // namespace

std::string SummaryText(const Report& report) {
  std::string out = std::to_string(report.lines) + " lines read, " +
                    std::to_string(report.malformed) + " malformed skipped, " +
                    std::to_string(report.earlier) + " before --since skipped\n\noverall\n";
  SummaryTextOf(report.overall, &out);
  for (const auto& server : report.servers) {
    out += "\nserver " + server.first + "\n";
    SummaryTextOf(server.second, &out);
  }
  return out;
}

std::string SummaryJson(const Report& report) {
  std::string out = "{\"lines\":" + std::to_string(report.lines) +
                    ",\"malformed\":" + std::to_string(report.malformed) +
                    ",\"before_since\":" + std::to_string(report.earlier) +
                    ",\"overall\":" + SummaryJsonOf(report.overall) + ",\"servers\":{";
  bool first = true;
  // The servers are walked in the map's own order, as in SummaryText, so both formats list them
  // alike.
  for (const auto& server : report.servers) {
    out += (first ? "" : ",") + Quoted(server.first) + ":" + SummaryJsonOf(server.second);
    first = false;
  }
  return out + "}}\n";
}

}  // namespace authlink_trace
