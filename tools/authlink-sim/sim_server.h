// Reference approval server: speaks the approval protocol on 127.0.0.1 with
// OpenSSL's RSA (PKCS #1 v1.5) and SEED-CBC, records every connection in
// order, and plays the faults that a script chooses for each connection.
// Used by the tests, the benchmark and the authlink-sim tool.
#ifndef TOOLS_AUTHLINK_SIM_SIM_SERVER_H
#define TOOLS_AUTHLINK_SIM_SIM_SERVER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_openssl.h"

namespace authlink_sim {

// How the reply goes out (or not).
enum class ReplyFault {
  kNone,
  kBadPadding,          // whole blocks, last block without valid PKCS #7 padding
  kNotBlockMultiple,    // a valid body plus a few stray bytes
  kLengthField,         // Script::length_field replaces the six digits, no body
  kCloseAfterKeyFrame,  // close once the key frame is read
  kCloseAtAccept,       // reset the connection before reading anything
  kNeverAnswer,         // read the request, then stay silent (Script::hold_ms)
  kResetAfterRequest,   // reset the connection once the request is read, no reply
  kResetAfterReply,     // reset the connection right after the reply, before the ACK
};

// What follows the ACK.
enum class EotMode {
  kSend,           // EOT
  kSendWithExtra,  // EOT and more bytes in the same send
  kOtherByte,      // Script::other_byte instead of EOT
  kDelayed,        // EOT after Script::eot_delay_ms
  kClose,          // close without EOT
  kSilent,         // nothing (Script::hold_ms)
};

struct Script {
  // Reply plaintext for the unsealed request ("2" and the message); unset:
  // CannedReply.
  std::function<std::string(const std::string& request)> reply;
  ReplyFault fault = ReplyFault::kNone;
  std::string length_field;
  bool one_byte_per_send = false;  // reply frame written one byte per send
  EotMode eot = EotMode::kSend;
  unsigned char other_byte = 0x15;
  int eot_delay_ms = 0;
  // How long kNeverAnswer and kSilent hold the connection; 0: until the
  // client closes it.
  int hold_ms = 0;
  // Decides after the request is read: true resets the connection without a
  // reply, as kResetAfterRequest does.
  std::function<bool(const std::string& request)> reset_after;
};

// What one connection brought, in the order of acceptance.
struct Record {
  int index = 0;
  std::string key_frame;  // the key frame as received, length field included
  std::string key_text;   // the decrypted session key
  bool key_ok = false;
  std::string request_frame;  // the request frame as received
  std::string request;        // its unsealed plaintext
  bool request_ok = false;
  std::string reply;  // reply plaintext sent (before any fault)
  bool reply_sent = false;
  bool ack_seen = false;  // a byte came after the reply
  unsigned char ack_byte = 0;
  bool eot_sent = false;
  std::string problem;  // why the exchange stopped early, if it did
  bool reversal = false;  // the request is a cancellation (IsReversalRequest)
  int reversals = 0;      // cancellations received so far, this one included
};

// Whether an unsealed request ("2" and the message) cancels a transaction,
// by the cancel codes of the three message families: kind 1 at bytes 2..3
// (SC SK DC bc bk A3 B3 C3 D3 E3, odd-port form CC DC b2 b6 lc lk MC pc yc
// hc bs), kind 2 "NC" at 6..7 behind four length digits, kind 3 message type
// "0400" at 11..14.
bool IsReversalRequest(const std::string& request);

// "2" and message in, message out: the terminal's own message comes back as
// the approval.
std::string CannedReply(const std::string& request);

class Server {
 public:
  using ScriptChooser = std::function<Script(int index)>;
  using Logger = std::function<void(const Record&)>;

  // private_key_pem: a PEM RSA private key (PKCS #1 or PKCS #8).
  explicit Server(const std::string& private_key_pem);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool key_loaded() const { return key_ != nullptr; }
  void SetScript(ScriptChooser chooser);
  void SetLogger(Logger logger);
  // Runs first on the serving thread (a benchmark pins it to a CPU there).
  void SetThreadStart(std::function<void()> start) { thread_start_ = std::move(start); }

  // Binds 127.0.0.1:port (0: any free port) without listening yet, so that
  // connects are refused until Listen.
  bool Bind(std::uint16_t port, std::string* error);
  bool Listen(std::string* error);
  bool Start(std::uint16_t port, std::string* error) { return Bind(port, error) && Listen(error); }
  std::uint16_t port() const { return port_; }
  void Stop();

  // Stops listening once count connections in all have been accepted, so
  // that the next ones are refused, until Reopen. 0: never.
  void RefuseAfter(int count);
  // Listens again on the same port; false when it cannot (or times out).
  bool Reopen();

  std::vector<Record> Records() const;
  // Waits until count connections have been handled completely.
  bool WaitForRecords(std::size_t count, int timeout_ms) const;

 private:
  void AcceptLoop();
  void Handle(int fd, int index);

  void CloseListener();

  void* key_ = nullptr;  // EVP_PKEY
  std::atomic<int> listen_fd_{-1};
  std::atomic<int> refuse_after_{0};
  std::atomic<bool> reopen_{false};
  int accepted_ = 0;     // the accept thread's own count
  int reversals_ = 0;    // under mutex_
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
  ScriptChooser chooser_;
  Logger logger_;
  std::function<void()> thread_start_;
};

}  // namespace authlink_sim

#endif
