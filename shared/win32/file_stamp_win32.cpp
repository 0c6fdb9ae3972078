// File stamps from the file's own handle: last-write and change times, size,
// and the volume serial with the file index as its identity, so that a file
// copied over with its old write time kept, or renamed into place, still
// reads as changed (the counterparts of ctime and the inode on Linux).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/file_stamp.h"

namespace shared {
namespace {

std::int64_t Join(DWORD high, DWORD low) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

}  // namespace

bool ReadFileStamp(const char* path, FileStamp* stamp) {
  // Attributes only: no read access, and others may go on writing, renaming
  // or deleting meanwhile.
  HANDLE file = CreateFileA(path, FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  bool ok = GetFileInformationByHandle(file, &info) != 0 &&
            GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) != 0;
  CloseHandle(file);
  if (!ok) return false;
  stamp->modified = Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
  stamp->changed = basic.ChangeTime.QuadPart;
  stamp->size = Join(info.nFileSizeHigh, info.nFileSizeLow);
  stamp->identity = (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 32) ^
                    static_cast<std::uint64_t>(Join(info.nFileIndexHigh, info.nFileIndexLow));
  FILETIME now_time;
  GetSystemTimeAsFileTime(&now_time);
  const std::int64_t now = Join(now_time.dwHighDateTime, now_time.dwLowDateTime);
  constexpr std::int64_t kTwoSeconds = 2 * 10000000;  // in 100 ns units
  stamp->settled = now - stamp->modified >= kTwoSeconds;
  return true;
}

}  // namespace shared
