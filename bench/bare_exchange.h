// The bare counterpart of a transaction, for the approval benchmarks' ratios:
// the same connects, sends and receives over loopback, with the same byte
// counts, without any cryptography. The peer runs on a thread of its own,
// pinned to the peer's CPU; the client's steps serve the bare clients of
// bench_approval too.
#ifndef BENCH_BARE_EXCHANGE_H
#define BENCH_BARE_EXCHANGE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/bench_clock.h"
#include "bench/bench_pinning.h"
#include "tests/support/loopback_listener.h"

namespace bare_exchange {

// The frames' sizes on the wire: key frame, request frame, reply frame.
struct Sizes {
  int key;
  int request;
  int reply;
};

// Reads exactly count bytes into buffer; false when the connection ends first.
inline bool ReadInto(int fd, char* buffer, int count) {
  while (count > 0) {
    const ssize_t got = recv(fd, buffer, static_cast<std::size_t>(count), 0);
    if (got <= 0) return false;
    buffer += got;
    count -= static_cast<int>(got);
  }
  return true;
}

// Reads and drops count bytes; false when the connection ends first.
inline bool ReadCount(int fd, int count) {
  char buffer[4096];
  for (; count > 0; count -= 4096) {
    if (!ReadInto(fd, buffer, count < 4096 ? count : 4096)) return false;
  }
  return true;
}

inline bool SendWhole(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A client socket connected to 127.0.0.1:port as the transaction opens it
// (TCP_NODELAY when nodelay, a 5 s receive limit); -1 when the connect fails.
inline int ConnectLoopback(std::uint16_t port, bool nodelay) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  if (nodelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// The server's side: takes the key and request frames by their sizes, waits
// reply_delay_us (spinning, as a server computing would), sends a reply
// frame of its size (length digits, then the body), answers the ACK with
// EOT. delay_acks keeps the kernel from acknowledging at once, as a busy
// server's stack does.
class BarePeer {
 public:
  BarePeer(Sizes sizes, bool delay_acks, int reply_delay_us = 0) {
    listen_fd_ = authlink_test::OpenLoopbackListener(16, &port_);
    thread_ = std::thread([this, sizes, delay_acks, reply_delay_us] {
      Serve(sizes, delay_acks, reply_delay_us);
    });
  }
  ~BarePeer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  BarePeer(const BarePeer&) = delete;
  BarePeer& operator=(const BarePeer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void Serve(Sizes sizes, bool delay_acks, int reply_delay_us) {
    bench_pinning::PinThisThread(bench_pinning::kPeer);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", sizes.reply - 6);
    const std::string reply = digits + std::string(static_cast<std::size_t>(sizes.reply - 6), 'r');
    const int one = 1, zero = 0;
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_fd_, nullptr, nullptr);
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
      if (ReadCount(fd, sizes.key)) {
        if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
        if (ReadCount(fd, sizes.request)) {
          const double until = bench_clock::WallSeconds() + reply_delay_us / 1e6;
          while (reply_delay_us > 0 && bench_clock::WallSeconds() < until) {
          }
          SendWhole(fd, reply);
          if (ReadCount(fd, 1)) send(fd, "\x04", 1, MSG_NOSIGNAL);
        }
      }
      char rest[16];
      while (recv(fd, rest, sizeof rest, 0) > 0) {
      }
      close(fd);
    }
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The client's side, as the transaction does it: connect, key frame,
// request frame, the reply's length digits and body, ACK, EOT, close, with a
// 5 s receive limit. false when any step fails.
inline bool BareExchange(std::uint16_t port, Sizes sizes, bool nodelay) {
  const int fd = ConnectLoopback(port, nodelay);
  const std::string key(static_cast<std::size_t>(sizes.key), 'k');
  const std::string request(static_cast<std::size_t>(sizes.request), 'q');
  const char ack = 0x06;
  const bool ok = fd >= 0 && SendWhole(fd, key) && SendWhole(fd, request) && ReadCount(fd, 6) &&
                  ReadCount(fd, sizes.reply - 6) && send(fd, &ack, 1, MSG_NOSIGNAL) == 1 &&
                  ReadCount(fd, 1);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace bare_exchange

#endif
