#include "inkcodec/payload_reader.h"

#include <cstdint>

namespace inkcodec {

PayloadReader::PayloadReader(const uint8_t* plain, int32_t length)
    : key_(nullptr), data_(plain), length_(length > 0 ? length : 0), view_(plain), view_start_(0),
      view_length_(length_) {}

PayloadReader::PayloadReader(const WorkingKey& key, const uint8_t* container, int32_t length)
    : key_(&key), data_(container), length_(length > 0 ? length - length % kDesBlockSize : 0),
      view_(window_), view_start_(0), view_length_(0) {}

uint8_t PayloadReader::Miss(int32_t pos) {
  if (pos < 0 || pos >= length_ || key_ == nullptr) return 0;
  // The window starts at the block that holds pos.
  const int32_t start = pos - pos % kDesBlockSize;
  int32_t count = length_ - start;
  if (count > kWindowSize) count = kWindowSize;
  int32_t decrypted = 0;
  SignDecrypt(*key_, data_ + start, count, window_, &decrypted);
  view_start_ = start;
  view_length_ = decrypted;
  return window_[pos - start];
}

void PayloadReader::Copy(int32_t pos, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) out[i] = At(pos + i);
}

}  // namespace inkcodec
