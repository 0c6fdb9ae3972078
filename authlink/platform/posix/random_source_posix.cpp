// getrandom(2) as the secure random source.
#include "authlink/platform/random_source.h"

#include <cerrno>
#include <sys/random.h>

#include "shared/secure_wipe.h"

namespace authlink {

bool FillSecureRandom(void* buffer, std::size_t length) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = getrandom(out + done, length - done, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      shared::SecureWipe(buffer, length);
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace authlink
