// The files the library keeps for itself: the reversal journal with its lock
// file, and the trace. They are opened without blocking (a FIFO never holds a
// call up), taken only when they are regular files, created as their owner's
// alone (mode 0600 on POSIX, whatever the umask; on Windows the folder's
// access rights), locked with a bounded wait and replaced by renames.
// POSIX and Win32 behind one interface.
#ifndef AUTHLINK_PLATFORM_OWNED_FILE_H
#define AUTHLINK_PLATFORM_OWNED_FILE_H

#include <cstdint>

namespace authlink {

// A descriptor or a HANDLE (kNoOwnedFile when closed), and the identity of
// the file it has open (kAppend only), for ExamineFile.
struct OwnedFile {
  std::intptr_t handle;
  std::uint64_t identity;
};
constexpr std::intptr_t kNoOwnedFile = -1;
constexpr OwnedFile kClosedFile = {kNoOwnedFile, 0};

enum class FileUse {
  kRead,    // an existing file, from its start
  kCreate,  // a new empty file to write; a file of that name is removed first
  kLock,    // read and write, created empty when absent (a lock file)
  kAppend,  // written at its end, created when absent; see kNotOurs..kLinked
};

enum class FileOpen {
  kOpened,
  kAbsent,      // kRead: nothing stands under that name
  kFailed,      // the system refused it (errno, GetLastError)
  kNotRegular,  // a FIFO, device, socket or folder; kAppend: a symbolic link too
  // kAppend alone takes only a file that this user alone may write, under
  // this one name: the trace is renamed when it rotates, and another name
  // or user would be writing the same file.
  kNotOurs,  // owned by another user (POSIX)
  kShared,   // group or other permission bits set (POSIX)
  kLinked,   // more than one hard link
};

FileOpen OpenOwnedFile(const char* path, FileUse use, OwnedFile* file);

// Closes an open file and marks it closed; nothing when already closed.
void CloseOwnedFile(OwnedFile* file);

enum class FilePlace { kUsable, kFolderMissing, kFolderReadOnly, kIsFolder, kNotRegular };

// Whether a file at path can be created and replaced by this process: its
// folder (what comes before the last separator; none: the current folder)
// exists and may be written, and path itself is no folder (kIsFolder) and no
// FIFO, device or socket (kNotRegular), also through a link. Windows proves
// the folder writable by creating and removing a scratch file in it.
FilePlace CheckFilePlace(const char* path);

// True when nothing stands at path or a regular file does (no link).
bool PlaceTakesFile(const char* path);

// An advisory lock on the whole open file (flock; LockFileEx on one byte far
// past any data, since Windows locks bar the data's own writes), waited for
// at most wait_ms: shared or exclusive. It excludes other processes and
// other opens in this one; closing the file lets it go.
enum class FileLock { kHeld, kBusy, kFailed };
FileLock LockOwnedFile(const OwnedFile& file, bool exclusive, int wait_ms);
void UnlockOwnedFile(const OwnedFile& file);

// A claim on one byte of an open lock file, far past any data, at
// 2^32 + at: exclusive against every other open of the file, in this
// process or another, and dropped when the file is closed or the process
// ends (an open-file-description lock, LockFileEx). Never waits.
enum class ByteClaim { kTaken, kHeldElsewhere, kFailed };
ByteClaim ClaimFileByte(const OwnedFile& file, std::uint32_t at);
void ReleaseFileByte(const OwnedFile& file, std::uint32_t at);

// Size in bytes, or -1.
long long FileSize(const OwnedFile& file);

// What stands at path now: its size, and whether it is still the file that
// file has open (false after another process renamed it away). False when
// nothing can be examined there. One stat on POSIX.
bool ExamineFile(const char* path, const OwnedFile& file, long long* size, bool* same);

// Reads exactly length bytes. False at a short file or an error.
bool ReadFileBytes(const OwnedFile& file, void* buffer, int length);

// Writes all length bytes, in as many calls as the system takes, or returns
// false.
bool WriteFileBytes(const OwnedFile& file, const void* bytes, int length);

// One read or write call of the platform, for the two above: the bytes it
// moved (0 at the end of the file), or -1; interrupted calls are retried.
int ReadSomeBytes(const OwnedFile& file, void* buffer, int length);
int WriteSomeBytes(const OwnedFile& file, const void* bytes, int length);

// All length bytes in one write at the end of a kAppend file, landing whole
// after everything written before it, whoever else appends. False on an
// error or a write cut short (a full disk may leave the start behind).
bool AppendFileBytes(const OwnedFile& file, const void* bytes, int length);

// Flushes the file's data and size to the disk (fsync, FlushFileBuffers).
bool FlushOwnedFile(const OwnedFile& file);

// Renames from over to, in one step. SyncFolderOf then flushes the folder
// so that the rename itself survives a crash (nothing to do on Windows,
// where the rename is written through).
bool RenameOwnedFile(const char* from, const char* to);
bool SyncFolderOf(const char* path);

// Renames from to a name that must not exist yet; false when it does.
bool RenameFileAside(const char* from, const char* to);

// Removes the file at path; true also when there was none.
bool RemoveOwnedFile(const char* path);

// The system's reason for the last failed call of this thread (errno,
// GetLastError), as text into text (size bytes).
void FileFailureText(char* text, int size);

}  // namespace authlink

#endif
