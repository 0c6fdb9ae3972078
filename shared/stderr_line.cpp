#include "shared/stderr_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace shared {
namespace {

constexpr char kAfterName[] = ": ";
// A library's name, cut so that the message keeps most of the line.
constexpr std::size_t kNameCapacity = 32;

}  // namespace

char* BeginStderrLine(StderrLine* line, const char* library, std::size_t* room) {
  const std::size_t name = strnlen(library, kNameCapacity);
  std::memcpy(line->text, library, name);
  std::memcpy(line->text + name, kAfterName, sizeof kAfterName);
  const std::size_t start = name + sizeof kAfterName - 1;
  *room = sizeof line->text - start - 1;
  return line->text + start;
}

void EndStderrLine(StderrLine* line) {
  const std::size_t end = strnlen(line->text, sizeof line->text - 2);
  line->text[end] = '\n';
  line->text[end + 1] = '\0';
  std::fputs(line->text, stderr);
}

void WriteStderrLine(const char* library, const char* format, ...) {
  StderrLine line;
  std::size_t room = 0;
  char* message = BeginStderrLine(&line, library, &room);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(message, room, format, args);
  va_end(args);
  // A format the C library cannot expand leaves the line unwritten.
  if (n >= 0) EndStderrLine(&line);
}

}  // namespace shared
