// Bounded reading and writing for the reversal builders. Every piece a
// builder takes from the request or the reply, and every piece it writes,
// goes through these helpers, so no input can move a read or a write outside
// its buffer: a piece that does not fit is refused and the builder gives up.
#ifndef AUTHLINK_REVERSAL_MESSAGE_CURSOR_H
#define AUTHLINK_REVERSAL_MESSAGE_CURSOR_H

namespace authlink {

// Appends pieces at the end of a fixed buffer. The first piece that would
// pass capacity (or that names a range outside its source) is not written and
// marks the cursor failed; later pieces are ignored, so a builder appends
// freely and checks `failed` once at the end.
struct MessageCursor {
  unsigned char* data;
  int capacity;
  int length;
  bool failed;
};

// A cursor over data[0..capacity-1] whose text already holds `length` bytes.
MessageCursor StartCursor(unsigned char* data, int capacity, int length);

void AppendByte(MessageCursor* cursor, unsigned char byte);
void AppendBytes(MessageCursor* cursor, const unsigned char* bytes, int count);
// `count` copies of one byte.
void AppendFill(MessageCursor* cursor, unsigned char byte, int count);
// source[first .. first+count-1] of a source buffer of source_size bytes.
void AppendRange(MessageCursor* cursor, const unsigned char* source, int source_size, int first,
                 int count);
// message[first .. first+count-1] of a 2049-byte request or reply buffer.
void AppendMessageRange(MessageCursor* cursor, const unsigned char* message, int first, int count);
// A slot of `width` spaces with the first bytes of source[first ..
// first+count-1] written over it from the left (a longer piece is cut).
void AppendSlot(MessageCursor* cursor, const unsigned char* source, int source_size, int first,
                int count, int width);

// True when [first, first+count) lies inside a buffer of `size` bytes.
bool RangeInside(int size, int first, int count);

// Length of the text in buffer[0..size-1]: up to its first zero byte, or
// `size` when there is none.
int TextLength(const unsigned char* text, int size);

// Field k (k >= 2) of a text: the bytes between its (k-1)-th and its k-th
// FS, separators excluded; the search stops at the first zero byte and after
// `size` bytes. Returns false when the text has fewer than k separators.
struct TextField {
  int first;
  int length;
};
bool FindField(const unsigned char* text, int size, int k, TextField* field);

}  // namespace authlink

#endif
