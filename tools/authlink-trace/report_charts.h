// The report's charts, each one <figure>: an inline SVG with axes, units and
// a <title>, its legend, and the same figures as a table behind <details>.
// Every drawn value is one element of class "mark".
#ifndef TOOLS_AUTHLINK_TRACE_REPORT_CHARTS_H
#define TOOLS_AUTHLINK_TRACE_REPORT_CHARTS_H

#include <string>

#include "report_model.h"

namespace authlink_trace {

// Stacked bars per interval: one mark per outcome present in an interval.
std::string OutcomesOverTimeChart(const ReportModel& model);
// p50, p90 and p99 of each step that calls reached: three marks per step.
std::string StepTimesChart(const ReportModel& model);
// Request calls per bin of total time: one mark per bin that holds any.
std::string TotalTimeChart(const ReportModel& model);
// Total time of every request call against its time: one mark per call.
std::string TimelineChart(const ReportModel& model);
// Request calls per number of connect attempts: one mark per number seen.
std::string AttemptsChart(const ReportModel& model);
// Lines per nonzero error code: one mark per code seen ("" when none).
std::string ErrorCodesChart(const ReportModel& model);

}  // namespace authlink_trace

#endif
