// The lines of an authlink trace, read strictly: a line is taken only when it
// is one JSON object (RFC 8259, no repeated names) with every field the
// library writes, each of its type and in its range. Fields a later library
// version appends are ignored.
#ifndef TOOLS_AUTHLINK_TRACE_TRACE_READER_H
#define TOOLS_AUTHLINK_TRACE_TRACE_READER_H

#include <cstdint>
#include <string>

namespace authlink_trace {

// The steps of the "ms" object, in the order the library writes them.
constexpr int kStepCount = 7;
extern const char* const kStepNames[kStepCount];
constexpr int kTotalStep = kStepCount - 1;

// The values of "outcome" and of "reversal", in the order of the outcome
// record's numbers.
constexpr int kOutcomeCount = 7;
extern const char* const kOutcomeNames[kOutcomeCount];
constexpr int kReversalCount = 5;
extern const char* const kReversalNames[kReversalCount];

struct TraceEntry {
  std::string time;  // as written
  std::int64_t utc_ms = 0;
  bool journal_delivery = false;
  std::string server;  // "a.b.c.d:port", or "-" when the line has null
  long long kind = 0, kind_sent = 0, message_length = 0, result = 0;
  std::string outcome, reversal;
  long long error_code = 0, connect_attempts = 0, bytes_sent = 0, bytes_received = 0;
  double ms[kStepCount] = {};  // -1 for null
  std::string library_version;
};

// False (entry unusable) for anything but a well-formed line.
bool ReadTraceLine(const std::string& line, TraceEntry* entry);

// "YYYY-MM-DD", optionally followed by "Thh:mm", ":ss", ".f..." and "Z"
// (always UTC), as ms since 1970. False for anything else.
bool ReadUtcTime(const std::string& text, std::int64_t* utc_ms);

}  // namespace authlink_trace

#endif
