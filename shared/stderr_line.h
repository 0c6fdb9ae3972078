// The one writer of the libraries' lines on stderr, "LIBRARY: MESSAGE\n":
// each line is formatted into a buffer on the caller's stack and written
// with one fputs. A formatted write straight to the unbuffered stderr would
// stage 8 KB on the stack (glibc), past the calls' stack bounds; vsnprintf
// into a buffer stages nothing of that size.
#ifndef SHARED_STDERR_LINE_H
#define SHARED_STDERR_LINE_H

#include <cstddef>

namespace shared {

// The longest line, its "\n" and terminator included: a file name of the
// longest a setting holds and the text around it. A longer line is cut, and
// still ends in "\n".
constexpr std::size_t kStderrLineCapacity = 1280;

struct StderrLine {
  char text[kStderrLineCapacity];
};

// Starts line with "LIBRARY: " and returns where the message goes; *room is
// the bytes a formatter may write there, its terminator included (the line
// end is kept apart).
char* BeginStderrLine(StderrLine* line, const char* library, std::size_t* room);

// Ends the message (zero-terminated within its room) with "\n" and writes
// the line.
void EndStderrLine(StderrLine* line);

// Both, the message printf-style between them.
// (mingw-w64 builds use its C99 printf family, whose format check is gnu_printf.)
#ifdef __MINGW32__
void WriteStderrLine(const char* library, const char* format, ...)
    __attribute__((format(gnu_printf, 2, 3)));
#else
void WriteStderrLine(const char* library, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
#endif

}  // namespace shared

#endif
