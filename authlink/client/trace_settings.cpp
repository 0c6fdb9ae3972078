/*
 * Collects the trace's two settings line by line into a TraceLines, then turns that into a
 * TraceSettings once the lines are read. A line number of 0 there means the setting was not given,
 * so TraceLines must start zeroed and ResolveTraceSettings must come last.
 */
#include "authlink/client/trace_settings.h"

#include <climits>
#include <cstring>

#include "authlink/client/client_settings.h"
#include "shared/character_class.h"
#include "shared/decimal_text.h"

namespace authlink {
namespace {

constexpr char kNameTraceFile[] = "trace_file";
constexpr char kNameTraceMaxBytes[] = "trace_max_bytes";

// Empty text is refused, as is a sign or a blank, before the number is read.
bool AllDigits(const char* text) {
  for (const char* at = text; *at != '\0'; ++at) {
    if (!shared::IsDecimalDigit(*at)) return false;
  }
  return text[0] != '\0';
}

}  // namespace

bool IsTraceSetting(const char* name) {
  return std::strcmp(name, kNameTraceFile) == 0 || std::strcmp(name, kNameTraceMaxBytes) == 0;
}

// Call only for names that IsTraceSetting accepts: whatever is not trace_file is read as
// trace_max_bytes.
bool TakeTraceSetting(const shared::SettingsEntry& entry, TraceLines* lines,
                      shared::SettingsError* error) {
  if (std::strcmp(entry.name, kNameTraceFile) == 0) {
    return shared::TakeTextSetting(entry, &lines->file_line, lines->file, sizeof lines->file,
                                   error);
  }
  if (!shared::TakeSettingOnce(entry, &lines->max_bytes_line, error)) return false;
  // "12k" becomes 0 here and so shares the message for "0" below.
  lines->max_bytes = AllDigits(entry.value) ? shared::ReadDecimalSaturating(entry.value, INT_MAX) : 0;
  if (lines->max_bytes < 1) {
    shared::SetSettingsProblem(error, entry.line, "%s is not a number of bytes from 1 up",
                               kNameTraceMaxBytes);
    return false;
  }
  return true;
}

bool ResolveTraceSettings(const char* settings_path, const TraceLines& lines,
                          TraceSettings* settings, shared::SettingsError* error) {
  settings->path[0] = '\0';
  settings->max_bytes = lines.max_bytes_line != 0 ? lines.max_bytes : kTraceDefaultMaxBytes;
  // Neither line given is valid and leaves the path empty.
  if (lines.file_line == 0) {
    if (lines.max_bytes_line == 0) return true;
    shared::SetSettingMissing(error, kNameTraceFile);
    return false;
  }
  if (!SettingsRelativePath(settings_path, lines.file, settings->path, sizeof settings->path)) {
    settings->path[0] = '\0';
    shared::SetSettingsProblem(error, lines.file_line, "%s: path too long", kNameTraceFile);
    return false;
  }
  return true;
}

}  // namespace authlink
