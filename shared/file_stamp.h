// What identifies one version of a settings or key file, so a loaded key can
// be reused until the file changes.
#ifndef SHARED_FILE_STAMP_H
#define SHARED_FILE_STAMP_H

#include <cstdint>

namespace shared {

struct FileStamp {
  std::int64_t modified;  // modification time, in the platform's finest unit
  std::int64_t changed;   // status change time (0 where the platform has none)
  std::int64_t size;
  std::uint64_t identity;  // device and file number (0 where the platform has none)
  bool settled;            // modified at least two seconds ago
};

// Fills *stamp for the file at path; false when it cannot be examined.
// A file modified within the last two seconds is not settled: a further write
// in the same clock tick could leave every field unchanged, so a stamp taken
// then does not prove later that the content is the same.
bool ReadFileStamp(const char* path, FileStamp* stamp);

inline bool SameFileStamp(const FileStamp& a, const FileStamp& b) {
  return a.modified == b.modified && a.changed == b.changed && a.size == b.size &&
         a.identity == b.identity;
}

}  // namespace shared

#endif
