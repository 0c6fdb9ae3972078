#include "authlink/protocol/find_nth_byte.h"

#include <climits>

namespace authlink {

int FindNthByte(const unsigned char* text, unsigned char byte, int n) {
  return FindNthByteBounded(text, INT_MAX, byte, n);
}

int FindNthByteBounded(const unsigned char* text, int size, unsigned char byte, int n) {
  if (n < 1 || byte == 0) return 0;
  int seen = 0;
  for (int i = 0; i < size && text[i] != 0; ++i) {
    if (text[i] == byte && ++seen == n) return i + 1;
  }
  return 0;
}

}  // namespace authlink
