// The library's own files with Win32 calls: FlushFileBuffers, MoveFileEx
// with write-through (NTFS flushes the rename itself, there is no folder to
// flush), LockFileEx on bytes far past any data, FILE_APPEND_DATA handles for
// the trace. Every open shares delete access, so that a rename may replace
// or rotate a file while others hold it. Windows has no file modes; a file
// takes the folder's access rights.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "authlink/platform/owned_file.h"

namespace authlink {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockRetryMs = 5;
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceWaitMs = 10;
constexpr DWORD kNotAFile = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                            FILE_ATTRIBUTE_DEVICE;

HANDLE Handle(const OwnedFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The bytes the whole-file lock and the appenders' writes take, far past any
// data (Windows locks are mandatory: a lock on data would refuse the
// holders' own writes) and clear of the claims at 2^32 + sequence.
OVERLAPPED FarByte(DWORD low) {
  OVERLAPPED at = {};
  at.Offset = low;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}
constexpr DWORD kWholeFileByte = 0xFFFFFFFDu;
constexpr DWORD kAppendByte = 0xFFFFFFFEu;

// The folder part of path, with its separator kept after a drive or alone
// ("C:\", "\"); "." when path has none.
bool FolderOf(const char* path, char* folder) {
  int last = -1;
  for (int i = 0; path[i] != '\0'; ++i) {
    if (path[i] == '/' || path[i] == '\\') last = i;
  }
  if (last < 0) {
    std::snprintf(folder, MAX_PATH, ".");
    return true;
  }
  const int length = last == 0 || path[last - 1] == ':' ? last + 1 : last;
  if (length >= MAX_PATH) return false;
  std::memcpy(folder, path, static_cast<std::size_t>(length));
  folder[length] = '\0';
  return true;
}

bool IsAbsent(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

FileOpen FailedOpen(FileUse use) {
  const DWORD error = GetLastError();
  if (IsAbsent(error) && use == FileUse::kRead) return FileOpen::kAbsent;
  return error == ERROR_DIRECTORY || error == ERROR_PIPE_BUSY ? FileOpen::kNotRegular
                                                             : FileOpen::kFailed;
}

bool IdentityOf(HANDLE handle, std::uint64_t* identity, long long* size, DWORD* links) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *identity = (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 32) ^
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
  *size = static_cast<long long>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                 info.nFileSizeLow);
  *links = info.nNumberOfLinks;
  return true;
}

HANDLE OpenHandle(const char* path, FileUse use) {
  switch (use) {
    case FileUse::kRead:
      return CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    case FileUse::kCreate:
      if (!RemoveOwnedFile(path)) return INVALID_HANDLE_VALUE;
      return CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    case FileUse::kLock:
      return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    case FileUse::kAppend:
      return CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  return INVALID_HANDLE_VALUE;
}

// A file on a disk (no pipe, console or device), and for the trace one name
// of it alone.
FileOpen Refusal(HANDLE handle, FileUse use, std::uint64_t* identity) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return FileOpen::kNotRegular;
  if (use != FileUse::kAppend) return FileOpen::kOpened;
  long long size = 0;
  DWORD links = 0;
  if (!IdentityOf(handle, identity, &size, &links)) return FileOpen::kFailed;
  return links > 1 ? FileOpen::kLinked : FileOpen::kOpened;
}

bool ClaimAt(HANDLE handle, std::uint32_t at, bool take) {
  OVERLAPPED range = {};
  range.Offset = at;
  range.OffsetHigh = 1;
  if (!take) return UnlockFileEx(handle, 0, 1, 0, &range) != 0;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &range) != 0;
}

}  // namespace

FileOpen OpenOwnedFile(const char* path, FileUse use, OwnedFile* file) {
  if (use == FileUse::kAppend) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & kNotAFile) != 0) {
      return FileOpen::kNotRegular;
    }
  }
  HANDLE handle = OpenHandle(path, use);
  if (handle == INVALID_HANDLE_VALUE) return FailedOpen(use);
  std::uint64_t identity = 0;
  const FileOpen opened = Refusal(handle, use, &identity);
  if (opened != FileOpen::kOpened) {
    const DWORD error = opened == FileOpen::kFailed ? GetLastError() : ERROR_INVALID_FUNCTION;
    CloseHandle(handle);
    SetLastError(error);
    return opened;
  }
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  file->identity = identity;
  return opened;
}

void CloseOwnedFile(OwnedFile* file) {
  if (file->handle == kNoOwnedFile) return;
  CloseHandle(Handle(*file));
  file->handle = kNoOwnedFile;
}

