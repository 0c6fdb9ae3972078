#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/input_file.h"

namespace shared {

bool OpenInput(const char* path, InputFile* file) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  file->handle = fd < 0 ? kNoInputFile : fd;
  file->reason = fd < 0 ? errno : 0;
  return fd >= 0;
}

long ReadInput(InputFile* file, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(file->handle), buffer, size);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    file->reason = errno;
    return -1;
  }
}

void CloseInput(InputFile* file) {
  if (file->handle != kNoInputFile) ::close(static_cast<int>(file->handle));
  file->handle = kNoInputFile;
}

void DescribeInputFailure(int reason, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  // The GNU strerror_r hands back a constant text for a known code and
  // writes into text otherwise; the XSI one always writes into text.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* words = strerror_r(reason, text, capacity);
  if (words != text) {
    std::size_t n = std::strlen(words);
    if (n >= capacity) n = capacity - 1;
    std::memmove(text, words, n);
    text[n] = '\0';
  }
#else
  if (strerror_r(reason, text, capacity) != 0) text[0] = '\0';
#endif
}

}  // namespace shared
