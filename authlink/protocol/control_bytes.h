// The control bytes of the approval protocol and the size of its buffers.
#ifndef AUTHLINK_PROTOCOL_CONTROL_BYTES_H
#define AUTHLINK_PROTOCOL_CONTROL_BYTES_H

namespace authlink {

constexpr unsigned char kStx = 0x02;
constexpr unsigned char kEtx = 0x03;
constexpr unsigned char kEot = 0x04;
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kFs = 0x1C;

// Request, reply and frame buffers: 2048 bytes and a terminator.
constexpr int kMessageBufferSize = 2049;

}  // namespace authlink

#endif
