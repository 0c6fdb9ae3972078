// Reading a local file (settings, a key) through the caller's own buffer:
// open/read on Linux, CreateFile/ReadFile on Windows. No stdio, so nothing
// is allocated and no copy of the bytes stays in a library buffer.
#ifndef SHARED_INPUT_FILE_H
#define SHARED_INPUT_FILE_H

#include <cstddef>
#include <cstdint>

namespace shared {

struct InputFile {
  std::intptr_t handle;  // a descriptor or a HANDLE; kNoInputFile when closed
  int reason;            // the system's code of the last failure (errno, GetLastError)
};

constexpr std::intptr_t kNoInputFile = -1;

// Opens path for reading; false (file->reason set) when it cannot be.
bool OpenInput(const char* path, InputFile* file);

// Reads up to size bytes into buffer: the count, 0 at the end of the file,
// -1 on a failure (file->reason set). A short count is no end of file.
long ReadInput(InputFile* file, void* buffer, std::size_t size);

void CloseInput(InputFile* file);

// The system's words for reason ("Is a directory"), cut to fit text.
void DescribeInputFailure(int reason, char* text, std::size_t capacity);

}  // namespace shared

#endif
