// Files that change only by being replaced whole: a new file is written,
// flushed to disk and renamed over the old one, and the folder is flushed,
// so that a process killed at any instant leaves the old file or the new one.
// Used by the reversal journal; POSIX and Win32 behind one interface.
#ifndef AUTHLINK_PLATFORM_DURABLE_FILE_H
#define AUTHLINK_PLATFORM_DURABLE_FILE_H

#include <cstdint>

namespace authlink {

// A descriptor or a HANDLE; kNoDurableFile when closed.
struct DurableFile {
  std::intptr_t handle;
};
constexpr std::intptr_t kNoDurableFile = -1;

enum class FilePlace { kUsable, kFolderMissing, kFolderReadOnly, kIsFolder, kNotRegular };

// Whether a file at path can be created and replaced by this process: its
// folder (what comes before the last separator; none: the current folder)
// exists and may be written, and path itself is no folder (kIsFolder) and no
// FIFO, device or socket (kNotRegular), also through a link. Windows proves
// the folder writable by creating and removing a scratch file in it.
FilePlace CheckFilePlace(const char* path);

// kNotRegular: something stands there that is no regular file (a FIFO, a
// device, a socket, a folder); it is never waited on, only refused. kBusy:
// the lock could not be had in the time given.
enum class FileOpen { kOpened, kAbsent, kFailed, kNotRegular, kBusy };

// For reading, without blocking; kAbsent when nothing is there under that name.
FileOpen DurableOpenToRead(const char* path, DurableFile* file);

// A new empty file for writing, readable and writable by its owner only
// (mode 0600 on POSIX, whatever the umask); a file of that name is removed
// first.
bool DurableCreate(const char* path, DurableFile* file);

// Opens the lock file at path (created empty, mode 0600, when absent),
// without blocking and without locking it.
FileOpen DurableOpenLockFile(const char* path, DurableFile* file);

// Opens the lock file as above and waits at most wait_ms for an exclusive
// advisory lock on it (flock, LockFileEx), which excludes other processes and
// other opens in this one. Closing releases it.
FileOpen DurableOpenLocked(const char* path, DurableFile* file, int wait_ms);

// A claim on one byte of an open lock file, far past any data, at
// 2^32 + at: exclusive against every other open of the file, in this
// process or another, and dropped when the file is closed or the process
// ends (an open-file-description lock, LockFileEx). Never waits.
enum class ByteClaim { kTaken, kHeldElsewhere, kFailed };
ByteClaim DurableClaimByte(DurableFile file, std::uint32_t at);
void DurableReleaseByte(DurableFile file, std::uint32_t at);

// Size in bytes, or -1.
long long DurableSize(DurableFile file);

// Reads exactly length bytes. False at a short file or an error.
bool DurableRead(DurableFile file, void* buffer, int length);

// Writes all length bytes, or returns false.
bool DurableWrite(DurableFile file, const void* bytes, int length);

// One read or write call of the platform, for the two above: the bytes it
// moved (0 at the end of the file), or -1; interrupted calls are retried.
int DurableReadSome(DurableFile file, void* buffer, int length);
int DurableWriteSome(DurableFile file, const void* bytes, int length);

// Flushes the file's data and size to the disk (fsync, FlushFileBuffers).
bool DurableFlush(DurableFile file);

// Closes an open file and marks it closed; nothing when already closed.
void DurableClose(DurableFile* file);

// Renames from over to, in one step. DurableSyncFolder then flushes the
// folder so that the rename itself survives a crash (nothing to do on
// Windows, where the rename is written through).
bool DurableRename(const char* from, const char* to);
bool DurableSyncFolder(const char* path);

// Renames from to a name that must not exist yet; false when it does.
bool DurableRenameAside(const char* from, const char* to);

// Removes the file at path; true also when there was none.
bool DurableRemove(const char* path);

// The system's reason for the last failed call of this thread (errno,
// GetLastError), as text into text (size bytes).
void DurableFailureText(char* text, int size);

// One mutex for the whole process, for callers whose file lock alone would
// not exclude this process's other threads on every platform. False when it
// could not be had within wait_ms.
bool LockDurableFiles(int wait_ms);
void UnlockDurableFiles();

// Milliseconds since an arbitrary start, for the bounded waits above.
long long DurableMilliseconds();

}  // namespace authlink

#endif
