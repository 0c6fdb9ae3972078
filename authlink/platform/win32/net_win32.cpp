// Winsock 2.2 behind the platform interface. The error codes are Winsock's
// own, straight from WSAGetLastError.
#include "authlink/platform/net.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

namespace authlink {
namespace {

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

SOCKET Handle(NetSocket socket) { return static_cast<SOCKET>(socket); }

int Result(int status) { return status == SOCKET_ERROR ? -1 : 0; }

}  // namespace

bool NetStartup() {
  WSADATA data;
  if (WSAStartup(kWinsockVersion, &data) != 0) return false;
  if (data.wVersion != kWinsockVersion) {
    WSACleanup();
    return false;
  }
  return true;
}

void NetCleanup() { WSACleanup(); }

int NetLastError() { return WSAGetLastError(); }

NetSocket NetOpenStreamSocket() {
  SOCKET socket = ::socket(AF_INET, SOCK_STREAM, 0);
  return socket == INVALID_SOCKET ? kInvalidSocket : static_cast<NetSocket>(socket);
}

int NetSetNonBlocking(NetSocket socket, bool non_blocking) {
  u_long value = non_blocking ? 1 : 0;
  return Result(ioctlsocket(Handle(socket), FIONBIO, &value));
}

int NetSetReceiveTimeout(NetSocket socket, int milliseconds) {
  // Winsock takes the limit as a 4-byte count of milliseconds.
  DWORD limit = milliseconds < 0 ? 0 : static_cast<DWORD>(milliseconds);
  return Result(setsockopt(Handle(socket), SOL_SOCKET, SO_RCVTIMEO,
                           reinterpret_cast<const char*>(&limit), sizeof limit));
}

bool NetReceiveResumesAfterTimeout() { return false; }

int NetSetNoDelay(NetSocket socket) {
  BOOL on = TRUE;
  return Result(setsockopt(Handle(socket), IPPROTO_TCP, TCP_NODELAY,
                           reinterpret_cast<const char*>(&on), sizeof on));
}

// A blocking connect is bounded by Winsock's own retransmission limit.
int NetConnect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return Result(connect(Handle(socket), reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

int NetSend(NetSocket socket, const void* bytes, int length) {
  if (length < 0) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  int sent = send(Handle(socket), static_cast<const char*>(bytes), length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int NetReceive(NetSocket socket, void* buffer, int length) {
  if (length < 0) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  int got = recv(Handle(socket), static_cast<char*>(buffer), length, 0);
  return got == SOCKET_ERROR ? -1 : got;
}

int NetCloseSocket(NetSocket socket) { return Result(closesocket(Handle(socket))); }

}  // namespace authlink
