#include <windows.h>

#include <cstdint>

#include "inkcodec/file_read.h"

namespace inkcodec {

bool OpenInputFile(const char* path, InputFile* file) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  file->handle = reinterpret_cast<intptr_t>(h);
  return h != INVALID_HANDLE_VALUE;
}

int32_t ReadInputFile(InputFile file, uint8_t* area, int32_t size) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), area, static_cast<DWORD>(size), &n, nullptr)) {
    return -1;
  }
  return static_cast<int32_t>(n);
}

void CloseInputFile(InputFile file) { CloseHandle(reinterpret_cast<HANDLE>(file.handle)); }

}  // namespace inkcodec
