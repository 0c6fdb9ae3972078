// The library's own files with POSIX calls: O_CLOEXEC | O_NONBLOCK opens,
// fchmod to 0600, flock with a bounded wait, open-file-description locks
// (Linux) for the claims on a lock file's bytes, O_APPEND for the trace,
// whose stat and file number tell a rotation by another process.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "authlink/platform/clock.h"
#include "authlink/platform/owned_file.h"

namespace authlink {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr int kFolderCapacity = 4096;

// How often a lock held by someone else is tried again.
constexpr long kLockRetryNanoseconds = 5 * 1000 * 1000;

int Descriptor(const OwnedFile& file) { return static_cast<int>(file.handle); }

// open with O_CLOEXEC and O_NONBLOCK (a FIFO must not hold the call up; on a
// regular file it changes nothing), retried while a signal interrupts it.
int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens the file at path with flags, creating it as its owner's alone when
// there is none (the mode set again, whatever the umask took away); a file
// already there is opened as it is. A file that another process renames
// away between the two opens is looked for again, a few times.
int OpenOrCreateOwned(const char* path, int flags) {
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

// A new file of that name, its owner's alone; an old one is removed first.
int CreateFresh(const char* path) {
  if (!RemoveOwnedFile(path)) return -1;
  const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kOwnerOnly);
  if (fd < 0) return fd;
  if (::fchmod(fd, kOwnerOnly) == 0) return fd;
  const int error = errno;
  ::close(fd);
  ::unlink(path);
  errno = error;
  return -1;
}

std::uint64_t IdentityOf(std::uint64_t device, std::uint64_t file_number) {
  return device << 32 ^ file_number;
}

std::uint64_t IdentityOf(const struct stat& info) {
  return IdentityOf(static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino));
}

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

// What the open file is: a regular file as the use wants it, or why not.
FileOpen Refusal(const struct stat& info, FileUse use) {
  if (!S_ISREG(info.st_mode)) return FileOpen::kNotRegular;
  if (use != FileUse::kAppend) return FileOpen::kOpened;
  if (info.st_uid != ::geteuid()) return FileOpen::kNotOurs;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return FileOpen::kShared;
  return info.st_nlink > 1 ? FileOpen::kLinked : FileOpen::kOpened;
}

// What a failed open says: nothing there, something that is no regular
// file (a link, for the opens that do not follow one), or another failure.
FileOpen FailedOpen(FileUse use) {
  if (errno == ENOENT && use == FileUse::kRead) return FileOpen::kAbsent;
  if (errno == ELOOP) return use == FileUse::kAppend ? FileOpen::kNotRegular : FileOpen::kFailed;
  return errno == EINVAL || errno == ENXIO || errno == EISDIR ? FileOpen::kNotRegular
                                                              : FileOpen::kFailed;
}

