// Reading part of a small input file ("sign.bmp") into a caller's area with
// the system's own calls, no stdio: nothing is allocated and the stack holds
// only a small scratch piece. The open, read and close calls are the
// platform's (posix/, win32/).
#ifndef INKCODEC_FILE_READ_H
#define INKCODEC_FILE_READ_H

#include <cstdint>

namespace inkcodec {

constexpr int32_t kFileReadPiece = 256;  // the most one read asks for

enum class FileReadResult { kRead, kCannotOpen, kReadError };

// Reads bytes skip to skip + size - 1 of the file at path into area, in
// pieces of at most kFileReadPiece bytes, and stops there. Where the file
// ends sooner, the rest of area keeps what it held (zero it first).
FileReadResult ReadFilePart(const char* path, int32_t skip, uint8_t* area, int32_t size);

// The platform's half.
struct InputFile {
  intptr_t handle;
};
bool OpenInputFile(const char* path, InputFile* file);
// Up to size bytes: their number, 0 at the end of the file, -1 on an error.
int32_t ReadInputFile(InputFile file, uint8_t* area, int32_t size);
void CloseInputFile(InputFile file);

}  // namespace inkcodec

#endif
