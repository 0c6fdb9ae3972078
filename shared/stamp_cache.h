// Where a kept reading came from: the files it was read from, each with the
// stamp it had. A reading is kept only when its files had settled and the
// first did not change while it was read, and it holds while every file
// still has its stamp. The caller keeps the reading itself beside this
// record, under its own lock.
#ifndef SHARED_STAMP_CACHE_H
#define SHARED_STAMP_CACHE_H

#include "shared/file_stamp.h"
#include "shared/settings_file.h"

namespace shared {

// A settings file and a file it names.
constexpr int kStampedFileLimit = 2;

struct StampCache {
  bool kept;
  int files;
  char paths[kStampedFileLimit][kSettingsPathCapacity];
  FileStamp stamps[kStampedFileLimit];
};

// The first file's stamp as a reading of it begins.
struct ReadingStart {
  bool stamped;  // false when the file could not be examined
  FileStamp stamp;
};
ReadingStart BeginReading(const char* path);

// True when the cache keeps a reading of path whose files still have their
// stamps.
bool ReadingHolds(const StampCache& cache, const char* path);

// After a reading of path that began with start and also read the file
// named by also (nullptr or "": none): remembers it when every file had
// settled and path still has the stamp it began with; else forgets what
// was kept. True when kept.
bool RememberReading(StampCache* cache, const char* path, const ReadingStart& start,
                     const char* also);

}  // namespace shared

#endif