// Size and identity of the file at path. On Linux only these two are asked
// for: a query of the file's times would make the kernel give the next write
// a fine-grained modification time, which costs that write an inode update
// (about 1 us, as much as the write itself).
bool ExaminePath(const char* path, long long* size, std::uint64_t* identity) {
#if defined(__linux__) && defined(STATX_INO)
  constexpr unsigned kWanted = STATX_INO | STATX_SIZE;
  struct statx asked;
  if (::statx(AT_FDCWD, path, 0, kWanted, &asked) == 0 && (asked.stx_mask & kWanted) == kWanted) {
    *size = static_cast<long long>(asked.stx_size);
    *identity = IdentityOf(makedev(asked.stx_dev_major, asked.stx_dev_minor), asked.stx_ino);
    return true;
  }
#endif
  struct stat info;
  if (::stat(path, &info) != 0) return false;
  *size = static_cast<long long>(info.st_size);
  *identity = IdentityOf(info);
  return true;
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

FileOpen OpenOwnedFile(const char* path, FileUse use, OwnedFile* file) {
  int fd = -1;
  switch (use) {
    case FileUse::kRead:
      fd = OpenRetrying(path, O_RDONLY, 0);
      break;
    case FileUse::kCreate:
      fd = CreateFresh(path);
      break;
    case FileUse::kLock:
      fd = OpenOrCreateOwned(path, O_RDWR | O_NOFOLLOW);
      break;
    case FileUse::kAppend:
      fd = OpenOrCreateOwned(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
      break;
  }
  if (fd < 0) return FailedOpen(use);
  struct stat info;
  const FileOpen opened = ::fstat(fd, &info) != 0 ? FileOpen::kFailed : Refusal(info, use);
  if (opened != FileOpen::kOpened) {
    const int error = opened == FileOpen::kFailed ? errno : EINVAL;
    ::close(fd);
    errno = error;
    return opened;
  }
  file->handle = fd;
  file->identity = IdentityOf(info);
  return opened;
}

void CloseOwnedFile(OwnedFile* file) {
  if (file->handle == kNoOwnedFile) return;
  ::close(Descriptor(*file));
  file->handle = kNoOwnedFile;
}

bool SyncFolderOf(const char* path) {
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

bool PlaceTakesFile(const char* path) {
  struct stat info;
  if (::lstat(path, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

// Tried again every few milliseconds until the wait is over: past the
// deadline, not at it, so that the whole wait is had.
FileLock LockOwnedFile(const OwnedFile& file, bool exclusive, int wait_ms) {
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const std::int64_t deadline = SteadyMicroseconds() + static_cast<std::int64_t>(wait_ms) * 1000;
  for (;;) {
    if (::flock(Descriptor(file), operation) == 0) return FileLock::kHeld;
    if (errno != EWOULDBLOCK && errno != EINTR) return FileLock::kFailed;
    if (SteadyMicroseconds() > deadline) {
      errno = EWOULDBLOCK;
      return FileLock::kBusy;
    }
    struct timespec pause = {0, kLockRetryNanoseconds};
    ::nanosleep(&pause, nullptr);
  }
}

void UnlockOwnedFile(const OwnedFile& file) { ::flock(Descriptor(file), LOCK_UN); }

ByteClaim ClaimFileByte(const OwnedFile& file, std::uint32_t at) {
  if (SetClaim(Descriptor(file), at, F_WRLCK)) return ByteClaim::kTaken;
  return errno == EAGAIN || errno == EACCES ? ByteClaim::kHeldElsewhere : ByteClaim::kFailed;
}

void ReleaseFileByte(const OwnedFile& file, std::uint32_t at) {
  SetClaim(Descriptor(file), at, F_UNLCK);
}

long long FileSize(const OwnedFile& file) {
  struct stat info;
  if (::fstat(Descriptor(file), &info) != 0) return -1;
  return static_cast<long long>(info.st_size);
}

bool ExamineFile(const char* path, const OwnedFile& file, long long* size, bool* same) {
  std::uint64_t identity = 0;
  if (!ExaminePath(path, size, &identity)) return false;
  *same = identity == file.identity;
  return true;
}

int ReadSomeBytes(const OwnedFile& file, void* buffer, int length) {
  ssize_t got;
  do {
    got = ::read(Descriptor(file), buffer, static_cast<std::size_t>(length));
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<int>(got);
}

int WriteSomeBytes(const OwnedFile& file, const void* bytes, int length) {
  ssize_t put;
  do {
    put = ::write(Descriptor(file), bytes, static_cast<std::size_t>(length));
  } while (put < 0 && errno == EINTR);
  return put < 0 ? -1 : static_cast<int>(put);
}

bool AppendFileBytes(const OwnedFile& file, const void* bytes, int length) {
  return WriteSomeBytes(file, bytes, length) == length;
}

bool FlushOwnedFile(const OwnedFile& file) {
  int result;
  do {
    result = ::fsync(Descriptor(file));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool RenameOwnedFile(const char* from, const char* to) { return ::rename(from, to) == 0; }

bool RenameFileAside(const char* from, const char* to) {
  struct stat info;
  if (::lstat(to, &info) == 0 || errno != ENOENT) return false;
  return ::rename(from, to) == 0 && SyncFolderOf(to);
}

bool RemoveOwnedFile(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

void FileFailureText(char* text, int size) {
  const int error = errno;
  std::snprintf(text, static_cast<std::size_t>(size), "%s", std::strerror(error));
}

}  // namespace authlink
