// authlink-trace: what an authlink trace file says, for field support. Reads
// the lines the library appends (one JSON object each), skips and counts any
// that are not well-formed, and prints a summary per server and overall, or
// draws the lines as one HTML page.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "authlink_version.h"
#include "output_file.h"
#include "report_model.h"
#include "report_page.h"
#include "summary_output.h"
#include "trace_input.h"
#include "trace_reader.h"
#include "trace_summary.h"

namespace authlink_trace {
namespace {

const char kUsage[] =
    "Usage: authlink-trace summary [--since TIME] [--format text|json] TRACE...\n"
    "       authlink-trace report [--since TIME] [--title TEXT] -o REPORT.html TRACE...\n"
    "       authlink-trace --help | --version\n"
    "\n"
    "  summary   per server and overall: the request calls counted per outcome and\n"
    "            per reversal value, the journal deliveries, the error codes seen,\n"
    "            the p50, p95 and p99 of each step (ms) and the 5 slowest calls\n"
    "  report    the same lines drawn as one HTML page that needs nothing else:\n"
    "            outcomes over time, time per step, a timeline of every call,\n"
    "            connect attempts, error codes and the 20 slowest calls\n"
    "  --since TIME\n"
    "            only lines from TIME on (UTC): YYYY-MM-DD, optionally followed by\n"
    "            Thh:mm, :ss, .fff and Z, e.g. 2026-12-24T05:00Z\n"
    "  --format json\n"
    "            the same summary as one JSON document (default: text)\n"
    "  --title TEXT\n"
    "            the report's heading (default: authlink trace report)\n"
    "  -o REPORT.html\n"
    "            the file the report goes to, replaced whole\n"
    "\n"
    "TRACE is a trace written by the authlink library (trace_file in its settings,\n"
    "see authlink.h); give TRACE.1 as well to include the rotated part. A line\n"
    "that is not one well-formed trace object is skipped and counted; a file with\n"
    "no such line at all is refused.\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written, 2 for a\n"
    "usage error. See authlink-trace(1).\n";

// Returns the exit status itself, so a caller can end with "return UsageError(...)". The message
// goes to stderr, which keeps stdout free for the summary or its JSON.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "authlink-trace: %s (try \"authlink-trace --help\")\n", problem.c_str());
  return 2;
}

// The counterpart of UsageError for files that cannot be read or written: status 1 instead of 2,
// and no pointer to --help.
int Failure(const std::string& problem) {
  std::fprintf(stderr, "authlink-trace: %s\n", problem.c_str());
  return 1;
}

// report must be set before ReadOptions runs, because it decides which options are accepted. An
// empty output means that -o was not given.
struct Options {
  bool report = false;
  bool json = false;
  TraceWindow window;
  std::string title, output;
  std::vector<std::string> files;
};

// Returns 0 when the arguments make a command, else the exit status.
int ReadOptions(int argc, char** argv, Options* options) {
  // Starts at 2 because argv[1] is the command. Options and trace files may be mixed in any order,
  // so what is missing can only be told after the loop.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--since") {
      if (!has_value) return UsageError("--since needs a time such as 2026-12-24T05:00Z");
      // ++i takes the value out of the loop's way; otherwise the time would be read as a trace
      // file next. The message below therefore finds the value at argv[i].
      if (!ReadUtcTime(argv[++i], &options->window.since_ms)) {
        return UsageError("--since \"" + std::string(argv[i]) +
                          "\" is not a time such as 2026-12-24T05:00Z");
      }
      options->window.since_given = true;
    } else if (arg == "--format" && !options->report) {
      // A missing value becomes the empty text, which the next test refuses like any other wrong
      // word.
      const std::string format = has_value ? argv[++i] : "";
      if (format != "text" && format != "json") {
        return UsageError("--format \"" + format + "\" is neither text nor json");
      }
      options->json = format == "json";
    } else if (arg == "--title" && options->report) {
      if (!has_value) return UsageError("--title needs a text");
      options->title = argv[++i];
    } else if (arg == "-o" && options->report) {
      if (!has_value || argv[i + 1][0] == '\0') return UsageError("-o needs a file name");
      // Only -o is refused when repeated; for --since, --format and --title the last one given
      // counts.
      if (!options->output.empty()) return UsageError("-o given twice");
      options->output = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Options of the other command end here too, such as --title with summary, because the
      // branches above also test report. A lone "-" has size 1 and is taken as a file name.
      return UsageError("unknown option \"" + arg + "\"");
    } else {
      options->files.push_back(arg);
    }
  }
  if (options->files.empty()) return UsageError("no trace file given");
  if (options->report && options->output.empty()) return UsageError("report needs -o REPORT.html");
  return 0;
}

