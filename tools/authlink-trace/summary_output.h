// The summary as text for a person, or as one JSON document for a program.
#ifndef TOOLS_AUTHLINK_TRACE_SUMMARY_OUTPUT_H
#define TOOLS_AUTHLINK_TRACE_SUMMARY_OUTPUT_H

#include <string>

#include "trace_summary.h"

namespace authlink_trace {

std::string SummaryText(const Report& report);
std::string SummaryJson(const Report& report);

}  // namespace authlink_trace

#endif
