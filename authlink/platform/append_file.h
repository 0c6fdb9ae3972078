// Files that only ever grow by whole records appended at their end: each
// write lands in one piece after everything written before it, whichever
// threads or processes append to the same file. Used by the trace; POSIX and
// Win32 behind one interface.
#ifndef AUTHLINK_PLATFORM_APPEND_FILE_H
#define AUTHLINK_PLATFORM_APPEND_FILE_H

#include <cstdint>

namespace authlink {

// A descriptor or a HANDLE (kNoAppendFile when closed), and the identity of
// the file it has open, taken when it was opened.
struct AppendFile {
  std::intptr_t handle;
  std::uint64_t identity;
};
constexpr std::intptr_t kNoAppendFile = -1;

enum class AppendOpened {
  kOpened,
  kFailed,      // the system refused it (errno, GetLastError)
  kNotRegular,  // a FIFO, device, socket, folder or link stands there
  kNotOurs,     // owned by another user (POSIX)
  kShared,      // group or other permission bits set (POSIX)
  kLinked,      // more than one hard link: another name writes the same file
};

// Opens path for appending, without blocking; a file created here is
// readable and writable by its owner only (mode 0600 on POSIX, whatever the
// umask). Only a regular file that this user alone may write, under this
// one name, is taken. A symbolic link at path is refused too: the file is
// renamed when it is rotated, and a link would be renamed instead of what it
// points to.
AppendOpened AppendOpenFile(const char* path, AppendFile* file);
inline bool AppendOpen(const char* path, AppendFile* file) {
  return AppendOpenFile(path, file) == AppendOpened::kOpened;
}

// True when nothing stands at path or a regular file does (no link).
bool AppendPlaceIsFile(const char* path);

// What stands at path now: its size, and whether it is still the file that
// file has open (false after another process renamed it away). False when
// nothing can be examined there. One stat on POSIX.
bool AppendExamine(const char* path, const AppendFile& file, long long* size, bool* same);

// All length bytes in one write at the end of the file. False on an error or
// a write cut short (a full disk may leave the start of the record behind).
bool AppendWrite(const AppendFile& file, const void* bytes, int length);

// An advisory lock on the open file (flock, LockFileEx), waited for at most
// wait_ms: shared by the appenders while each checks the file and writes,
// exclusive for a rotation, so that no line goes into a file once it has
// been renamed away. It excludes other processes and other opens in this one.
bool AppendLock(const AppendFile& file, bool exclusive, int wait_ms);
void AppendUnlock(const AppendFile& file);
constexpr int kAppendLockWaitMs = 2000;
inline bool AppendLock(const AppendFile& file) { return AppendLock(file, true, kAppendLockWaitMs); }

// Renames from to to, replacing a file of that name.
bool AppendRename(const char* from, const char* to);

// Closes an open file and marks it closed; nothing when already closed.
void AppendClose(AppendFile* file);

}  // namespace authlink

#endif
