// The socket calls the client needs, in the shape of Winsock 2.2: results of
// 0 / -1 (or a byte count), and error codes reported with Winsock's numbers
// so that the codes in the client's error texts read the same on every
// platform. The Linux implementation maps errno onto those numbers; a Windows
// build calls Winsock itself behind the same functions.
#ifndef AUTHLINK_PLATFORM_NET_H
#define AUTHLINK_PLATFORM_NET_H

#include <cstdint>

namespace authlink {

// Wide enough for a Winsock SOCKET and for a file descriptor.
using NetSocket = std::uintptr_t;
constexpr NetSocket kInvalidSocket = ~static_cast<NetSocket>(0);

// Winsock error numbers that the client looks at or that tests name.
constexpr int kNetErrorInterrupted = 10004;      // WSAEINTR
constexpr int kNetErrorWouldBlock = 10035;       // WSAEWOULDBLOCK
constexpr int kNetErrorAlready = 10037;          // WSAEALREADY
constexpr int kNetErrorConnectionReset = 10054;  // WSAECONNRESET
constexpr int kNetErrorIsConnected = 10056;      // WSAEISCONN
constexpr int kNetErrorTimedOut = 10060;         // WSAETIMEDOUT
constexpr int kNetErrorRefused = 10061;          // WSAECONNREFUSED
constexpr int kNetErrorSystemCall = 10107;       // WSASYSCALLFAILURE: anything unmapped

// How long one blocking connect may take before it fails with
// kNetErrorTimedOut (Winsock's default retransmission limit).
constexpr int kBlockingConnectLimitMs = 21000;

// Starts one use of the socket library (WSAStartup 2.2); each successful
// call is paired with one NetCleanup. Returns false when it cannot start.
bool NetStartup();
void NetCleanup();

// The error code of the last failed call on this thread (WSAGetLastError).
int NetLastError();

// An IPv4 stream socket (blocking), or kInvalidSocket. On Linux a send on it
// that finds no buffer space gives up after three quarters of
// kBlockingConnectLimitMs (the option that bounds its connect); the client's
// few KB a connection never wait for space.
NetSocket NetOpenStreamSocket();

// FIONBIO: true makes connect/send/recv return at once. Returns 0 or -1.
int NetSetNonBlocking(NetSocket socket, bool non_blocking);

// SO_RCVTIMEO in milliseconds (0: no limit). Returns 0 or -1.
int NetSetReceiveTimeout(NetSocket socket, int milliseconds);
// Whether a blocking receive that ran out its limit may be made again on the
// same socket. Not with Winsock, which leaves the connection in an
// indeterminate state then.
bool NetReceiveResumesAfterTimeout();

// TCP_NODELAY: small writes go out at once instead of waiting for the
// peer's acknowledgement of earlier ones. Returns 0 or -1.
int NetSetNoDelay(NetSocket socket);

// Connects to address (network byte order, as inet_addr gives it) and port
// (host order). A blocking socket waits at most kBlockingConnectLimitMs; a
// non-blocking one reports kNetErrorWouldBlock while the connect is under
// way, kNetErrorAlready on a repeated call, kNetErrorIsConnected once done.
// Returns 0 or -1.
int NetConnect(NetSocket socket, std::uint32_t address, std::uint16_t port);

// One send / recv call; never raises a signal in the process. On a blocking
// socket a receive time-out reports kNetErrorTimedOut. Returns the byte
// count (0 from NetReceive: the peer closed) or -1.
int NetSend(NetSocket socket, const void* bytes, int length);
int NetReceive(NetSocket socket, void* buffer, int length);

// closesocket. Returns 0 or -1.
int NetCloseSocket(NetSocket socket);

// Strict dotted-decimal IPv4 text (four numbers 0..255, at most 15
// characters) into network byte order. Returns false for anything else.
bool NetParseIPv4(const char* text, std::uint32_t* address);

// The Winsock number for a POSIX errno value; kNetErrorSystemCall when the
// value has no counterpart. Exposed for tests of the table.
int WinsockErrorFromErrno(int error);

}  // namespace authlink

#endif
