#include "inkcodec/error_line.h"

#include <cstdarg>
#include <cstdio>

namespace inkcodec {

void WriteErrorLine(const char* format, ...) {
  char line[kErrorLineCapacity + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, kErrorLineCapacity, format, args);
  va_end(args);
  if (n < 0) return;
  if (n > kErrorLineCapacity - 1) n = kErrorLineCapacity - 1;
  line[n] = '\n';
  line[n + 1] = '\0';
  std::fputs(line, stderr);
}

void WriteSettingsErrorLine(const shared::SettingsError& error) {
  char text[kErrorLineCapacity];
  shared::FormatSettingsError(error, text, sizeof text);
  WriteErrorLine("%s", text);
}

}  // namespace inkcodec
