// Durable files with POSIX calls: O_CLOEXEC descriptors, fchmod to 0600,
// fsync of the file and of its folder, flock for the lock file and
// open-file-description locks (Linux) for the claims on its bytes.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "authlink/platform/durable_file.h"
#include "authlink/platform/posix/open_file.h"

namespace authlink {
namespace {

constexpr int kFolderCapacity = 4096;

pthread_mutex_t g_durable_mutex = PTHREAD_MUTEX_INITIALIZER;

int Descriptor(DurableFile file) { return static_cast<int>(file.handle); }

// Folders are opened one name at a time, so that no copy of a whole path
// is kept on the stack: intermediate ones only to be looked through.
#if defined(O_PATH)
constexpr int kLookThrough = O_PATH;
#else
constexpr int kLookThrough = O_RDONLY;
#endif

// Opens the folder part of path (what comes before the last '/'; "." when
// there is none, "/" for a file in the root) with flags, as one open of
// that folder would (links followed, a missing or non-folder name failing
// with errno set). -1 on failure.
int OpenFolderOf(const char* path, int flags) {
  const char* end = std::strrchr(path, '/');
  if (end == nullptr) return OpenRetrying(".", flags | O_DIRECTORY, 0);
  if (end - path >= kFolderCapacity) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const char* at = path;
  while (at < end && *at == '/') ++at;
  if (at == end) return OpenRetrying("/", flags | O_DIRECTORY, 0);
  // The first name keeps the path's leading '/': an absolute path starts at
  // the root just as the whole path would (also where a user-mode emulator
  // maps the root elsewhere but lets "/tmp" through).
  const std::size_t lead = at > path ? 1 : 0;
  int folder = AT_FDCWD;
  for (;;) {
    const char* name_end = at;
    while (name_end < end && *name_end != '/') ++name_end;
    const char* next = name_end;
    while (next < end && *next == '/') ++next;
    const bool last = next == end;
    const std::size_t length = static_cast<std::size_t>(name_end - at);
    const std::size_t from = folder == AT_FDCWD ? lead : 0;
    if (length > NAME_MAX) {
      if (folder != AT_FDCWD) ::close(folder);
      errno = ENAMETOOLONG;
      return -1;
    }
    char name[NAME_MAX + 2];
    name[0] = '/';
    std::memcpy(name + from, at, length);
    name[from + length] = '\0';
    int fd;
    do {
      fd = ::openat(folder, name,
                    (last ? flags : kLookThrough) | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    const int error = errno;
    if (folder != AT_FDCWD) ::close(folder);
    errno = error;
    if (fd < 0 || last) return fd;
    folder = fd;
    at = next;
  }
}

// What a failed open says: nothing there, something that is no regular
// file, or another failure.
FileOpen FailedOpen() {
  if (errno == ENOENT) return FileOpen::kAbsent;
  return errno == EINVAL || errno == ENXIO || errno == EISDIR ? FileOpen::kNotRegular
                                                              : FileOpen::kFailed;
}

// The claims are open-file-description locks where there are any: exclusive
// between two opens of one process too, and untouched by closing another
// descriptor of the file (a plain fcntl lock would fall at that close).
#if defined(F_OFD_SETLK)
constexpr int kClaimCommand = F_OFD_SETLK;
#else
constexpr int kClaimCommand = F_SETLK;
#endif

bool SetClaim(int fd, std::uint32_t at, short type) {
  struct flock range;
  std::memset(&range, 0, sizeof range);
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>((1LL << 32) + at);
  range.l_len = 1;
  int result;
  do {
    result = ::fcntl(fd, kClaimCommand, &range);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

bool DurableSyncFolder(const char* path) {
  const int fd = OpenFolderOf(path, O_RDONLY);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

FilePlace CheckFilePlace(const char* path) {
  const int folder = OpenFolderOf(path, kLookThrough);
  if (folder < 0) return FilePlace::kFolderMissing;
  const bool writable = ::faccessat(folder, ".", W_OK | X_OK, 0) == 0;
  ::close(folder);
  if (!writable) return FilePlace::kFolderReadOnly;
  struct stat info;
  if (::stat(path, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return FilePlace::kIsFolder;
    if (!S_ISREG(info.st_mode)) return FilePlace::kNotRegular;
  }
  return FilePlace::kUsable;
}

FileOpen DurableOpenToRead(const char* path, DurableFile* file) {
  const int fd = OpenRetrying(path, O_RDONLY, 0);
  if (fd < 0 || !KeepIfRegular(fd)) return FailedOpen();
  file->handle = fd;
  return FileOpen::kOpened;
}

bool DurableCreate(const char* path, DurableFile* file) {
  if (!DurableRemove(path)) return false;
  const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kOwnerOnly);
  if (fd < 0) return false;
  // The umask may have taken bits from the mode; the file must still be ours.
  if (::fchmod(fd, kOwnerOnly) != 0) {
    ::close(fd);
    ::unlink(path);
    return false;
  }
  file->handle = fd;
  return true;
}

FileOpen DurableOpenLockFile(const char* path, DurableFile* file) {
  // The lock file is its owner's alone, as the journal is.
  const int fd = OpenOrCreateOwned(path, O_RDWR | O_NOFOLLOW);
  if (fd < 0 || !KeepIfRegular(fd)) return FailedOpen();
  file->handle = fd;
  return FileOpen::kOpened;
}

FileOpen DurableOpenLocked(const char* path, DurableFile* file, int wait_ms) {
  DurableFile opened{kNoDurableFile};
  const FileOpen open = DurableOpenLockFile(path, &opened);
  if (open != FileOpen::kOpened) return open;
  if (!LockWithin(Descriptor(opened), LOCK_EX, wait_ms)) {
    const bool busy = errno == EWOULDBLOCK;
    const int error = errno;
    DurableClose(&opened);
    errno = error;
    return busy ? FileOpen::kBusy : FileOpen::kFailed;
  }
  *file = opened;
  return FileOpen::kOpened;
}

ByteClaim DurableClaimByte(DurableFile file, std::uint32_t at) {
  if (SetClaim(Descriptor(file), at, F_WRLCK)) return ByteClaim::kTaken;
  return errno == EAGAIN || errno == EACCES ? ByteClaim::kHeldElsewhere : ByteClaim::kFailed;
}

void DurableReleaseByte(DurableFile file, std::uint32_t at) {
  SetClaim(Descriptor(file), at, F_UNLCK);
}

long long DurableSize(DurableFile file) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

int DurableReadSome(DurableFile file, void* buffer, int length) {
  ssize_t got;
  do {
    got = ::read(Descriptor(file), buffer, static_cast<std::size_t>(length));
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int>(got);
}

int DurableWriteSome(DurableFile file, const void* bytes, int length) {
  ssize_t put;
  do {
    put = ::write(Descriptor(file), bytes, static_cast<std::size_t>(length));
  } while (put < 0 && errno == EINTR);
  return put < 0 ? -1 : static_cast<int>(put);
}

bool DurableFlush(DurableFile file) {
  int result;
  do {
    result = ::fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

void DurableClose(DurableFile* file) {
  if (file->handle == kNoDurableFile) return;
  ::close(Descriptor(*file));
  file->handle = kNoDurableFile;
}

bool DurableRename(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool DurableRenameAside(const char* from, const char* to) {
  struct stat info;
  if (::lstat(to, &info) == 0 || errno != ENOENT) return false;
  return ::rename(from, to) == 0 && DurableSyncFolder(to);
}

bool DurableRemove(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

void DurableFailureText(char* text, int size) {
  const int error = errno;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", std::strerror(error));
}

bool LockDurableFiles(int wait_ms) {
  struct timespec deadline;
  ::clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += wait_ms / 1000;
  deadline.tv_nsec += static_cast<long>(wait_ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return pthread_mutex_timedlock(&g_durable_mutex, &deadline) == 0;
}

void UnlockDurableFiles() { pthread_mutex_unlock(&g_durable_mutex); }

long long DurableMilliseconds() { return MonotonicMilliseconds(); }

}  // namespace authlink
