// Durable files with POSIX calls: O_CLOEXEC descriptors, fchmod to 0600,
// fsync of the file and of its folder, flock for the lock file.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "authlink/platform/durable_file.h"
#include "authlink/platform/posix/open_file.h"

namespace authlink {
namespace {

constexpr int kFolderCapacity = 4096;

pthread_mutex_t g_durable_mutex = PTHREAD_MUTEX_INITIALIZER;

int Descriptor(DurableFile file) { return static_cast<int>(file.handle); }

// The folder part of path ("." when it has none, "/" for a file in the root).
bool FolderOf(const char* path, char* folder) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::snprintf(folder, kFolderCapacity, ".");
    return true;
  }
  const int length = slash == path ? 1 : static_cast<int>(slash - path);
  if (length >= kFolderCapacity) return false;
  std::memcpy(folder, path, static_cast<std::size_t>(length));
  folder[length] = '\0';
  return true;
}

bool SyncFolderOf(const char* path) {
  char folder[kFolderCapacity];
  if (!FolderOf(path, folder)) return false;
  const int fd = OpenRetrying(folder, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

FilePlace CheckFilePlace(const char* path) {
  char folder[kFolderCapacity];
  struct stat info;
  if (!FolderOf(path, folder) || ::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return FilePlace::kFolderMissing;
  }
  if (::access(folder, W_OK | X_OK) != 0) return FilePlace::kFolderReadOnly;
  if (::stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return FilePlace::kIsFolder;
  return FilePlace::kUsable;
}

FileOpen DurableOpenToRead(const char* path, DurableFile* file) {
  const int fd = OpenRetrying(path, O_RDONLY, 0);
  if (fd < 0) return errno == ENOENT ? FileOpen::kAbsent : FileOpen::kFailed;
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

bool DurableOpenLocked(const char* path, DurableFile* file) {
  // The lock file is its owner's alone, as the journal is.
  const int fd = OpenOrCreateOwned(path, O_RDWR | O_NOFOLLOW);
  if (fd < 0) return false;
  if (!LockExclusive(fd)) {
    ::close(fd);
    return false;
  }
  file->handle = fd;
  return true;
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

bool DurableReplace(const char* from, const char* to) {
  return ::rename(from, to) == 0 && SyncFolderOf(to);
}

bool DurableRenameAside(const char* from, const char* to) {
  struct stat info;
  if (::lstat(to, &info) == 0 || errno != ENOENT) return false;
  return ::rename(from, to) == 0 && SyncFolderOf(to);
}

bool DurableRemove(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

void LockDurableFiles() { pthread_mutex_lock(&g_durable_mutex); }
void UnlockDurableFiles() { pthread_mutex_unlock(&g_durable_mutex); }

}  // namespace authlink
