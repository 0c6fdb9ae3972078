// The open and lock calls of the POSIX file modules (durable and append files).
#ifndef AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H
#define AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H

#include <fcntl.h>
#include <sys/file.h>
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

// Opens the file at path with flags, creating it as its owner's alone when
// there is none (the mode set again, whatever the umask took away); a file
// already there is opened as it is.
inline int OpenOrCreateOwned(const char* path, int flags) {
  int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, kOwnerOnly);
  if (fd >= 0) {
    ::fchmod(fd, kOwnerOnly);
  } else if (errno == EEXIST) {
    fd = OpenRetrying(path, flags, 0);
  }
  return fd;
}

// Waits for an exclusive flock on the open file, retried while a signal
// interrupts it.
inline bool LockExclusive(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return locked == 0;
}

}  // namespace authlink

#endif
