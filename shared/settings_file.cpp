#include "shared/settings_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/secure_wipe.h"

namespace shared {
namespace {

constexpr std::size_t kStdioBufferSize = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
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
  while (IsBlank(*p)) ++p;
  if (*p == '\0' || *p == '#') return true;

  char* name = p;
  while (IsNameChar(*p)) ++p;
  char* name_end = p;
  while (IsBlank(*p)) ++p;
  if (*p != '=') {
    SetSettingsProblem(error, number, "malformed line (expected name = value)");
    return false;
  }
  if (name_end == name) {
    SetSettingsProblem(error, number, "malformed line (empty or invalid name)");
    return false;
  }
  *name_end = '\0';
  ++p;
  while (IsBlank(*p)) ++p;
  char* value = p;
  char* value_end = value + std::strlen(value);
  while (value_end > value && IsBlank(value_end[-1])) --value_end;
  *value_end = '\0';

  SettingsEntry entry = {name, value, number};
  if (handler(context, entry, error)) return true;
  if (error->problem[0] == '\0') SetSettingsProblem(error, number, "invalid setting %s", name);
  return false;
}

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
  if (n < 0) CopyCut(error->problem, sizeof error->problem, "invalid setting");
}

bool ResolveSettingsPath(const char* env_name, const char* default_name, char* path,
                         std::size_t capacity, SettingsError* error) {
  const char* chosen = env_name != nullptr ? std::getenv(env_name) : nullptr;
  if (chosen == nullptr || chosen[0] == '\0') chosen = default_name;
  ResetSettingsError(error, chosen);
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
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    SetSettingsProblem(error, 0, "cannot be opened");
    return false;
  }
  // Our own stdio buffer, so that no copy of the values stays behind.
  char stdio_buffer[kStdioBufferSize];
  std::setvbuf(file, stdio_buffer, _IOFBF, sizeof stdio_buffer);

  char line[kSettingsLineCapacity];
  std::size_t length = 0;
  int number = 1;
  bool ok = true;
  bool overlong = false;
  bool has_zero = false;
  for (;;) {
    int c = std::getc(file);
    if (c == '\r') {  // "\r\n" ends a line like "\n"; a lone "\r" is a blank
      int next = std::getc(file);
      if (next == '\n') {
        c = next;
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    if (c == EOF || c == '\n') {
      if (c == EOF && std::ferror(file)) {
        SetSettingsProblem(error, number, "read error");
        ok = false;
        break;
      }
      if (c == EOF && length == 0 && !overlong && !has_zero) break;
      if (overlong) {
        SetSettingsProblem(error, number, "malformed line (longer than %zu bytes)",
                           kSettingsLineCapacity - 1);
        ok = false;
        break;
      }
      if (has_zero) {
        SetSettingsProblem(error, number, "malformed line (holds a zero byte)");
        ok = false;
        break;
      }
      line[length] = '\0';
      if (!HandleLine(line, number, handler, context, error)) {
        ok = false;
        break;
      }
      if (c == EOF) break;
      length = 0;
      ++number;
      continue;
    }
    if (c == '\0') has_zero = true;
    if (length < kSettingsLineCapacity - 1) {
      line[length++] = static_cast<char>(c);
    } else {
      overlong = true;
    }
  }
  std::fclose(file);
  SecureWipe(line, sizeof line);
  SecureWipe(stdio_buffer, sizeof stdio_buffer);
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

void ReportSettingsError(const SettingsError& error) {
  char text[kSettingsPathCapacity + kSettingsProblemCapacity + 64];
  FormatSettingsError(error, text, sizeof text);
  std::fprintf(stderr, "%s\n", text);
}

}  // namespace shared
