#include "inkcodec/error_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace inkcodec {
namespace {

// Ends the formatted text of line (at most kErrorLineCapacity - 1 bytes)
// with the line end and writes it at once.
void WriteLine(char* line) {
  const std::size_t n = std::strlen(line);
  line[n] = '\n';
  line[n + 1] = '\0';
  std::fputs(line, stderr);
}

}  // namespace

constexpr char kLineStart[] = "inkcodec: ";
constexpr int kLineStartSize = sizeof kLineStart - 1;

void WriteErrorLine(const char* format, ...) {
  char line[kErrorLineCapacity + 1];
  std::memcpy(line, kLineStart, kLineStartSize);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line + kLineStartSize, kErrorLineCapacity - kLineStartSize, format,
                               args);
  va_end(args);
  if (n >= 0) WriteLine(line);
}

void WriteSettingsErrorLine(const shared::SettingsError& error) {
  char line[kErrorLineCapacity + 1];
  std::memcpy(line, kLineStart, kLineStartSize);
  shared::FormatSettingsError(error, line + kLineStartSize, kErrorLineCapacity - kLineStartSize);
  WriteLine(line);
}

}  // namespace inkcodec
