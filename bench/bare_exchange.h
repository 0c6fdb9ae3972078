// The bare counterpart of a transaction, for the approval benchmarks' ratios:
// the same connects, sends and receives over loopback, with the same byte
// counts, without any cryptography. The peer runs on a thread of its own,
// pinned to the peer's CPU.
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
#include <cstdint>
#include <string>
#include <thread>

#include "bench/bench_pinning.h"
#include "tests/support/loopback_listener.h"

namespace bare_exchange {

// The frames' sizes on the wire: key frame, request frame, reply frame.
struct Sizes {
  int key;
  int request;
  int reply;
};

// Reads and drops count bytes; false when the connection ends first.
inline bool ReadCount(int fd, int count) {
  char buffer[4096];
  while (count > 0) {
    const ssize_t got = recv(fd, buffer, static_cast<std::size_t>(count < 4096 ? count : 4096), 0);
    if (got <= 0) return false;
    count -= static_cast<int>(got);
  }
  return true;
}

// The server's side: takes the key and request frames, sends the reply,
// answers the ACK with EOT. delay_acks keeps the kernel from acknowledging
// at once, as a busy server's stack does.
class BarePeer {
 public:
  BarePeer(Sizes sizes, bool delay_acks) {
    listen_fd_ = authlink_test::OpenLoopbackListener(16, &port_);
    thread_ = std::thread([this, sizes, delay_acks] { Serve(sizes, delay_acks); });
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
  void Serve(Sizes sizes, bool delay_acks) {
    bench_pinning::PinThisThread(bench_pinning::kPeer);
    const std::string reply(static_cast<std::size_t>(sizes.reply), 'r');
    int one = 1, zero = 0;
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept(listen_fd_, nullptr, nullptr);
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
      if (ReadCount(fd, sizes.key)) {
        if (delay_acks) setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero);
        if (ReadCount(fd, sizes.request)) {
          send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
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
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  if (nodelay) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string key(static_cast<std::size_t>(sizes.key), 'k');
  const std::string request(static_cast<std::size_t>(sizes.request), 'q');
  const char ack = 0x06;
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  send(fd, key.data(), key.size(), MSG_NOSIGNAL) == sizes.key &&
                  send(fd, request.data(), request.size(), MSG_NOSIGNAL) == sizes.request &&
                  ReadCount(fd, 6) && ReadCount(fd, sizes.reply - 6) &&
                  send(fd, &ack, 1, MSG_NOSIGNAL) == 1 && ReadCount(fd, 1);
  close(fd);
  return ok;
}

}  // namespace bare_exchange

#endif
