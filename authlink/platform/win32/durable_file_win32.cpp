// Durable files with Win32 calls: FlushFileBuffers, MoveFileEx with
// write-through (NTFS flushes the rename itself, there is no folder to
// flush), LockFileEx on the lock file, an SRW lock for the process. Windows
// has no file modes; the file takes the folder's access rights.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "authlink/platform/durable_file.h"

namespace authlink {
namespace {

SRWLOCK g_durable_lock = SRWLOCK_INIT;
constexpr int kReplaceAttempts = 100;
constexpr DWORD kReplaceWaitMs = 10;

HANDLE Handle(DurableFile file) { return reinterpret_cast<HANDLE>(file.handle); }

void Keep(HANDLE handle, DurableFile* file) {
  file->handle = reinterpret_cast<std::intptr_t>(handle);
}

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

constexpr DWORD kLockRetryMs = 5;

// Keeps the handle when it is a file on a disk (no pipe, console or device);
// closes it otherwise.
FileOpen KeepIfDisk(HANDLE handle, DurableFile* file) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    SetLastError(ERROR_INVALID_FUNCTION);
    return FileOpen::kNotRegular;
  }
  Keep(handle, file);
  return FileOpen::kOpened;
}

FileOpen FailedOpen() {
  const DWORD error = GetLastError();
  if (IsAbsent(error)) return FileOpen::kAbsent;
  return error == ERROR_DIRECTORY || error == ERROR_PIPE_BUSY ? FileOpen::kNotRegular
                                                             : FileOpen::kFailed;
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

FileOpen DurableOpenToRead(const char* path, DurableFile* file) {
  HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailedOpen();
  return KeepIfDisk(handle, file);
}

bool DurableCreate(const char* path, DurableFile* file) {
  if (!DurableRemove(path)) return false;
  HANDLE handle =
      CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  Keep(handle, file);
  return true;
}

FileOpen DurableOpenLockFile(const char* path, DurableFile* file) {
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailedOpen();
  return KeepIfDisk(handle, file);
}

FileOpen DurableOpenLocked(const char* path, DurableFile* file, int wait_ms) {
  DurableFile opened{kNoDurableFile};
  const FileOpen open = DurableOpenLockFile(path, &opened);
  if (open != FileOpen::kOpened) return open;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  for (;;) {
    OVERLAPPED at = {};
    if (LockFileEx(Handle(opened), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
      *file = opened;
      return FileOpen::kOpened;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION || GetTickCount64() > deadline) {
      DurableClose(&opened);
      SetLastError(error);
      return error == ERROR_LOCK_VIOLATION ? FileOpen::kBusy : FileOpen::kFailed;
    }
    Sleep(kLockRetryMs);
  }
}

ByteClaim DurableClaimByte(DurableFile file, std::uint32_t at) {
  if (ClaimAt(Handle(file), at, true)) return ByteClaim::kTaken;
  return GetLastError() == ERROR_LOCK_VIOLATION ? ByteClaim::kHeldElsewhere : ByteClaim::kFailed;
}

void DurableReleaseByte(DurableFile file, std::uint32_t at) { ClaimAt(Handle(file), at, false); }

long long DurableSize(DurableFile file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(Handle(file), &size)) return -1;
  return static_cast<long long>(size.QuadPart);
}

int DurableReadSome(DurableFile file, void* buffer, int length) {
  DWORD got = 0;
  if (!ReadFile(Handle(file), buffer, static_cast<DWORD>(length), &got, nullptr)) return -1;
  return static_cast<int>(got);
}

int DurableWriteSome(DurableFile file, const void* bytes, int length) {
  DWORD put = 0;
  if (!WriteFile(Handle(file), bytes, static_cast<DWORD>(length), &put, nullptr)) return -1;
  return static_cast<int>(put);
}

bool DurableFlush(DurableFile file) { return FlushFileBuffers(Handle(file)) != 0; }

void DurableClose(DurableFile* file) {
  if (file->handle == kNoDurableFile) return;
  CloseHandle(Handle(*file));
  file->handle = kNoDurableFile;
}

bool DurableRename(const char* from, const char* to) {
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

bool DurableRenameAside(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH) != 0;
}

bool DurableRemove(const char* path) { return DeleteFileA(path) != 0 || IsAbsent(GetLastError()); }

bool DurableSyncFolder(const char*) { return true; }

void DurableFailureText(char* text, int size) {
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

bool LockDurableFiles(int wait_ms) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  while (!TryAcquireSRWLockExclusive(&g_durable_lock)) {
    if (GetTickCount64() > deadline) return false;
    Sleep(1);
  }
  return true;
}

long long DurableMilliseconds() { return static_cast<long long>(GetTickCount64()); }
void UnlockDurableFiles() { ReleaseSRWLockExclusive(&g_durable_lock); }

}  // namespace authlink
