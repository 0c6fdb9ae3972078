// The reference server's side of the wire: bounded reads, whole writes, the
// six-digit frame, and waiting for the client to leave.
#ifndef TOOLS_AUTHLINK_SIM_SIM_WIRE_H
#define TOOLS_AUTHLINK_SIM_SIM_WIRE_H

#include <atomic>
#include <string>

namespace authlink_sim {

constexpr int kLengthDigits = 6;
constexpr int kMaxBody = 2048;
constexpr int kPeerWaitMs = 10000;  // longest wait for the client's next bytes
constexpr unsigned char kAck = 0x06;
constexpr unsigned char kEot = 0x04;

// Waits for fd to become readable; false on time-out or when stopping.
bool WaitReadable(int fd, int timeout_ms, const std::atomic<bool>& stopping);

// Appends exactly count bytes to *out; false on EOF, error, stopping or a
// wait of over kPeerWaitMs for the next bytes.
bool ReadExact(int fd, std::string* out, std::size_t count, const std::atomic<bool>& stopping);

bool WriteAll(int fd, const std::string& bytes, bool one_byte_per_send);

// Reads one frame: its six digits and body, kept whole in *frame.
bool ReadFrame(int fd, std::string* frame, std::string* body, const std::atomic<bool>& stopping);

// "%06zu" of the body's size, then the body.
std::string FrameOf(const std::string& body);

// Stays until the client closes, stopping, or (hold_ms > 0) hold_ms pass.
void WaitForClose(int fd, int hold_ms, const std::atomic<bool>& stopping);

}  // namespace authlink_sim

#endif
