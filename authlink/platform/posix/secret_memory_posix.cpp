/*
 * Asks the kernel to omit a memory range from core dumps.
 */
#include "authlink/platform/secret_memory.h"

#include <sys/mman.h>

namespace authlink {

// madvise needs area page-aligned; without MADV_DONTDUMP the call does nothing.
void ExcludeFromCoreDumps(void* area, std::size_t size) {
#if defined(MADV_DONTDUMP)
  ::madvise(area, size, MADV_DONTDUMP);
#else
  (void)area;
  (void)size;
#endif
}

}  // namespace authlink
