// Buffers and byte texts for the reversal builder tests: the builders take
// 2049-byte request and reply buffers that are zero beyond the message, and
// an output buffer that must stay as it was beyond what they make.
#ifndef TESTS_REVERSAL_REVERSAL_BUFFERS_H
#define TESTS_REVERSAL_REVERSAL_BUFFERS_H

#include <array>
#include <cstring>
#include <string>

namespace authlink_test {

constexpr int kBufferSize = 2049;
constexpr unsigned char kUntouched = 0xA5;

const std::string kStx = "\x02";
const std::string kEtx = "\x03";
const std::string kCr = "\r";
const std::string kFs = "\x1c";

using Buffer = std::array<unsigned char, kBufferSize>;

inline Buffer MakeBuffer(const std::string& text) {
  Buffer buffer{};
  const std::size_t count = text.size() < buffer.size() ? text.size() : buffer.size();
  std::memcpy(buffer.data(), text.data(), count);
  return buffer;
}

inline Buffer UntouchedBuffer() {
  Buffer buffer;
  buffer.fill(kUntouched);
  return buffer;
}

inline bool IsUntouched(const Buffer& buffer) {
  for (unsigned char byte : buffer) {
    if (byte != kUntouched) return false;
  }
  return true;
}

inline std::string Text(const Buffer& buffer, int length) {
  const char* bytes = reinterpret_cast<const char*>(buffer.data());
  return std::string(bytes, static_cast<std::size_t>(length));
}

// count bytes of letters cycling from `first`, so that neighbouring pieces
// differ and a misplaced piece shows.
inline std::string Letters(char first, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('A' + (first - 'A' + i) % 26);
  return text;
}

// CRC-16/XMODEM one bit at a time, the oracle for the table-driven code.
inline unsigned BitwiseCrc16(const std::string& bytes) {
  unsigned crc = 0;
  for (unsigned char byte : bytes) {
    crc ^= static_cast<unsigned>(byte) << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
    crc &= 0xFFFFu;
  }
  return crc;
}

// An even-port reversal from its covered part (the code through ETX): '2',
// STX, that part and its check value, high byte first.
inline std::string EvenPortFrame(const std::string& covered) {
  const unsigned crc = BitwiseCrc16(covered);
  return "2" + kStx + covered + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

}  // namespace authlink_test

#endif
