/*
 * Reads files through Win32 for the shared input interface. Opening stores either a handle or a
 * failure code in the InputFile, reading and closing work on that handle, and a stored code can
 * later be turned into English text.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "shared/input_file.h"

namespace shared {

bool OpenInput(const char* path, InputFile* file) {
  // Others may go on reading, writing or replacing the file meanwhile.
  HANDLE handle = CreateFileA(path, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The code is fetched at once, since a later Win32 call may overwrite it.
  file->reason = handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
  file->handle =
      handle == INVALID_HANDLE_VALUE ? kNoInputFile : reinterpret_cast<std::intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE;
}

long ReadInput(InputFile* file, void* buffer, std::size_t size) {
  // ReadFile counts in a DWORD and a Windows long has 32 bits, so one call asks for at most 1 GiB,
  // which fits both; larger requests come back short.
  const DWORD ask = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file->handle), buffer, ask, &got, nullptr)) {
    const DWORD code = GetLastError();
    // A pipe whose writer has gone ends like a file, with 0 and reason untouched.
    if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;
    file->reason = static_cast<int>(code);
    return -1;
  }
  return static_cast<long>(got);
}

void CloseInput(InputFile* file) {
  if (file->handle != kNoInputFile) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
  file->handle = kNoInputFile;
}

void DescribeInputFailure(int reason, char* text, std::size_t capacity) {
  if (capacity == 0) return;
  const DWORD capacity_chars = capacity > 0xFFFFu ? 0xFFFFu : static_cast<DWORD>(capacity);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(reason), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                           text, capacity_chars, nullptr);
  // Without an English text, language 0 lets the system choose one.
  if (n == 0) n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(reason), 0, text, capacity_chars,
                                 nullptr);
  // The system's text ends in ".\r\n"; the line it goes into has its own end.
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.' ||
                   text[n - 1] == ' ')) {
    --n;
  }
  text[n < capacity ? n : capacity - 1] = '\0';
}

}  // namespace shared
