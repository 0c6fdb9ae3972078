#include "sim_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim_wire.h"

namespace authlink_sim {
namespace {

constexpr int kReopenWaitMs = 5000;

bool CodeAt(const std::string& request, std::size_t at, const char* code) {
  return request.size() >= at + std::strlen(code) &&
         request.compare(at, std::strlen(code), code) == 0;
}

bool DigitsAt(const std::string& request, std::size_t at, std::size_t count) {
  if (request.size() < at + count) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (request[i] < '0' || request[i] > '9') return false;
  }
  return true;
}

// Makes a listening socket on 127.0.0.1:port; -1 with *error set.
int OpenListener(std::uint16_t port, std::uint16_t* bound, std::string* error) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (error) *error = std::string("cannot bind 127.0.0.1: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *bound = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::string CannedReply(const std::string& request) {
  return request.empty() ? std::string() : request.substr(1);
}

bool IsReversalRequest(const std::string& request) {
  static const char* const kKind1CancelCodes[] = {
      "SC", "SK", "DC", "bc", "bk", "A3", "B3", "C3", "D3", "E3", "CC",
      "b2", "b6", "lc", "lk", "MC", "pc", "yc", "hc", "bs"};
  for (const char* code : kKind1CancelCodes) {
    if (CodeAt(request, 2, code)) return true;
  }
  return (DigitsAt(request, 1, 4) && CodeAt(request, 6, "NC")) || CodeAt(request, 11, "0400");
}

Server::Server(const std::string& private_key_pem) : key_(ReadPrivateKey(private_key_pem)) {}

Server::~Server() {
  Stop();
  FreePrivateKey(key_);
}

void Server::SetScript(ScriptChooser chooser) {
  std::lock_guard<std::mutex> lock(mutex_);
  chooser_ = std::move(chooser);
}

void Server::SetLogger(Logger logger) {
  std::lock_guard<std::mutex> lock(mutex_);
  logger_ = std::move(logger);
}

bool Server::Bind(std::uint16_t port, std::string* error) {
  listen_fd_ = OpenListener(port, &port_, error);
  return listen_fd_ >= 0;
}

bool Server::Listen(std::string* error) {
  if (key_ == nullptr) {
    if (error) *error = "no usable RSA private key";
    return false;
  }
  if (listen(listen_fd_, 16) != 0) {
    if (error) *error = std::string("cannot listen: ") + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  CloseListener();
}

void Server::CloseListener() {
  const int fd = listen_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

void Server::RefuseAfter(int count) { refuse_after_ = count; }

bool Server::Reopen() {
  refuse_after_ = 0;
  reopen_ = true;
  // The accept thread listens again; wait until it has.
  for (int waited = 0; waited < kReopenWaitMs && reopen_; waited += 5) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !reopen_ && listen_fd_ >= 0;
}

std::vector<Record> Server::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

bool Server::WaitForRecords(std::size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return records_.size() >= count; });
}

void Server::AcceptLoop() {
  if (thread_start_) thread_start_();
  while (!stopping_) {
    if (listen_fd_ < 0) {
      if (reopen_) {
        std::uint16_t port = port_;
        const int fd = OpenListener(port_, &port, nullptr);
        if (fd >= 0 && listen(fd, 16) == 0) {
          listen_fd_ = fd;
        } else if (fd >= 0) {
          close(fd);
        }
        reopen_ = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int index = accepted_++;
    // Closed before this connection is served, so the next one is refused.
    if (refuse_after_ > 0 && accepted_ >= refuse_after_) CloseListener();
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Handle(fd, index);
  }
}

void Server::Handle(int fd, int index) {
  Script script;
  Logger logger;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (chooser_) script = chooser_(index);
    logger = logger_;
  }
  Record record;
  record.index = index;
  bool reset = false;
  [&] {
    if (script.fault == ReplyFault::kCloseAtAccept) {
      reset = true;
      record.problem = "reset at accept (scripted)";
      return;
    }
    std::string body;
    if (!ReadFrame(fd, &record.key_frame, &body, stopping_)) {
      record.problem = "no key frame";
      return;
    }
    if (body.empty() || body[0] != '2' ||
        !DecryptKey(key_, body.substr(1), &record.key_text)) {
      record.problem = "key frame does not decrypt";
      return;
    }
    record.key_ok = true;
    if (script.fault == ReplyFault::kCloseAfterKeyFrame) {
      record.problem = "closed after the key frame (scripted)";
      return;
    }
    if (!ReadFrame(fd, &record.request_frame, &body, stopping_)) {
      record.problem = "no request frame";
      return;
    }
    if (!SeedCbc(false, record.key_text, body, true, &record.request)) {
      record.problem = "request does not unseal";
      return;
    }
    record.request_ok = true;
    record.reversal = IsReversalRequest(record.request);
    if (script.fault == ReplyFault::kNeverAnswer) {
      record.problem = "no answer (scripted)";
      WaitForClose(fd, script.hold_ms, stopping_);
      return;
    }
    if (script.fault == ReplyFault::kResetAfterRequest ||
        (script.reset_after && script.reset_after(record.request))) {
      reset = true;
      record.problem = "reset after the request (scripted)";
      return;
    }
    record.reply = script.reply ? script.reply(record.request) : CannedReply(record.request);
    std::string sealed;
    std::string frame;
    switch (script.fault) {
      case ReplyFault::kBadPadding: {
        std::string plain = record.reply;
        plain.resize((plain.size() / 16 + 1) * 16, '\0');  // last byte 0: never valid
        SeedCbc(true, record.key_text, plain, false, &sealed);
        frame = FrameOf(sealed);
        break;
      }
      case ReplyFault::kNotBlockMultiple:
        SeedCbc(true, record.key_text, record.reply, true, &sealed);
        frame = FrameOf(sealed + "xyz");
        break;
      case ReplyFault::kLengthField:
        frame = script.length_field;
        break;
      default:
        SeedCbc(true, record.key_text, record.reply, true, &sealed);
        frame = FrameOf(sealed);
        break;
    }
    if (!WriteAll(fd, frame, script.one_byte_per_send)) {
      record.problem = std::string("reply not sent: ") +
                       (errno != 0 ? std::strerror(errno) : "the connection closed");
      return;
    }
    record.reply_sent = true;
    if (script.fault == ReplyFault::kResetAfterReply) {
      reset = true;
      record.problem = "reset after the reply (scripted)";
      return;
    }
    std::string ack;
    if (!ReadExact(fd, &ack, 1, stopping_)) {
      record.problem = "no ACK";
      return;
    }
    record.ack_seen = true;
    record.ack_byte = static_cast<unsigned char>(ack[0]);
    switch (script.eot) {
      case EotMode::kSend:
        record.eot_sent = WriteAll(fd, std::string(1, static_cast<char>(kEot)), false);
        break;
      case EotMode::kSendWithExtra:
        record.eot_sent = WriteAll(fd, std::string("\x04more", 5), false);
        break;
      case EotMode::kOtherByte:
        WriteAll(fd, std::string(1, static_cast<char>(script.other_byte)), false);
        break;
      case EotMode::kDelayed:
        std::this_thread::sleep_for(std::chrono::milliseconds(script.eot_delay_ms));
        record.eot_sent = WriteAll(fd, std::string(1, static_cast<char>(kEot)), false);
        break;
      case EotMode::kClose:
        return;
      case EotMode::kSilent:
        WaitForClose(fd, script.hold_ms, stopping_);
        return;
    }
    if (record.ack_byte != kAck) record.problem = "the byte after the reply was not ACK";
    WaitForClose(fd, kPeerWaitMs, stopping_);
  }();
  if (reset) {
    linger hard{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  close(fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (record.reversal) ++reversals_;
    record.reversals = reversals_;
  }
  if (logger) logger(record);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  }
  changed_.notify_all();
}

}  // namespace authlink_sim
