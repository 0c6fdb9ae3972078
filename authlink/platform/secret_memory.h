// Memory that holds keys for longer than one call: left out of core dumps
// where the system allows it.
#ifndef AUTHLINK_PLATFORM_SECRET_MEMORY_H
#define AUTHLINK_PLATFORM_SECRET_MEMORY_H

#include <cstddef>

namespace authlink {

// The size and alignment of an area that ExcludeFromCoreDumps can take whole.
constexpr std::size_t kSecretPageSize = 4096;

// Asks that the area (kSecretPageSize-aligned, a multiple of it in size)
// never be written to a core dump: madvise MADV_DONTDUMP on Linux; nothing
// where there is no such request (a larger page, another system).
void ExcludeFromCoreDumps(void* area, std::size_t size);

}  // namespace authlink

#endif
