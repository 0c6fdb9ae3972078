// The settings reader of both libraries over arbitrary files, compared with a
// reference reading of the documented format: same entries (name, value,
// line), same verdict, and a refusal by the handler stops at that entry; a
// folder or a missing file is refused as a whole; the reported line is the
// formatted one. The settings path from the environment, from the text's first line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shared/settings_file.h"
#include "fuzz/support/fuzz_support.h"

namespace {

struct Entry {
  std::string name;
  std::string value;
  int line;
  bool operator==(const Entry& o) const {
    return name == o.name && value == o.value && line == o.line;
  }
};

struct Reading {
  bool ok = true;
  int bad_line = 0;
  std::vector<Entry> entries;
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '-';
}

// One line without its line end: 1 entry, 0 nothing, -1 malformed.
int ReferenceLine(const std::string& line, Entry* entry) {
  if (line.size() > shared::kSettingsLineCapacity - 1) return -1;
  if (line.find('\0') != std::string::npos) return -1;
  std::size_t p = 0;
  while (p < line.size() && IsBlank(line[p])) ++p;
  if (p == line.size() || line[p] == '#') return 0;
  std::size_t name_begin = p;
  while (p < line.size() && IsNameChar(line[p])) ++p;
  std::size_t name_end = p;
  while (p < line.size() && IsBlank(line[p])) ++p;
  if (p == line.size() || line[p] != '=' || name_end == name_begin) return -1;
  ++p;
  while (p < line.size() && IsBlank(line[p])) ++p;
  std::size_t value_end = line.size();
  while (value_end > p && IsBlank(line[value_end - 1])) --value_end;
  entry->name = line.substr(name_begin, name_end - name_begin);
  entry->value = line.substr(p, value_end - p);
  return 1;
}

Reading ReferenceRead(const std::string& text, std::size_t refuse_at) {
  Reading r;
  // A UTF-8 byte-order mark at the very start is skipped.
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int number = 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool terminated = end != std::string::npos;
    if (!terminated) end = text.size();
    std::string line = text.substr(start, end - start);
    if (terminated && !line.empty() && line.back() == '\r') line.pop_back();
    Entry e;
    int kind = ReferenceLine(line, &e);
    if (kind < 0 || (kind == 1 && r.entries.size() == refuse_at)) {
      r.ok = false;
      r.bad_line = number;
      return r;
    }
    if (kind == 1) {
      e.line = number;
      r.entries.push_back(e);
    }
    start = end + 1;
    ++number;
  }
  return r;
}

struct Collector {
  std::vector<Entry> entries;
  std::size_t refuse_at;
};

bool Collect(void* context, const shared::SettingsEntry& entry, shared::SettingsError*) {
  Collector* c = static_cast<Collector*>(context);
  if (c->entries.size() == c->refuse_at) return false;  // the reader names the problem
  c->entries.push_back(Entry{entry.name, entry.value, entry.line});
  return true;
}

// The settings path: the variable's value when set and not empty, else the
// default; refused (path empty when there is room) when it does not fit.
void CheckResolvedPath(const std::string& value, std::size_t capacity) {
  static const char kVariable[] = "MIDDLEWARE_FUZZ_SETTINGS";
  setenv(kVariable, value.c_str(), 1);
  std::vector<char> path(capacity > 0 ? capacity : 1, 'x');
  shared::SettingsError error;
  const bool ok =
      shared::ResolveSettingsPath(kVariable, "default.conf", path.data(), capacity, &error);
  const std::string chosen = value.empty() ? "default.conf" : value;
  FUZZ_CHECK(ok == (chosen.size() < capacity));
  if (ok) {
    FUZZ_CHECK(chosen == path.data());
  } else {
    FUZZ_CHECK(error.problem[0] != '\0' && (capacity == 0 || path[0] == '\0'));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the entry the handler refuses (0xFF: none), or 0xFE: the path
  // is a folder (opened, not readable), 0xFD: there is no such file.
  const std::size_t refuse_at = data[0] >= 0xFD ? SIZE_MAX : data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  static const std::string file = fuzzing::ScratchPath("settings.conf");
  static const std::string missing = fuzzing::ScratchPath("missing.conf");
  const std::string& path = data[0] == 0xFE ? std::string(fuzzing::ScratchDir())
                            : data[0] == 0xFD ? missing : file;
  FUZZ_CHECK(fuzzing::WriteWholeFile(file.c_str(), text.data(), text.size()));

  Collector collector{{}, refuse_at};
  shared::SettingsError error;
  const bool ok = shared::ReadSettingsFile(path.c_str(), &Collect, &collector, &error);
  const Reading want = path == file ? ReferenceRead(text, refuse_at) : Reading{false, 0, {}};

  FUZZ_CHECK(ok == want.ok);
  FUZZ_CHECK(collector.entries == want.entries);
  if (!ok) {
    FUZZ_CHECK(path != file || error.line == want.bad_line);
    FUZZ_CHECK(error.problem[0] != '\0');
    char line[shared::kSettingsPathCapacity + shared::kSettingsProblemCapacity + 64];
    shared::FormatSettingsError(error, line, sizeof line);
    FUZZ_CHECK(std::string(line).find(path) != std::string::npos);
    std::string reported;
    {
      fuzzing::StderrCapture capture;
      shared::ReportSettingsError("fuzz", error);
      reported = capture.Text();
    }
    FUZZ_CHECK(reported == "fuzz: " + std::string(line) + "\n");
  }
  // The path of a settings file, from the text's first line.
  const std::string first_line = text.substr(0, text.find_first_of(std::string("\n\0", 2)));
  CheckResolvedPath(first_line.substr(0, 1100), data[0] * 5u);
  return 0;
}
