// Reading part of a small input file ("sign.bmp") into a caller's area
// through the shared input file (open/read, CreateFile/ReadFile), no stdio:
// nothing is allocated and the stack holds only a small scratch piece.
#ifndef INKCODEC_FILE_READ_H
#define INKCODEC_FILE_READ_H

#include <cstdint>

namespace inkcodec {

constexpr int32_t kFileReadPiece = 256;  // the most one read asks for

enum class FileReadResult { kRead, kCannotOpen, kReadError };

// Reads bytes skip to skip + size - 1 of the file at path into area, in
// pieces of at most kFileReadPiece bytes, and stops there. Where the file
// ends sooner, the rest of area keeps what it held (zero it first). On a
// failure *reason is the system's code of it (shared::DescribeInputFailure).
FileReadResult ReadFilePart(const char* path, int32_t skip, uint8_t* area, int32_t size,
                            int* reason);

}  // namespace inkcodec

#endif
