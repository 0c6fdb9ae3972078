#include "inkcodec/file_read.h"

#include <cstdint>

#include "shared/input_file.h"

namespace inkcodec {
namespace {

// Fills want bytes at p, fewer at the end of the file; -1 on a read error.
int32_t ReadFull(shared::InputFile* file, uint8_t* p, int32_t want) {
  int32_t got = 0;
  while (got < want) {
    const int32_t piece = want - got < kFileReadPiece ? want - got : kFileReadPiece;
    const long n = shared::ReadInput(file, p + got, static_cast<std::size_t>(piece));
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<int32_t>(n);
  }
  return got;
}

}  // namespace

FileReadResult ReadFilePart(const char* path, int32_t skip, uint8_t* area, int32_t size,
                            int* reason) {
  shared::InputFile file;
  if (!shared::OpenInput(path, &file)) {
    *reason = file.reason;
    return FileReadResult::kCannotOpen;
  }
  bool ok = true;
  bool more = true;
  uint8_t scratch[64];
  constexpr int32_t kScratch = sizeof scratch;
  while (ok && more && skip > 0) {
    const int32_t want = skip < kScratch ? skip : kScratch;
    const int32_t got = ReadFull(&file, scratch, want);
    ok = got >= 0;
    more = got == want;
    skip -= want;
  }
  if (ok && more) ok = ReadFull(&file, area, size) >= 0;
  *reason = file.reason;
  shared::CloseInput(&file);
  return ok ? FileReadResult::kRead : FileReadResult::kReadError;
}

}  // namespace inkcodec
