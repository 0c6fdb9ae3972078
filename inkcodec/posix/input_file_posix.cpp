#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "inkcodec/file_read.h"

namespace inkcodec {

bool OpenInputFile(const char* path, InputFile* file) {
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  file->handle = fd;
  return fd >= 0;
}

int32_t ReadInputFile(InputFile file, uint8_t* area, int32_t size) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(file.handle), area, static_cast<std::size_t>(size));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<int32_t>(n);
}

void CloseInputFile(InputFile file) { ::close(static_cast<int>(file.handle)); }

}  // namespace inkcodec
