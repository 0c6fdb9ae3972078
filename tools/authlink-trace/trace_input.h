// The trace files as both commands read them: in the order given, each line
// through the strict reader, a byte-order mark at a file's start skipped.
// A file none of whose lines is a trace is refused; one whose lines are
// mostly bad is read with a warning that names its first bad line.
#ifndef TOOLS_AUTHLINK_TRACE_TRACE_INPUT_H
#define TOOLS_AUTHLINK_TRACE_TRACE_INPUT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "trace_reader.h"

namespace authlink_trace {

struct TraceWindow {
  bool since_given = false;
  std::int64_t since_ms = 0;
};

struct InputCounts {
  int lines = 0;      // lines read
  int malformed = 0;  // skipped as not well-formed
  int earlier = 0;    // skipped as before --since
};

// Calls take for each well-formed line inside the window. False, with one
// line in *problem, when a file cannot be read or holds no trace; lines for
// stderr that do not stop the command go to *warnings.
bool ReadTraceFiles(const std::vector<std::string>& files, const TraceWindow& window,
                    const std::function<void(const TraceEntry&)>& take, InputCounts* counts,
                    std::vector<std::string>* warnings, std::string* problem);

}  // namespace authlink_trace

#endif
