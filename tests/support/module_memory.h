// The writable data of a loaded module (the program or a shared library),
// for tests that look for what a library left behind in its own memory.
#ifndef TESTS_SUPPORT_MODULE_MEMORY_H
#define TESTS_SUPPORT_MODULE_MEMORY_H

#include <link.h>

#include <cstddef>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

// Copies size bytes byte by byte, unchecked: under AddressSanitizer the
// redzones between globals are mapped but poisoned, and a scan must not trip
// on them.
__attribute__((no_sanitize("address"))) inline Bytes Copy(const unsigned char* at,
                                                          std::size_t size) {
  Bytes copy(size);
  const volatile unsigned char* from = at;
  for (std::size_t i = 0; i < size; ++i) copy[i] = from[i];
  return copy;
}

// Each writable loaded segment of one module, copied.
inline std::vector<Bytes> WritableSegments(const dl_phdr_info& info) {
  std::vector<Bytes> segments;
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& h = info.dlpi_phdr[i];
    if (h.p_type != PT_LOAD || (h.p_flags & PF_W) == 0) continue;
    segments.push_back(
        Copy(reinterpret_cast<const unsigned char*>(info.dlpi_addr + h.p_vaddr), h.p_memsz));
  }
  return segments;
}

}  // namespace test_support

#endif
