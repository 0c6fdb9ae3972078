// Linux sockets behind the Winsock-shaped interface.
#include "authlink/platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "shared/thread_state.h"

namespace authlink {
namespace {

MIDDLEWARE_THREAD_STATE int g_last_error = 0;

int Fail(int error) {
  g_last_error = WinsockErrorFromErrno(error);
  return -1;
}

int Descriptor(NetSocket socket) { return static_cast<int>(socket); }

bool IsNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_NONBLOCK) != 0;
}

std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A blocking connect sleeps in the kernel for at most SO_SNDTIMEO, and a
// poll waits out the rest of kBlockingConnectLimitMs. The kernel's timer for
// that option may fire up to an eighth late (a coarse timer wheel), so it
// covers three quarters of the limit; the poll's timer is exact.
constexpr int kConnectSleepMs = kBlockingConnectLimitMs / 4 * 3;

int SetSendLimit(int fd, int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// The rest of a blocking connect's time, once its call has come back under
// way (sleep over, or a signal). Returns 0 or the errno value.
int AwaitConnect(int fd, std::int64_t deadline) {
  for (;;) {
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) return ETIMEDOUT;
    pollfd watch{fd, POLLOUT, 0};
    int ready = poll(&watch, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    // A reset after the handshake: Winsock's connect has succeeded there,
    // and the next send or receive reports the reset.
    return error == ECONNRESET ? 0 : error;
  }
}

}  // namespace

bool NetStartup() { return true; }
void NetCleanup() {}
int NetLastError() { return g_last_error; }

// The send limit bounds a blocking connect like Winsock's instead of Linux's
// two minutes, at no cost to a connect that succeeds.
NetSocket NetOpenStreamSocket() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Fail(errno);
    return kInvalidSocket;
  }
  if (SetSendLimit(fd, kConnectSleepMs) != 0) {
    Fail(errno);
    close(fd);
    return kInvalidSocket;
  }
  return static_cast<NetSocket>(fd);
}

int NetSetNoDelay(NetSocket socket) {
  int one = 1;
  return setsockopt(Descriptor(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0
             ? 0
             : Fail(errno);
}

// FIONBIO here too: one call, and no other status flag touched.
int NetSetNonBlocking(NetSocket socket, bool non_blocking) {
  int value = non_blocking ? 1 : 0;
  return ioctl(Descriptor(socket), FIONBIO, &value) == 0 ? 0 : Fail(errno);
}

int NetSetReceiveTimeout(NetSocket socket, int milliseconds) {
  if (milliseconds < 0) milliseconds = 0;
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  return setsockopt(Descriptor(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0
             ? 0
             : Fail(errno);
}

// A time-out leaves the socket as it was: the next recv waits afresh.
bool NetReceiveResumesAfterTimeout() { return true; }

int NetConnect(NetSocket socket, std::uint32_t address, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  const int fd = Descriptor(socket);
  const std::int64_t deadline = NowMs() + kBlockingConnectLimitMs;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
  int error = errno;
  // Under way on a blocking socket: its sleep has ended before the limit.
  if ((error == EINPROGRESS || error == EALREADY || error == EINTR || error == ECONNRESET) &&
      !IsNonBlocking(fd)) {
    error = error == ECONNRESET ? 0 : AwaitConnect(fd, deadline);
  }
  return error == 0 ? 0 : Fail(error);
}

int NetSend(NetSocket socket, const void* bytes, int length) {
  if (length < 0) return Fail(EINVAL);
  for (;;) {
    ssize_t sent = send(Descriptor(socket), bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (errno == EINTR) continue;
    if (errno == EAGAIN && !IsNonBlocking(Descriptor(socket))) return Fail(ETIMEDOUT);
    return Fail(errno);
  }
}

int NetReceive(NetSocket socket, void* buffer, int length) {
  if (length < 0) return Fail(EINVAL);
  for (;;) {
    ssize_t got = recv(Descriptor(socket), buffer, static_cast<std::size_t>(length), 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    // SO_RCVTIMEO running out: Winsock calls that a time-out.
    if (errno == EAGAIN && !IsNonBlocking(Descriptor(socket))) return Fail(ETIMEDOUT);
    return Fail(errno);
  }
}

int NetCloseSocket(NetSocket socket) {
  return close(Descriptor(socket)) == 0 ? 0 : Fail(errno);
}

int WinsockErrorFromErrno(int error) {
  struct Pair {
    int posix;
    int winsock;
  };
  static const Pair kTable[] = {
      {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
      {EFAULT, 10014},       {EINVAL, 10022},          {EMFILE, 10024},
      {ENFILE, 10024},       {EWOULDBLOCK, 10035},     {EINPROGRESS, 10035},
      {EALREADY, 10037},     {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
      {EMSGSIZE, 10040},     {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
      {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
      {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},       {ENETUNREACH, 10051},
      {ENETRESET, 10052},    {ECONNABORTED, 10053},    {ECONNRESET, 10054},
      {EPIPE, 10054},        {ENOBUFS, 10055},         {ENOMEM, 10055},
      {EISCONN, 10056},      {ENOTCONN, 10057},        {ESHUTDOWN, 10058},
      {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},
      {ELOOP, 10062},        {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
      {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},       {EUSERS, 10068},
      {EDQUOT, 10069},       {ESTALE, 10070},          {EREMOTE, 10071},
  };
  for (const Pair& pair : kTable) {
    if (pair.posix == error) return pair.winsock;
  }
  return kNetErrorSystemCall;
}

}  // namespace authlink
