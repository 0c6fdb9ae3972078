// The decrypted payload of a network container, read by position without
// ever being decrypted as a whole: blocks are decrypted into a small window
// as they are needed, and every position past the payload reads as zero, as
// the bytes after it in a zero-filled payload area would. So a call needs
// no area the size of the longest container, and two calls share nothing.
#ifndef INKCODEC_PAYLOAD_READER_H
#define INKCODEC_PAYLOAD_READER_H

#include <cstdint>

#include "inkcodec/sign_cipher.h"

namespace inkcodec {

class PayloadReader {
 public:
  // The bytes as they are (no key): for payloads already in plain.
  PayloadReader(const uint8_t* plain, int32_t length);
  // The whole blocks of container decrypted under key, which must outlive
  // the reader; a trailing partial block is no part of the payload.
  PayloadReader(const WorkingKey& key, const uint8_t* container, int32_t length);
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  int32_t Length() const { return length_; }

  uint8_t At(int32_t pos) {
    const uint32_t in_view = static_cast<uint32_t>(pos - view_start_);
    return in_view < static_cast<uint32_t>(view_length_) ? view_[in_view] : Miss(pos);
  }

  // The bytes of positions pos to pos + count - 1 in one piece when the
  // window holds them all, else null.
  const uint8_t* Span(int32_t pos, int32_t count) const {
    const uint32_t in_view = static_cast<uint32_t>(pos - view_start_);
    return in_view <= static_cast<uint32_t>(view_length_) &&
                   count <= view_length_ - static_cast<int32_t>(in_view)
               ? view_ + in_view
               : nullptr;
  }

  // count bytes from pos into out, zeros past the end.
  void Copy(int32_t pos, int32_t count, uint8_t* out);

 private:
  // Enough for a typical container in one go; the maker's longest needs two.
  static constexpr int32_t kWindowSize = 2048;

  uint8_t Miss(int32_t pos);

  const WorkingKey* key_;
  const uint8_t* data_;
  int32_t length_;
  const uint8_t* view_;  // the bytes of positions view_start_ onwards
  int32_t view_start_;
  int32_t view_length_;
  uint8_t window_[kWindowSize];
};

}  // namespace inkcodec

#endif
