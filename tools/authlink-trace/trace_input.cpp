#include "trace_input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace authlink_trace {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

struct FileCounts {
  int lines = 0, malformed = 0, first_bad = 0;
};

class LineTaker {
 public:
  LineTaker(const TraceWindow& window, const std::function<void(const TraceEntry&)>& take,
            InputCounts* counts, FileCounts* file)
      : window_(window), take_(take), counts_(counts), file_(file) {}

  void Line(std::string* line) {
    ++file_->lines;
    ++counts_->lines;
    // Windows editors put a mark in front of the first line; it is no part of the JSON.
    if (file_->lines == 1 && line->compare(0, 3, kByteOrderMark) == 0) line->erase(0, 3);
    TraceEntry entry;
    if (!ReadTraceLine(*line, &entry)) {
      ++counts_->malformed;
      if (file_->malformed++ == 0) file_->first_bad = file_->lines;
    } else if (window_.since_given && entry.utc_ms < window_.since_ms) {
      ++counts_->earlier;
    } else {
      take_(entry);
    }
  }

 private:
  const TraceWindow& window_;
  const std::function<void(const TraceEntry&)>& take_;
  InputCounts* counts_;
  FileCounts* file_;
};

// Reads path line by line into taker; false with the system's reason.
bool ReadLines(const std::string& path, LineTaker* taker, std::string* problem) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *problem = "cannot read \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  std::string pending;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < got; ++at) {
      if (chunk[at] != '\n') continue;
      pending.append(chunk + from, at - from);
      taker->Line(&pending);
      pending.clear();
      from = at + 1;
    }
    pending.append(chunk + from, got - from);
  }
  const bool failed = std::ferror(in) != 0;
  const int error = errno;
  std::fclose(in);
  if (failed) {
    *problem = "cannot read \"" + path + "\": " + std::strerror(error);
    return false;
  }
  if (!pending.empty()) taker->Line(&pending);
  return true;
}

}  // namespace

bool ReadTraceFiles(const std::vector<std::string>& files, const TraceWindow& window,
                    const std::function<void(const TraceEntry&)>& take, InputCounts* counts,
                    std::vector<std::string>* warnings, std::string* problem) {
  for (const std::string& path : files) {
    FileCounts file;
    LineTaker taker(window, take, counts, &file);
    if (!ReadLines(path, &taker, problem)) return false;
    if (file.lines > 0 && file.malformed == file.lines) {
      *problem = "\"" + path + "\" is not a trace: none of its " + std::to_string(file.lines) +
                 (file.lines == 1 ? " line is a trace line" : " lines is a trace line");
      return false;
    }
    if (2 * file.malformed > file.lines) {
      warnings->push_back("\"" + path + "\": " + std::to_string(file.malformed) + " of " +
                          std::to_string(file.lines) +
                          " lines are not trace lines and were skipped, the first is line " +
                          std::to_string(file.first_bad));
    }
  }
  return true;
}

}  // namespace authlink_trace
