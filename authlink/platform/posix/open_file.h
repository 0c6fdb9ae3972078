// The open call of the POSIX file modules (durable and append files).
#ifndef AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H
#define AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace authlink {

// Files the library creates are its owner's alone (the umask may take bits
// away at creation; callers set the mode again with fchmod).
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// open with O_CLOEXEC, retried while a signal interrupts it.
inline int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace authlink

#endif
