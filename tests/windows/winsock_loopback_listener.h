// A 127.0.0.1 port for the Windows tests, made with Winsock directly and with
// its own use of the library: listening, it completes connections that
// nothing accepts until Accept; not listening, it refuses them.
#ifndef TESTS_WINDOWS_WINSOCK_LOOPBACK_LISTENER_H
#define TESTS_WINDOWS_WINSOCK_LOOPBACK_LISTENER_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>

#include <cstdint>

class LoopbackListener {
 public:
  explicit LoopbackListener(bool listening = true) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    handle_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(handle_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    int size = sizeof at;
    getsockname(handle_, reinterpret_cast<sockaddr*>(&at), &size);
    port_ = ntohs(at.sin_port);
    if (listening) listen(handle_, 4);
  }
  ~LoopbackListener() {
    closesocket(handle_);
    WSACleanup();
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  void Listen() { listen(handle_, 4); }
  SOCKET Accept() { return accept(handle_, nullptr, nullptr); }

 private:
  SOCKET handle_;
  std::uint16_t port_ = 0;
};

#endif
