#include "authlink/reversal/message_cursor.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/protocol/find_nth_byte.h"

namespace authlink {

MessageCursor StartCursor(unsigned char* data, int capacity, int length) {
  MessageCursor cursor{data, capacity, length, false};
  if (capacity < 0 || length < 0 || length > capacity) {
    cursor.length = 0;
    cursor.failed = true;
  }
  return cursor;
}

bool RangeInside(int size, int first, int count) {
  return first >= 0 && count >= 0 && first <= size && count <= size - first;
}

namespace {

// Room for count more bytes; a refusal sticks.
bool Reserve(MessageCursor* cursor, int count) {
  if (cursor->failed) return false;
  if (!RangeInside(cursor->capacity, cursor->length, count)) {
    cursor->failed = true;
    return false;
  }
  return true;
}

}  // namespace

void AppendByte(MessageCursor* cursor, unsigned char byte) { AppendFill(cursor, byte, 1); }

void AppendBytes(MessageCursor* cursor, const unsigned char* bytes, int count) {
  if (!Reserve(cursor, count)) return;
  if (count > 0) {
    std::memcpy(cursor->data + cursor->length, bytes, static_cast<std::size_t>(count));
  }
  cursor->length += count;
}

void AppendFill(MessageCursor* cursor, unsigned char byte, int count) {
  if (!Reserve(cursor, count)) return;
  if (count > 0) {
    std::memset(cursor->data + cursor->length, byte, static_cast<std::size_t>(count));
  }
  cursor->length += count;
}

void AppendRange(MessageCursor* cursor, const unsigned char* source, int source_size, int first,
                 int count) {
  if (!RangeInside(source_size, first, count)) {
    cursor->failed = true;
    return;
  }
  AppendBytes(cursor, source + first, count);
}

void AppendMessageRange(MessageCursor* cursor, const unsigned char* message, int first, int count) {
  AppendRange(cursor, message, kMessageBufferSize, first, count);
}

void AppendSlot(MessageCursor* cursor, const unsigned char* source, int source_size, int first,
                int count, int width) {
  if (!RangeInside(source_size, first, count) || width < 0) {
    cursor->failed = true;
    return;
  }
  const int start = cursor->length;
  AppendFill(cursor, ' ', width);
  if (cursor->failed) return;
  const int used = count < width ? count : width;
  if (used > 0) std::memcpy(cursor->data + start, source + first, static_cast<std::size_t>(used));
}

int TextLength(const unsigned char* text, int size) {
  int length = 0;
  while (length < size && text[length] != 0) ++length;
  return length;
}

bool FindField(const unsigned char* text, int size, int k, TextField* field) {
  if (k < 2) return false;
  const int after_start = FindNthByteBounded(text, size, kFs, k - 1);
  const int after_end = FindNthByteBounded(text, size, kFs, k);
  if (after_start == 0 || after_end == 0) return false;
  field->first = after_start;
  field->length = after_end - after_start - 1;
  return true;
}

}  // namespace authlink
