// Appending with POSIX calls: O_APPEND makes each write(2) land whole at the
// end of a regular file, whoever else appends; stat and the file number tell
// a rotation by another process.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdio>

#include "authlink/platform/append_file.h"
#include "authlink/platform/posix/open_file.h"

namespace authlink {
namespace {

int Descriptor(const AppendFile& file) { return static_cast<int>(file.handle); }

std::uint64_t IdentityOf(std::uint64_t device, std::uint64_t file_number) {
  return device << 32 ^ file_number;
}

std::uint64_t IdentityOf(const struct stat& info) {
  return IdentityOf(static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino));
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

}  // namespace

AppendOpened AppendOpenFile(const char* path, AppendFile* file) {
  const int fd = OpenOrCreateOwned(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
  if (fd < 0) {
    return errno == ENXIO || errno == EISDIR || errno == ELOOP ? AppendOpened::kNotRegular
                                                               : AppendOpened::kFailed;
  }
  struct stat info;
  AppendOpened opened = AppendOpened::kOpened;
  if (::fstat(fd, &info) != 0) {
    opened = AppendOpened::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    opened = AppendOpened::kNotRegular;
  } else if (info.st_uid != ::geteuid()) {
    opened = AppendOpened::kNotOurs;
  } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    opened = AppendOpened::kShared;
  } else if (info.st_nlink > 1) {
    opened = AppendOpened::kLinked;
  }
  if (opened != AppendOpened::kOpened) {
    ::close(fd);
    return opened;
  }
  file->handle = fd;
  file->identity = IdentityOf(info);
  return opened;
}

bool AppendPlaceIsFile(const char* path) {
  struct stat info;
  if (::lstat(path, &info) != 0) return errno == ENOENT;
  return S_ISREG(info.st_mode);
}

bool AppendExamine(const char* path, const AppendFile& file, long long* size, bool* same) {
  std::uint64_t identity = 0;
  if (!ExaminePath(path, size, &identity)) return false;
  *same = identity == file.identity;
  return true;
}

bool AppendWrite(const AppendFile& file, const void* bytes, int length) {
  ssize_t put;
  do {
    put = ::write(Descriptor(file), bytes, static_cast<std::size_t>(length));
  } while (put < 0 && errno == EINTR);
  return put == length;
}

bool AppendLock(const AppendFile& file, bool exclusive, int wait_ms) {
  return LockWithin(Descriptor(file), exclusive ? LOCK_EX : LOCK_SH, wait_ms);
}

void AppendUnlock(const AppendFile& file) { ::flock(Descriptor(file), LOCK_UN); }

bool AppendRename(const char* from, const char* to) { return std::rename(from, to) == 0; }

void AppendClose(AppendFile* file) {
  if (file->handle == kNoAppendFile) return;
  ::close(Descriptor(*file));
  file->handle = kNoAppendFile;
}

}  // namespace authlink
