/*
 * Moves length-prefixed frames over a socket whose peer may be slow, silent or gone. ReadFrame
 * reads through ReadExact, which calls WaitReadable before each recv, so a read ends on a time-out
 * or soon after stopping is set. FrameOf builds the same frame for sending and WriteAll sends it,
 * without looking at stopping.
 */
#include "sim_wire.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace authlink_sim {

bool WaitReadable(int fd, int timeout_ms, const std::atomic<bool>& stopping) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!stopping) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // Slices of at most 50 ms bring the loop back to stopping soon, even with 10000 ms left. The
    // deadline is fixed, so interrupted polls do not lengthen the wait.
    int ready = poll(&p, 1, static_cast<int>(left < 50 ? left : 50));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

bool ReadExact(int fd, std::string* out, std::size_t count, const std::atomic<bool>& stopping) {
  while (count > 0) {
    // The limit starts afresh for each chunk, so a whole read can last longer than kPeerWaitMs.
    if (!WaitReadable(fd, kPeerWaitMs, stopping)) return false;
    char buffer[4096];
    // Never asks for more than count, so bytes of a following frame stay in the socket.
    ssize_t got = recv(fd, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
    if (got <= 0) return false;
    out->append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes, bool one_byte_per_send) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t size = one_byte_per_send ? 1 : bytes.size() - done;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    ssize_t sent = send(fd, bytes.data() + done, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
    if (one_byte_per_send) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool ReadFrame(int fd, std::string* frame, std::string* body, const std::atomic<bool>& stopping) {
  frame->clear();
  if (!ReadExact(fd, frame, kLengthDigits, stopping)) return false;
  // Must come before stoi, which would accept blanks or a sign and throws when it finds no number.
  for (int i = 0; i < kLengthDigits; ++i) {
    if ((*frame)[i] < '0' || (*frame)[i] > '9') return false;
  }
  int length = std::stoi(frame->substr(0, kLengthDigits));
  // "002049" is refused here, before any of its body is read.
  if (length > kMaxBody) return false;
  if (!ReadExact(fd, frame, static_cast<std::size_t>(length), stopping)) return false;
  *body = frame->substr(kLengthDigits);
  return true;
}

std::string FrameOf(const std::string& body) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06zu", body.size());
  return digits + body;
}

void WaitForClose(int fd, int hold_ms, const std::atomic<bool>& stopping) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int wait_ms = kPeerWaitMs;
    if (hold_ms > 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
      if (spent >= hold_ms) return;
      wait_ms = static_cast<int>(hold_ms - spent);
    }
    if (!WaitReadable(fd, wait_ms, stopping)) {
      // With a hold time the wait covered all that was left of it, so there is nothing more to
      // hold for.
      if (stopping || hold_ms > 0) return;
      continue;  // still there, still silent: go on holding
    }
    char buffer[256];
    // Bytes that arrive are dropped; 0 means the peer has closed.
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace authlink_sim
