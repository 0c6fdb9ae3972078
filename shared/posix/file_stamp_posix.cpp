// 64-bit sizes, file numbers and times on 32-bit targets as well, so stat
// never fails with EOVERFLOW there (which would only turn the key cache off).
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include <sys/stat.h>

#include <ctime>

#include "shared/file_stamp.h"

namespace shared {

bool ReadFileStamp(const char* path, FileStamp* stamp) {
  struct stat info;
  if (::stat(path, &info) != 0) return false;
  constexpr std::int64_t kNanoseconds = 1000000000;
  stamp->modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * kNanoseconds + info.st_mtim.tv_nsec;
  stamp->changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * kNanoseconds + info.st_ctim.tv_nsec;
  stamp->size = static_cast<std::int64_t>(info.st_size);
  stamp->identity = (static_cast<std::uint64_t>(info.st_dev) << 32) ^ static_cast<std::uint64_t>(info.st_ino);
  stamp->settled = std::time(nullptr) - info.st_mtim.tv_sec >= 2;
  return true;
}

}  // namespace shared
