// authlink-trace: what an authlink trace file says, for field support. Reads
// the lines the library appends (one JSON object each), skips and counts any
// that are not well-formed, and prints a summary per server and overall.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "authlink_version.h"
#include "summary_output.h"
#include "trace_reader.h"
#include "trace_summary.h"

namespace authlink_trace {
namespace {

const char kUsage[] =
    "usage: authlink-trace summary [--since TIME] [--format text|json] FILE...\n"
    "       authlink-trace --help | --version\n"
    "\n"
    "  summary   per server and overall: the request calls counted per outcome and\n"
    "            per reversal value, the journal deliveries, the error codes seen,\n"
    "            the p50, p95 and p99 of each step (ms) and the 5 slowest calls\n"
    "  --since TIME\n"
    "            only lines from TIME on (UTC): YYYY-MM-DD, optionally followed by\n"
    "            Thh:mm, :ss, .fff and Z, e.g. 2026-12-24T05:00Z\n"
    "  --format json\n"
    "            the same summary as one JSON document (default: text)\n"
    "\n"
    "FILE is a trace written by the authlink library (trace_file in its settings,\n"
    "see authlink.h); give FILE.1 as well to include the rotated part. A line\n"
    "that is not one well-formed trace object is skipped and counted.\n"
    "Exit status: 0 on success, 1 when a file cannot be read, 2 for a usage error.\n"
    "See authlink-trace(1).\n";

// Returns the usage-error status so that callers can report and return in one statement. The
// message goes to stderr, which keeps stdout free for the summary.
int UsageError(const std::string& problem) {
  std::fprintf(stderr, "authlink-trace: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

struct Options {
  bool json = false;
  // A flag of its own, because since_ms has no spare value: 0 is a valid time and earlier ones are
  // negative.
  bool since_given = false;
  std::int64_t since_ms = 0;
  std::vector<std::string> files;
};

// Returns 0 when the arguments make a summary, else the exit status.
int ReadOptions(int argc, char** argv, Options* options) {
  // argv[1] is the command, so options start at 2. They may stand before, between or after the
  // files; a repeated option overrides the earlier one.
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--since") {
      // has_value is tested first, so argv[++i] is never read past the last argument. The
      // increment also keeps the value from being taken as a file.
      if (!has_value || !ReadUtcTime(argv[++i], &options->since_ms)) {
        return UsageError("--since needs a time such as 2026-12-24T05:00Z");
      }
      options->since_given = true;
    } else if (arg == "--format") {
      // A missing value becomes an empty string, which the next check refuses like any other wrong
      // format.
      const std::string format = has_value ? argv[++i] : "";
      if (format != "text" && format != "json") return UsageError("--format is text or json");
      // A lone "-" is not an option here: it fails the size test and is taken as a file name.
      options->json = format == "json";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      options->files.push_back(arg);
    }
  }
  return options->files.empty() ? UsageError("no trace file given") : 0;
}

// Reads the files in turn and feeds each accepted entry to two summarizers, one for everything and
// one for its server. Printing comes last, so a file that cannot be read gives status 1 and no
// partial summary on stdout.
int Summarize(const Options& options) {
  Report report;
  Summarizer overall;
  std::map<std::string, Summarizer> servers;
  for (const std::string& path : options.files) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "authlink-trace: cannot read \"%s\"\n", path.c_str());
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      // Counts every line, empty ones included, so lines is the sum of the malformed, the earlier
      // and the summarized ones.
      ++report.lines;
      TraceEntry entry;
      if (!ReadTraceLine(line, &entry)) {
        ++report.malformed;
      } else if (options.since_given && entry.utc_ms < options.since_ms) {
        // Only a well-formed line can get here, since the time compared comes from the parsed
        // entry. A line exactly at since_ms is kept.
        ++report.earlier;
      } else {
        overall.Add(entry);
        // The first entry of a server creates its summarizer. Lines with a null server share the
        // name "-".
        servers[entry.server].Add(entry);
      }
    }
    // getline stops in the same way at the end of the file and on a read error; bad() tells them
    // apart.
    if (in.bad()) {
      std::fprintf(stderr, "authlink-trace: read error in \"%s\"\n", path.c_str());
      return 1;
    }
  }
  report.overall = overall.Finish();
  for (const auto& server : servers) report.servers[server.first] = server.second.Finish();
  const std::string text = options.json ? SummaryJson(report) : SummaryText(report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Flushing here lets a failed write of buffered text change the exit status; at normal exit it
  // would go unnoticed.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace
}  // namespace authlink_trace

int main(int argc, char** argv) {
  using namespace authlink_trace;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("authlink-trace %s\n", AUTHLINK_VERSION_TEXT);
    return 0;
  }
  if (command != "summary") {
    return UsageError(command.empty() ? "no command given" : "unknown command " + command);
  }
  Options options;
  const int status = ReadOptions(argc, argv, &options);
  // ReadOptions has already printed the problem when status is not 0.
  return status != 0 ? status : Summarize(options);
}
