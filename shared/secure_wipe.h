// Wiping of secrets (keys, key schedules, padding) that the optimiser may not
// drop as a dead store.
#ifndef SHARED_SECURE_WIPE_H
#define SHARED_SECURE_WIPE_H

#include <cstddef>
#include <cstring>

namespace shared {

// Zeroes size bytes a word (or a vector) at a time. Callers pass what they
// wrote, not the whole buffer.
inline void SecureWipe(void* area, std::size_t size) {
#if defined(__GNUC__)
  std::memset(area, 0, size);
  // For all the optimiser knows the empty statement reads the whole of
  // memory, so the stores above are never dead.
  __asm__ __volatile__("" : : "r"(area) : "memory");
#else
  volatile unsigned char* p = static_cast<volatile unsigned char*>(area);
  while (size--) *p++ = 0;
#endif
}

}  // namespace shared

#endif