FilePlace CheckFilePlace(const char* path) {
  char folder[MAX_PATH];
  if (!FolderOf(path, folder)) return FilePlace::kFolderMissing;
  const DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return FilePlace::kFolderMissing;
  }
  char scratch[MAX_PATH];
  if (GetTempFileNameA(folder, "alj", 0, scratch) == 0) return FilePlace::kFolderReadOnly;
  DeleteFileA(scratch);
  const DWORD own = GetFileAttributesA(path);
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return FilePlace::kIsFolder;
  }
  if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_DEVICE) != 0) {
    return FilePlace::kNotRegular;
  }
  return FilePlace::kUsable;
}

bool PlaceTakesFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsAbsent(GetLastError());
  return (attributes & kNotAFile) == 0;
}

FileLock LockOwnedFile(const OwnedFile& file, bool exclusive, int wait_ms) {
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  for (;;) {
    OVERLAPPED at = FarByte(kWholeFileByte);
    if (LockFileEx(Handle(file), flags, 0, 1, 0, &at) != 0) return FileLock::kHeld;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION) return FileLock::kFailed;
    if (GetTickCount64() > deadline) return FileLock::kBusy;
    Sleep(kLockRetryMs);
  }
}

void UnlockOwnedFile(const OwnedFile& file) {
  OVERLAPPED at = FarByte(kWholeFileByte);
  UnlockFileEx(Handle(file), 0, 1, 0, &at);
}

ByteClaim ClaimFileByte(const OwnedFile& file, std::uint32_t at) {
  if (ClaimAt(Handle(file), at, true)) return ByteClaim::kTaken;
  return GetLastError() == ERROR_LOCK_VIOLATION ? ByteClaim::kHeldElsewhere : ByteClaim::kFailed;
}

void ReleaseFileByte(const OwnedFile& file, std::uint32_t at) { ClaimAt(Handle(file), at, false); }

long long FileSize(const OwnedFile& file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(file), &size)) return -1;
  return static_cast<long long>(size.QuadPart);
}

bool ExamineFile(const char* path, const OwnedFile& file, long long* size, bool* same) {
  // Opened for no access at all: the file number and size, nothing else.
  HANDLE handle =
      CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::uint64_t identity = 0;
  DWORD links = 0;
  const bool examined = IdentityOf(handle, &identity, size, &links);
  CloseHandle(handle);
  if (examined) *same = identity == file.identity;
  return examined;
}

int ReadSomeBytes(const OwnedFile& file, void* buffer, int length) {
  DWORD got = 0;
  if (!ReadFile(Handle(file), buffer, static_cast<DWORD>(length), &got, nullptr)) return -1;
  return static_cast<int>(got);
}

int WriteSomeBytes(const OwnedFile& file, const void* bytes, int length) {
  DWORD put = 0;
  if (!WriteFile(Handle(file), bytes, static_cast<DWORD>(length), &put, nullptr)) return -1;
  return static_cast<int>(put);
}

// A FILE_APPEND_DATA write is not kept whole against other handles
// everywhere (Wine interleaves them), so every write takes an exclusive lock
// on a byte of its own: it serialises the writers of all processes and
// stays clear of the whole-file lock's byte.
bool AppendFileBytes(const OwnedFile& file, const void* bytes, int length) {
  OVERLAPPED at = FarByte(kAppendByte);
  const bool locked = LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  const bool written = WriteSomeBytes(file, bytes, length) == length;
  if (locked) UnlockFileEx(Handle(file), 0, 1, 0, &at);
  return written;
}

bool FlushOwnedFile(const OwnedFile& file) { return FlushFileBuffers(Handle(file)) != 0; }

bool RenameOwnedFile(const char* from, const char* to) {
  // A handle open on the old file (a stamp check, a virus scanner) makes the
  // replace fail for as long as it stays open: wait for it, a second at most.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return true;
    const DWORD error = GetLastError();
    if (attempt == kReplaceAttempts ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      return false;
    }
    Sleep(kReplaceWaitMs);
  }
}

bool SyncFolderOf(const char*) { return true; }

bool RenameFileAside(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveOwnedFile(const char* path) {
  return DeleteFileA(path) != 0 || IsAbsent(GetLastError());
}

void FileFailureText(char* text, int size) {
  const DWORD error = GetLastError();
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text, static_cast<DWORD>(size), nullptr);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                        text[length - 1] == '.')) {
    --length;
  }
  if (length == 0) {
    std::snprintf(text, static_cast<std::size_t>(size), "error %lu",
                  static_cast<unsigned long>(error));
  } else {
    text[length] = '\0';
  }
}

}  // namespace authlink
