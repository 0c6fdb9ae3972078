// The trace's lines read by an independent JSON parser: Python's json module
// (strict: no NaN or Infinity, no repeated names, ASCII only, every line
// ending in "\n"), flattened into name -> JSON value text ("ms.reply" for a
// nested field). The time is checked against ISO 8601 with milliseconds and
// UTC by Python's datetime and given back as ms since 1970 in "time_ms".
#ifndef TESTS_SUPPORT_TRACE_JSON_H
#define TESTS_SUPPORT_TRACE_JSON_H

#include <map>
#include <string>
#include <vector>

namespace authlink_test {

using TraceFields = std::map<std::string, std::string>;

// False, with problem set to what Python said, when any line fails.
bool ParseTraceFile(const std::string& path, std::vector<TraceFields>* lines,
                    std::string* problem);

// The field names every line carries, flattened.
const std::vector<std::string>& TraceFieldNames();

}  // namespace authlink_test

#endif
