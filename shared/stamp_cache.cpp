#include "shared/stamp_cache.h"

#include <cstring>

namespace shared {
namespace {

bool Unchanged(const char* path, const FileStamp& kept) {
  FileStamp now;
  return ReadFileStamp(path, &now) && SameFileStamp(now, kept);
}

// Copies path whole, or reports that it does not fit.
bool CopyPath(char* target, const char* path) {
  const std::size_t length = std::strlen(path);
  if (length >= kSettingsPathCapacity) return false;
  std::memcpy(target, path, length + 1);
  return true;
}

}  // namespace

ReadingStart BeginReading(const char* path) {
  ReadingStart start;
  start.stamped = ReadFileStamp(path, &start.stamp);
  return start;
}

bool ReadingHolds(const StampCache& cache, const char* path) {
  if (!cache.kept || std::strcmp(cache.paths[0], path) != 0) return false;
  for (int i = 0; i < cache.files; ++i) {
    if (!Unchanged(cache.paths[i], cache.stamps[i])) return false;
  }
  return true;
}

bool RememberReading(StampCache* cache, const char* path, const ReadingStart& start,
                     const char* also) {
  cache->kept = false;
  // A file written moments ago may be written again within the same clock
  // tick, leaving its stamp as it was: such a reading is read again next time.
  if (!start.stamped || !start.stamp.settled || !Unchanged(path, start.stamp)) return false;
  cache->files = 1;
  if (also != nullptr && also[0] != '\0') {
    if (!ReadFileStamp(also, &cache->stamps[1]) || !cache->stamps[1].settled ||
        !CopyPath(cache->paths[1], also)) {
      return false;
    }
    cache->files = 2;
  }
  if (!CopyPath(cache->paths[0], path)) return false;
  cache->stamps[0] = start.stamp;
  cache->kept = true;
  return true;
}

}  // namespace shared
