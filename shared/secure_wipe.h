// Wiping of secrets (keys, key schedules, padding) that the optimiser may not
// drop as a dead store.
#ifndef SHARED_SECURE_WIPE_H
#define SHARED_SECURE_WIPE_H

#include <cstddef>

namespace shared {

inline void SecureWipe(void* area, std::size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
  while (size--) *p++ = 0;
}

}  // namespace shared

#endif
