#include "shared/settings_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/character_class.h"
#include "shared/input_file.h"
#include "shared/secure_wipe.h"
#include "shared/stderr_line.h"

namespace shared {
namespace {

constexpr std::size_t kReadBlockSize = 1024;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";  // UTF-8, as Windows editors save
constexpr std::size_t kByteOrderMarkSize = sizeof kByteOrderMark - 1;

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDecimalDigit(c) ||
         c == '_' || c == '.' || c == '-';
}

void CopyCut(char* out, std::size_t capacity, const char* text) {
  if (capacity == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Splits one line (zero-terminated, at most kSettingsLineCapacity - 1 bytes,
// modified in place) and hands it on. Returns false with error set to stop.
bool HandleLine(char* line, int number, SettingsEntryHandler handler, void* context,
                SettingsError* error) {
  char* p = line;
  while (IsLineBlank(*p)) ++p;
  if (*p == '\0' || *p == '#') return true;

  char* name = p;
  while (IsNameChar(*p)) ++p;
  char* name_end = p;
  while (IsLineBlank(*p)) ++p;
  // A character that is not allowed in a name ends the scan early, so "na me = x" and "k@y = x"
  // are refused here; the check below is reached only when '=' is the first non-blank character.
  if (*p != '=') {
    SetSettingsProblem(error, number, "malformed line (expected name = value)");
    return false;
  }
  if (name_end == name) {
    SetSettingsProblem(error, number, "malformed line (empty or invalid name)");
    return false;
  }
  *name_end = '\0';
  // In "a=b" the terminator just written lies on the '=' itself, which is why the test for '=' had
  // to come before it.
  ++p;
  while (IsLineBlank(*p)) ++p;
  char* value = p;
  char* value_end = value + std::strlen(value);
  while (value_end > value && IsLineBlank(value_end[-1])) --value_end;
  *value_end = '\0';

  SettingsEntry entry = {name, value, number};
  if (handler(context, entry, error)) return true;
  // A problem the handler described itself is kept; the generic text names the setting but not its
  // value.
  if (error->problem[0] == '\0') SetSettingsProblem(error, number, "invalid setting %s", name);
  return false;
}

// Cuts the file's bytes, as they come in blocks, into lines. A line ends at
// "\n" or "\r\n" (the "\r" is then no part of it; a lone "\r" is, and reads
// as a blank); the last line needs no line end.
struct LineReader {
  // One byte beyond the longest line, for a "\r" that a "\n" may follow.
  char line[kSettingsLineCapacity + 1];
  std::size_t length;  // bytes of the current line so far, stored or not
  bool has_zero;
  int number;          // of the current line, from 1
  std::size_t marked;  // bytes of a byte-order mark matched at the file's start
  bool past_start;     // the mark is settled: skipped, or never there

  // A UTF-8 byte-order mark before the first line is no part of it. It is
  // dropped as it comes, before anything is stored, so that the line's
  // limit and its "\r" read the same with the mark as without it.
  void SkipMark(const char** bytes, std::size_t* size) {
    while (!past_start && *size > 0) {
      if (**bytes != kByteOrderMark[marked]) {
        past_start = true;
        Append(kByteOrderMark, marked);  // a mark begun but not whole is text
        return;
      }
      ++*bytes;
      --*size;
      past_start = ++marked == kByteOrderMarkSize;
    }
  }

  bool Take(const char* bytes, std::size_t size, SettingsEntryHandler handler, void* context,
            SettingsError* error) {
    SkipMark(&bytes, &size);
    while (size > 0) {
      const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', size));
      const std::size_t piece = newline != nullptr ? static_cast<std::size_t>(newline - bytes) : size;
      Append(bytes, piece);
      if (newline == nullptr) return true;
      if (length > 0 && length <= sizeof line && line[length - 1] == '\r') --length;
      if (!EndLine(handler, context, error)) return false;
      bytes += piece + 1;
      size -= piece + 1;
    }
    return true;
  }

  // The end of the file: a last line without its line end.
  bool Finish(SettingsEntryHandler handler, void* context, SettingsError* error) {
    if (!past_start) Append(kByteOrderMark, marked);
    return length == 0 || EndLine(handler, context, error);
  }

  void Append(const char* bytes, std::size_t size) {
    // Searches the whole piece, including bytes that will not be stored. HandleLine works on
    // zero-terminated text and would otherwise silently ignore whatever follows the zero.
    if (std::memchr(bytes, '\0', size) != nullptr) has_zero = true;
    if (length < sizeof line) {
      const std::size_t room = sizeof line - length;
      std::memcpy(line + length, bytes, size < room ? size : room);
    }
    length += size;
  }

  bool EndLine(SettingsEntryHandler handler, void* context, SettingsError* error) {
    // Must precede the terminator below: past this check length is at most 1023, so line[length]
    // lies inside the array.
    if (length > kSettingsLineCapacity - 1) {
      SetSettingsProblem(error, number, "malformed line (longer than %zu bytes)",
                         kSettingsLineCapacity - 1);
      return false;
    }
    if (has_zero) {
      SetSettingsProblem(error, number, "malformed line (holds a zero byte)");
      return false;
    }
    line[length] = '\0';
    if (!HandleLine(line, number, handler, context, error)) return false;
    // Length and flag are cleared only after the handler accepted the line; after a failure the
    // reader is not fed again.
    length = 0;
    has_zero = false;
    ++number;
    return true;
  }
};

}  // namespace

void ResetSettingsError(SettingsError* error, const char* file) {
  CopyCut(error->file, sizeof error->file, file != nullptr ? file : "");
  error->line = 0;
  error->problem[0] = '\0';
}

void SetSettingsProblem(SettingsError* error, int line, const char* format, ...) {
  error->line = line;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(error->problem, sizeof error->problem, format, args);
  va_end(args);
  // A negative result means the formatting failed, so the text is replaced by a fixed one instead
  // of being left in an unknown state.
  if (n < 0) CopyCut(error->problem, sizeof error->problem, "invalid setting");
}

bool TakeSettingOnce(const SettingsEntry& entry, int* first_line, SettingsError* error) {
  // Lines count from 1, so 0 can stand for "not seen yet"; the caller has to start *first_line at
  // 0.
  if (*first_line != 0) {
    SetSettingsProblem(error, entry.line, "%s is set twice (first on line %d)", entry.name,
                       *first_line);
    return false;
  }
  *first_line = entry.line;
  return true;
}

bool TakeTextSetting(const SettingsEntry& entry, int* first_line, char* text,
                     std::size_t capacity, SettingsError* error) {
  // Runs before the test for an empty value, so a repeated setting is reported as repeated even
  // when its second value is empty.
  if (!TakeSettingOnce(entry, first_line, error)) return false;
  if (entry.value[0] == '\0') {
    SetSettingEmpty(error, entry.line, entry.name);
    return false;
  }
  CopyCut(text, capacity, entry.value);
  return true;
}

bool RefuseUnknownSetting(const SettingsEntry& entry, SettingsError* error) {
  SetSettingsProblem(error, entry.line, "unknown setting name \"%s\"", entry.name);
  return false;
}

void SetSettingMissing(SettingsError* error, const char* name) {
  SetSettingsProblem(error, 0, "%s is missing", name);
}

void SetSettingEmpty(SettingsError* error, int line, const char* name) {
  SetSettingsProblem(error, line, "%s is empty", name);
}

bool ResolveSettingsPath(const char* env_name, const char* default_name, char* path,
                         std::size_t capacity, SettingsError* error) {
  const char* chosen = env_name != nullptr ? std::getenv(env_name) : nullptr;
  if (chosen == nullptr || chosen[0] == '\0') chosen = default_name;
  ResetSettingsError(error, chosen);
  // An equal length is refused too, as the terminator needs a byte. The path is not cut, since a
  // cut path could name another file.
  if (capacity == 0 || std::strlen(chosen) >= capacity) {
    SetSettingsProblem(error, 0, "path is longer than %zu bytes",
                       capacity == 0 ? std::size_t{0} : capacity - 1);
    if (capacity > 0) path[0] = '\0';
    return false;
  }
  std::memcpy(path, chosen, std::strlen(chosen) + 1);
  return true;
}

bool ReadSettingsFile(const char* path, SettingsEntryHandler handler, void* context,
                      SettingsError* error) {
  ResetSettingsError(error, path);
  InputFile file;
  if (!OpenInput(path, &file)) {
    SetSettingsProblem(error, 0, "cannot be opened");
    return false;
  }
  char block[kReadBlockSize];
  LineReader reader{};
  reader.number = 1;
  bool ok = true;
  for (long got; ok && (got = ReadInput(&file, block, sizeof block)) != 0;) {
    if (got < 0) {
      char reason[kSettingsProblemCapacity];
      DescribeInputFailure(file.reason, reason, sizeof reason);
      SetSettingsProblem(error, reader.number, "read error: %s", reason);
      ok = false;
    } else {
      ok = reader.Take(block, static_cast<std::size_t>(got), handler, context, error);
    }
  }
  if (ok) ok = reader.Finish(handler, context, error);
  CloseInput(&file);
  SecureWipe(&reader, sizeof reader);
  SecureWipe(block, sizeof block);
  return ok;
}

void FormatSettingsError(const SettingsError& error, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  const char* problem = error.problem[0] != '\0' ? error.problem : "invalid settings";
  int n;
  if (error.line > 0) {
    n = std::snprintf(text, capacity, "settings file \"%s\", line %d: %s", error.file,
                      error.line, problem);
  } else {
    n = std::snprintf(text, capacity, "settings file \"%s\": %s", error.file, problem);
  }
  if (n < 0) text[0] = '\0';
}

void ReportSettingsError(const char* library, const SettingsError& error) {
  StderrLine line;
  std::size_t room = 0;
  char* message = BeginStderrLine(&line, library, &room);
  FormatSettingsError(error, message, room);
  EndStderrLine(&line);
}

}  // namespace shared
