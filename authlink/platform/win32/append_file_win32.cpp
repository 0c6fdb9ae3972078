// Appending with Win32 calls: a handle opened with FILE_APPEND_DATA alone
// writes each WriteFile at the end of the file, whoever else appends; every
// open shares delete access, so that a rotation may rename the file while
// others hold it. Windows has no file modes; the file takes the folder's
// access rights.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "authlink/platform/append_file.h"

namespace authlink {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kLockRetryMs = 5;
// The byte AppendLock takes, past any data (Windows locks are mandatory: a
// shared lock on data would refuse the appenders' own writes) and clear of
// AppendWrite's.
OVERLAPPED RotationByte() {
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFDu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return at;
}

HANDLE Handle(const AppendFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

bool IdentityOf(HANDLE handle, std::uint64_t* identity, long long* size) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *identity = (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 32) ^
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
  *size = static_cast<long long>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                 info.nFileSizeLow);
  return true;
}

}  // namespace

AppendOpened AppendOpenFile(const char* path, AppendFile* file) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                     FILE_ATTRIBUTE_DEVICE)) != 0) {
    return AppendOpened::kNotRegular;
  }
  HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return AppendOpened::kFailed;
  BY_HANDLE_FILE_INFORMATION info;
  AppendOpened opened = AppendOpened::kOpened;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    opened = AppendOpened::kNotRegular;
  } else if (!GetFileInformationByHandle(handle, &info)) {
    opened = AppendOpened::kFailed;
  } else if (info.nNumberOfLinks > 1) {
    opened = AppendOpened::kLinked;
  }
  long long size = 0;
  if (opened == AppendOpened::kOpened && !IdentityOf(handle, &file->identity, &size)) {
    opened = AppendOpened::kFailed;
  }
  if (opened != AppendOpened::kOpened) {
    CloseHandle(handle);
    return opened;
  }
  file->handle = reinterpret_cast<std::intptr_t>(handle);
  return opened;
}

bool AppendPlaceIsFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool AppendExamine(const char* path, const AppendFile& file, long long* size, bool* same) {
  // Opened for no access at all: the file number and size, nothing else.
  HANDLE handle = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::uint64_t identity = 0;
  const bool examined = IdentityOf(handle, &identity, size);
  CloseHandle(handle);
  if (examined) *same = identity == file.identity;
  return examined;
}

// A FILE_APPEND_DATA write is not kept whole against other handles
// everywhere (Wine interleaves them), so every write takes an exclusive lock
// on one byte far past any data: it serialises the writers of all processes
// and stays clear of AppendLock's byte (RotationByte).
bool AppendWrite(const AppendFile& file, const void* bytes, int length) {
  OVERLAPPED beyond = {};
  beyond.Offset = 0xFFFFFFFEu;
  beyond.OffsetHigh = 0x7FFFFFFFu;
  const bool locked = LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond) != 0;
  DWORD put = 0;
  const bool written =
      WriteFile(Handle(file), bytes, static_cast<DWORD>(length), &put, nullptr) &&
      put == static_cast<DWORD>(length);
  if (locked) UnlockFileEx(Handle(file), 0, 1, 0, &beyond);
  return written;
}

bool AppendLock(const AppendFile& file, bool exclusive, int wait_ms) {
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
  for (;;) {
    OVERLAPPED at = RotationByte();
    if (LockFileEx(Handle(file), flags, 0, 1, 0, &at) != 0) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() > deadline) return false;
    Sleep(kLockRetryMs);
  }
}

void AppendUnlock(const AppendFile& file) {
  OVERLAPPED at = RotationByte();
  UnlockFileEx(Handle(file), 0, 1, 0, &at);
}

bool AppendRename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

void AppendClose(AppendFile* file) {
  if (file->handle == kNoAppendFile) return;
  CloseHandle(Handle(*file));
  file->handle = kNoAppendFile;
}

}  // namespace authlink