// Every line of the files through take; false once a failure is printed.
bool ReadFiles(const Options& options, const std::function<void(const TraceEntry&)>& take,
               InputCounts* counts) {
  std::vector<std::string> warnings;
  std::string problem;
  const bool read =
      ReadTraceFiles(options.files, options.window, take, counts, &warnings, &problem);
  // Warnings are printed even when reading failed, and before the failure itself. Failure's status
  // is not needed here, since both callers return 1 on false.
  for (const std::string& warning : warnings)
    std::fprintf(stderr, "authlink-trace: %s\n", warning.c_str());
  if (!read) Failure(problem);
  return read;
}

// Feeds each entry to two summarizers in a single pass, the overall one and that of its server,
// which operator[] creates at the server's first line. Lines from servers A, B and A give overall
// three entries, A two and B one.
int Summarize(const Options& options) {
  Summarizer overall;
  std::map<std::string, Summarizer> servers;
  InputCounts counts;
  if (!ReadFiles(
          options,
          [&](const TraceEntry& entry) {
            overall.Add(entry);
            servers[entry.server].Add(entry);
          },
          &counts)) {
    // ReadFiles has already printed the reason, so only the status is left to return.
    return 1;
  }
  Report report;
  report.lines = counts.lines;
  report.malformed = counts.malformed;
  report.earlier = counts.earlier;
  report.overall = overall.Finish();
  for (const auto& server : servers) report.servers[server.first] = server.second.Finish();
  const std::string text = options.json ? SummaryJson(report) : SummaryText(report);
  // fwrite may only fill stdio's buffer, so a full disk or a closed pipe can show up as late as
  // fflush. Both are checked so that a summary cut short does not exit with 0.
  const bool wrote = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (!wrote || std::fflush(stdout) != 0) {
    return Failure(std::string("cannot write the summary: ") + std::strerror(errno));
  }
  return 0;
}

// The page is built whole in memory and written last, so a trace that cannot be read ends the run
// with the output file untouched.
int DrawReport(const Options& options) {
  std::string problem;
  // Refused before anything is read, so a refusal leaves the file as it was.
  if (!CheckOutputPath(options.output, options.files, &problem)) return Failure(problem);
  ReportBuilder builder;
  InputCounts counts;
  if (!ReadFiles(
          options, [&](const TraceEntry& entry) { builder.Add(entry); }, &counts))
    return 1;
  const std::string page = ReportPage(builder.Finish(options.title, options.files, counts));
  return WriteWholeFile(options.output, page, &problem) ? 0 : Failure(problem);
}

}  // namespace
}  // namespace authlink_trace

int main(int argc, char** argv) {
  using namespace authlink_trace;
  // With no argument the command is empty, which gets its own message below. --help and --version
  // count only in this first place; after a command, ReadOptions refuses them as unknown options.
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("authlink-trace %s\n", AUTHLINK_VERSION_TEXT);
    return 0;
  }
  if (command != "summary" && command != "report") {
    return UsageError(command.empty() ? "no command given" : "unknown command \"" + command + "\"");
  }
  Options options;
  options.report = command == "report";
  const int status = ReadOptions(argc, argv, &options);
  // ReadOptions has already printed what is wrong, so its status is passed on as it is.
  if (status != 0) return status;
  return options.report ? DrawReport(options) : Summarize(options);
}
