// The report as one HTML page that stands alone: inline CSS and SVG, no
// script, nothing fetched; a light and a dark scheme, and a layout for A4.
#ifndef TOOLS_AUTHLINK_TRACE_REPORT_PAGE_H
#define TOOLS_AUTHLINK_TRACE_REPORT_PAGE_H

#include <string>

#include "report_model.h"

namespace authlink_trace {

std::string ReportPage(const ReportModel& model);

}  // namespace authlink_trace

#endif
