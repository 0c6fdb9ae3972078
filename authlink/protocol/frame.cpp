#include "authlink/protocol/frame.h"

#include "shared/decimal_text.h"

namespace authlink {

static_assert(kMaxSealedPlaintext == 2031 && kMaxMessageLength == 2030, "the export's limits");

bool SetFrameLength(Frame* frame, int body_length) {
  if (body_length > kMaxSentFrameBody ||
      !shared::WriteDecimal(body_length, kFrameLengthDigits, frame->bytes)) {
    return false;
  }
  frame->body_length = body_length;
  return true;
}

int ReadFrameLength(const Frame& frame) {
  const int length = shared::ReadDecimal(frame.bytes, kFrameLengthDigits);
  return length > 0 && length <= kMaxReceivedFrameBody ? length : -1;
}

}  // namespace authlink
