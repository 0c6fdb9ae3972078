// Windows has no request to leave a range out of a dump that a crash
// handler writes; the area stays as it is.
#include "authlink/platform/secret_memory.h"

namespace authlink {

void ExcludeFromCoreDumps(void*, std::size_t) {}

}  // namespace authlink
