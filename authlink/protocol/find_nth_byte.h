// Separator search shared by the client and the reversal builders.
#ifndef AUTHLINK_PROTOCOL_FIND_NTH_BYTE_H
#define AUTHLINK_PROTOCOL_FIND_NTH_BYTE_H

namespace authlink {

// Walks the zero-terminated text and returns the position just after the
// n-th occurrence of byte (that is, the occurrence's 1-based position), or 0
// when the text holds fewer than n occurrences or n < 1. Nothing after the
// first zero byte is looked at.
int FindNthByte(const unsigned char* text, unsigned char byte, int n);

// The same search, stopping also after `size` bytes, for texts that may lack
// a terminator inside their buffer.
int FindNthByteBounded(const unsigned char* text, int size, unsigned char byte, int n);

}  // namespace authlink

#endif
