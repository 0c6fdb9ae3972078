// The system's preferred generator (BCryptGenRandom) as the secure source.
#include "authlink/platform/random_source.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <bcrypt.h>

#include "shared/secure_wipe.h"

namespace authlink {

bool FillSecureRandom(void* buffer, std::size_t length) {
  constexpr std::size_t kMaxChunk = 0x40000000;  // fits the ULONG count
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (std::size_t done = 0; done < length;) {
    std::size_t chunk = length - done < kMaxChunk ? length - done : kMaxChunk;
    NTSTATUS status = BCryptGenRandom(nullptr, out + done, static_cast<ULONG>(chunk),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      shared::SecureWipe(buffer, length);
      return false;
    }
    done += chunk;
  }
  return true;
}

}  // namespace authlink
