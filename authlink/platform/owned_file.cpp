#include "authlink/platform/owned_file.h"

namespace authlink {

bool ReadFileBytes(const OwnedFile& file, void* buffer, int length) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (int done = 0; done < length;) {
    const int got = ReadSomeBytes(file, out + done, length - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

bool WriteFileBytes(const OwnedFile& file, const void* bytes, int length) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  for (int done = 0; done < length;) {
    const int put = WriteSomeBytes(file, in + done, length - done);
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

}  // namespace authlink
