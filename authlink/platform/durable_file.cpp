#include "authlink/platform/durable_file.h"

namespace authlink {

bool DurableRead(DurableFile file, void* buffer, int length) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (int done = 0; done < length;) {
    const int got = DurableReadSome(file, out + done, length - done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

bool DurableWrite(DurableFile file, const void* bytes, int length) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  for (int done = 0; done < length;) {
    const int put = DurableWriteSome(file, in + done, length - done);
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

}  // namespace authlink
