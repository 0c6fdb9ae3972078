// The frame every message travels in: six decimal length digits, then the
// body. A request body opens with its mark, a key frame's with its own, and
// a sealed body is whole cipher blocks.
#ifndef AUTHLINK_PROTOCOL_FRAME_H
#define AUTHLINK_PROTOCOL_FRAME_H

#include "authlink/protocol/control_bytes.h"

namespace authlink {

constexpr int kFrameLengthDigits = 6;
// A frame that is sent, length field included, fits the message buffer; a
// received body fills it up to the terminator.
constexpr int kMaxSentFrameBody = kMessageBufferSize - kFrameLengthDigits;
constexpr int kMaxReceivedFrameBody = kMessageBufferSize - 1;

// The byte in front of the caller's message in every request.
constexpr unsigned char kRequestMark = '2';
// The byte in front of the RSA ciphertext in the key frame.
constexpr unsigned char kKeyFrameMark = '2';

// A sealed body is padded to whole blocks, one more when the plaintext
// fills its last: the longest plaintext whose sealed body still fits a sent
// frame, and the longest message behind the request mark.
constexpr int kSealedBlockSize = 16;
constexpr int kMaxSealedPlaintext = kMaxSentFrameBody / kSealedBlockSize * kSealedBlockSize - 1;
constexpr int kMaxMessageLength = kMaxSealedPlaintext - 1;

// A frame built or received in place: the six length digits, then the body,
// in one buffer with room for the longest body received (2048 bytes) or sent
// (kMaxSentFrameBody, a sealed body and its padding included).
constexpr int kFrameCapacity = kFrameLengthDigits + kMaxReceivedFrameBody;
struct Frame {
  unsigned char bytes[kFrameCapacity];
  int body_length;  // body bytes in use after the digits
};

inline unsigned char* FrameBody(Frame* frame) { return frame->bytes + kFrameLengthDigits; }
inline const unsigned char* FrameBody(const Frame& frame) {
  return frame.bytes + kFrameLengthDigits;
}

// Writes "%06d" of body_length in front of the body already in place. False
// (frame untouched) for a body longer than kMaxSentFrameBody or negative.
bool SetFrameLength(Frame* frame, int body_length);

// The body length that a received frame's digits announce, read as atoi
// reads them; -1 when it is not 1..kMaxReceivedFrameBody.
int ReadFrameLength(const Frame& frame);

}  // namespace authlink

#endif
