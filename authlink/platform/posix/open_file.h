// The open and lock calls of the POSIX file modules (durable and append files).
#ifndef AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H
#define AUTHLINK_PLATFORM_POSIX_OPEN_FILE_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace authlink {

// Files the library creates are its owner's alone (the umask may take bits
// away at creation; callers set the mode again with fchmod).
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// How often a lock held by someone else is tried again.
constexpr long kLockRetryNanoseconds = 5 * 1000 * 1000;

// Milliseconds of the monotonic clock.
inline long long MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// open with O_CLOEXEC and O_NONBLOCK (a FIFO must not hold the call up; on a
// regular file it changes nothing), retried while a signal interrupts it.
inline int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the open file is a regular file; when not, it is closed and errno
// says EINVAL.
inline bool KeepIfRegular(int fd) {
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return true;
  ::close(fd);
  errno = EINVAL;
  return false;
}

// Opens the file at path with flags, creating it as its owner's alone when
// there is none (the mode set again, whatever the umask took away); a file
// already there is opened as it is. A file that another process renames
// away between the two opens is looked for again, a few times.
inline int OpenOrCreateOwned(const char* path, int flags) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = OpenRetrying(path, flags | O_CREAT | O_EXCL, kOwnerOnly);
    if (fd >= 0) {
      ::fchmod(fd, kOwnerOnly);
      return fd;
    }
    if (errno != EEXIST) return fd;
    fd = OpenRetrying(path, flags, 0);
    if (fd >= 0 || errno != ENOENT) return fd;
  }
  return -1;
}

// A flock (LOCK_EX or LOCK_SH) on the open file, waited for at most wait_ms
// (tried again every few milliseconds). False with errno EWOULDBLOCK when
// the time ran out.
inline bool LockWithin(int fd, int operation, int wait_ms) {
  const long long deadline = MonotonicMilliseconds() + wait_ms;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    // Past the deadline, not at it: the whole wait is had.
    if (MonotonicMilliseconds() > deadline) {
      errno = EWOULDBLOCK;
      return false;
    }
    struct timespec pause = {0, kLockRetryNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace authlink

#endif
