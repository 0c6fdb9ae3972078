// The client against hostile servers: every fault mode of the reference
// server and a raw peer of our own for what it cannot play (trickled bytes, a
// reset inside a frame, length fields around the 2048-byte limit, garbage
// after EOT, a listener that never reads). Each case must end with its
// documented result within its time bound, and leave no descriptor open.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "authlink.h"
#include "tests/support/approval_harness.h"

namespace authlink_test {
namespace {

using authlink_sim::EotMode;
using authlink_sim::ReplyFault;
constexpr int kNoReversalKind = 7;  // a failed ACK never brings a second connection

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

std::string Sealed(const std::string& key, const std::string& plaintext) {
  std::string body;
  EXPECT_TRUE(authlink_sim::SeedCbc(true, key, plaintext, true, &body));
  return body;
}

std::string Frame(const std::string& body) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06zu", body.size());
  return digits + body;
}

// ---- a raw peer -------------------------------------------------------------

// One connection of the raw peer, with the steps a script is made of. Every
// read is bounded, so a script always ends.
class Peer {
 public:
  explicit Peer(int fd) : fd_(fd) {}

  bool Read(std::size_t n, std::string* out, int timeout_ms = 5000) {
    out->clear();
    Clock::time_point start = Clock::now();
    while (out->size() < n) {
      int left = timeout_ms - static_cast<int>(SecondsSince(start) * 1000);
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) return false;
      char buffer[4096];
      std::size_t want = n - out->size() < sizeof buffer ? n - out->size() : sizeof buffer;
      ssize_t got = recv(fd_, buffer, want, 0);
      if (got <= 0) return false;
      out->append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Key frame and request frame; the session key text comes back.
  bool Handshake(std::string* key) {
    std::string frame;
    if (!Read(135, &frame) || frame.compare(0, 7, "0001292") != 0) return false;
    if (!DecryptKey(frame.substr(7), key)) return false;
    std::string digits, body, request;
    if (!Read(6, &digits)) return false;
    return Read(static_cast<std::size_t>(std::atoi(digits.c_str())), &body) &&
           authlink_sim::SeedCbc(false, *key, body, true, &request);
  }

  bool Send(const std::string& bytes) {
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // The ACK, then whatever the script sends instead of a plain EOT.
  bool AckThen(const std::string& bytes) {
    std::string ack;
    return Read(1, &ack) && ack == "\x06" && Send(bytes);
  }

  // An RST instead of a FIN.
  void Reset() {
    linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }

  // True once the client has closed its side, within timeout_ms. Reads
  // nothing, so unread bytes stay unread.
  bool WaitForHangUp(int timeout_ms) {
    pollfd p{fd_, POLLRDHUP, 0};
    return poll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // Reads and drops whatever comes until the client has closed.
  void WaitForClose(int timeout_ms) {
    Clock::time_point start = Clock::now();
    while (SecondsSince(start) * 1000 < timeout_ms) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        char buffer[256];
        if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
      }
    }
  }

 private:
  static bool DecryptKey(const std::string& ciphertext, std::string* key) {
    BIO* bio = BIO_new_mem_buf(TestPrivateKeyPem().data(), static_cast<int>(TestPrivateKeyPem().size()));
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (pkey == nullptr) return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    unsigned char out[256];
    std::size_t out_length = sizeof out;
    bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
              EVP_PKEY_decrypt(ctx, out, &out_length,
                               reinterpret_cast<const unsigned char*>(ciphertext.data()),
                               ciphertext.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (ok) key->assign(reinterpret_cast<char*>(out), out_length);
    return ok && key->size() == 16;
  }

  int fd_;
};

// Listens on 127.0.0.1 at a free port and plays one script on the first
// connection it accepts (none: it never accepts).
class RawServer {
 public:
  explicit RawServer(std::function<void(Peer&)> script, bool accept = true) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listen_fd_, 4) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "raw server cannot listen";
      return;
    }
    port_ = ntohs(address.sin_port);
    if (!accept) return;
    thread_ = std::thread([this, script] {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 15000) != 1) return;
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      Peer peer(fd);
      script(peer);
      close(fd);
    });
  }
  ~RawServer() {
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

class HostileServerTest : public ApprovalTest {
 protected:
  // One request to the raw server; the server thread is joined before the
  // descriptors are counted again.
  int RequestRaw(std::function<void(Peer&)> script, int timeout, double* seconds,
                 bool accept = true) {
    const int before = OpenDescriptors();
    int result;
    {
      RawServer raw(std::move(script), accept);
      std::vector<char> message(kMessage.begin(), kMessage.end());
      Clock::time_point start = Clock::now();
      result = RequestApproval("127.0.0.1", raw.port(), kNoReversalKind, message.data(),
                               static_cast<int>(message.size()), reply_, timeout, 0);
      *seconds = SecondsSince(start);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "descriptors left open";
    return result;
  }
};

// ---- the raw peer's cases ---------------------------------------------------

TEST_F(HostileServerTest, PeerTricklingOneBytePerSecondIsBoundedByTheReceiveTimeout) {
  double seconds = 0;
  std::size_t trickled = 0;
  std::size_t frame_size = 0;
  int result = RequestRaw(
      [&](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        const std::string frame = Frame(Sealed(key, std::string(40, 'R')));
        frame_size = frame.size();
        for (char c : frame) {
          if (!peer.Send(std::string(1, c))) return;
          ++trickled;
          if (peer.WaitForHangUp(1000)) return;
        }
        peer.WaitForClose(5000);
      },
      2, &seconds);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  // A limit per recv would have waited for all of them, a second apart.
  EXPECT_LT(trickled, frame_size / 2);
  EXPECT_GE(seconds, 1.9);
}

TEST_F(HostileServerTest, ResetInTheMiddleOfTheReplyFrame) {
  double seconds = 0;
  int result = RequestRaw(
      [](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        peer.Send(Frame(Sealed(key, std::string(40, 'R'))).substr(0, 26));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.Reset();
      },
      5, &seconds);
  EXPECT_EQ(result, 0);
  const std::string text = ReplyText();
  // A reset reaches the client as 10054, or as the end of the stream when
  // the kernel reports the close first.
  EXPECT_TRUE(text == LocalError("Winsock 수신 오류 : 10054") ||
              text == LocalError("Winsock 수신 오류(EOF 수신)"))
      << text;  // not the time-out: the reset ended the read
}

// Length fields around the 2048-byte limit of a received body.
struct LengthCase {
  const char* name;
  const char* field;        // six characters sent as the length field
  std::size_t body_bytes;   // raw bytes after it (when plaintext_bytes < 0)
  int plaintext_bytes;      // >= 0: a sealed body of this plaintext instead
  int result;
  const char* reply_utf8;   // text behind "LX" on failure
};

// Test listings show the case by its name.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthFieldTest : public HostileServerTest,
                        public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthFieldTest, EndsWithItsDocumentedResult) {
  const LengthCase& c = GetParam();
  const std::string plaintext = RandomBytes(c.plaintext_bytes > 0 ? c.plaintext_bytes : 0, 7);
  double seconds = 0;
  ::testing::internal::CaptureStderr();
  int result = RequestRaw(
      [&](Peer& peer) {
        std::string key;
        if (!peer.Handshake(&key)) return;
        std::string body = c.plaintext_bytes >= 0 ? Sealed(key, plaintext)
                                                  : RandomBytes(c.body_bytes, 11);
        if (!peer.Send(std::string(c.field, 6) + body)) return;
        if (peer.AckThen("\x04")) peer.WaitForClose(2000);
      },
      3, &seconds);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, c.result);
  if (c.result > 0) {
    EXPECT_EQ(std::string(reply_, plaintext.size()), plaintext);
    EXPECT_EQ(std::string(reply_ + plaintext.size(), c.result - plaintext.size()),
              std::string(c.result - plaintext.size(), '\0'));
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(ReplyText(), LocalError(c.reply_utf8));
  }
  // Nothing waits for a body that the length field already refused: such a
  // wait would end in the time-out, not in the texts above.
}

INSTANTIATE_TEST_SUITE_P(
    Fields, LengthFieldTest,
    ::testing::Values(
        // Bodies of 2043 to 2047 bytes are read whole and fail to unseal.
        LengthCase{"Body2043", "002043", 2043, -1, 0, ""},
        LengthCase{"Body2044", "002044", 2044, -1, 0, ""},
        LengthCase{"Body2045", "002045", 2045, -1, 0, ""},
        LengthCase{"Body2046", "002046", 2046, -1, 0, ""},
        LengthCase{"Body2047", "002047", 2047, -1, 0, ""},
        // The largest body there is: 2047 plaintext bytes sealed to 2048.
        LengthCase{"Body2048", "002048", 0, 2047, 2048, ""},
        LengthCase{"Body2049", "002049", 2049, -1, 0, "Winsock 수신 오류 : 10040"},
        // A reply of exactly 2048 bytes seals to 2064: more than a body holds.
        LengthCase{"Reply2048Bytes", "002064", 0, 2048, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Body999999", "999999", 100, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Negative", "-02048", 100, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Zero", "000000", 16, -1, 0, "Winsock 수신 오류 : 10040"},
        LengthCase{"Blank", "      ", 16, -1, 0, "Winsock 수신 오류 : 10040"},
        // Read like atoi: blanks and a sign in front, other characters end it.
        LengthCase{"LeadingBlanks", "   016", 0, 5, 16, ""},
        LengthCase{"PlusSign", "+00032", 0, 20, 32, ""},
        LengthCase{"DigitsThenLetters", "48abcd", 0, 40, 48, ""}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(HostileServerTest, GarbageAfterEotIsIgnored) {
  for (bool same_send : {true, false}) {
    double seconds = 0;
    int result = RequestRaw(
        [same_send](Peer& peer) {
          std::string key;
          if (!peer.Handshake(&key) || !peer.Send(Frame(Sealed(key, std::string(40, 'R'))))) {
            return;
          }
          const std::string garbage = RandomBytes(3000, 5);
          if (same_send) {
            peer.AckThen("\x04" + garbage);
          } else if (peer.AckThen("\x04")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer.Send(garbage);
          }
          peer.WaitForClose(2000);
        },
        3, &seconds);
    EXPECT_EQ(result, 48) << "same send: " << same_send;
    EXPECT_EQ(std::string(reply_, 40), std::string(40, 'R'));
    EXPECT_LT(seconds, 2.9);  // short of the 3 s limit that reading on would sit out
  }
}

TEST_F(HostileServerTest, ListenerThatAcceptsAndNeverReads) {
  double seconds = 0;
  int result = RequestRaw([](Peer& peer) { peer.WaitForHangUp(10000); }, 1, &seconds);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  EXPECT_GT(seconds, 0.8);
  EXPECT_LT(seconds, 9.0);  // the 1 s limit, not the peer's 10 s
}

TEST_F(HostileServerTest, ListenerThatNeverAccepts) {
  double seconds = 0;
  // The kernel completes the connection from the backlog; nobody answers.
  int result = RequestRaw([](Peer&) {}, 1, &seconds, false);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReplyText(), LocalError("Winsock 수신 오류 : 10060"));
  EXPECT_GT(seconds, 0.8);  // the 1 s limit ends it: nothing else would
}

// ---- the reference server's fault modes ---------------------------------------

struct SimCase {
  const char* name;
  ReplyFault fault;
  const char* length_field;
  bool one_byte_per_send;
  EotMode eot;
  int eot_delay_ms;
  int timeout;           // ReceiveTimeout
  int result;            // 48: completed
  const char* reply_utf8;  // text behind "LX" on failure; null: any receive failure
  double bound_seconds;    // short of the limit that the case must not sit out
};

// Short of the 3 s EOT wait, the shortest limit a needless wait would sit out.
constexpr double kAtOnce = 2.9;

// Test listings show the case by its name.
void PrintTo(const SimCase& c, std::ostream* os) { *os << c.name; }

class SimFaultTest : public HostileServerTest, public ::testing::WithParamInterface<SimCase> {};

TEST_P(SimFaultTest, EndsWithItsDocumentedResultInTime) {
  const SimCase& c = GetParam();
  authlink_sim::Script script;
  script.reply = [](const std::string&) { return std::string(40, 'R'); };
  script.fault = c.fault;
  script.length_field = c.length_field;
  script.one_byte_per_send = c.one_byte_per_send;
  script.eot = c.eot;
  script.eot_delay_ms = c.eot_delay_ms;
  Script(script);
  const int before = OpenDescriptors();
  ::testing::internal::CaptureStderr();
  Clock::time_point start = Clock::now();
  int result = Request(kNoReversalKind, kMessage, 0, false, c.timeout);
  const double seconds = SecondsSince(start);
  ::testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds, c.bound_seconds);
  const std::string text = ReplyText();
  if (c.fault == ReplyFault::kCloseAtAccept && result == -1) {
    EXPECT_EQ(text, "send error!!");  // the reset came before the request went out
  } else {
    EXPECT_EQ(result, c.result);
    if (c.result == 0 && c.reply_utf8 != nullptr) {
      EXPECT_EQ(text, LocalError(c.reply_utf8));
    } else if (c.result == 0) {
      EXPECT_TRUE(text == LocalError("Winsock 수신 오류 : 10054") ||
                  text == LocalError("Winsock 수신 오류(EOF 수신)") ||
                  text == LocalError("Winsock 전송 오류 : 10054") ||
                  text == LocalError("Winsock 전송 오류 : 10053"))
          << text;
    }
  }
  ASSERT_TRUE(server_->WaitForRecords(1, 10000));
  EXPECT_EQ(OpenDescriptors(), before) << "descriptors left open";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SimFaultTest,
    ::testing::Values(
        SimCase{"Plain", ReplyFault::kNone, "", false, EotMode::kSend, 0, 5, 48, "", kAtOnce},
        SimCase{"OneBytePerSend", ReplyFault::kNone, "", true, EotMode::kSend, 0, 5, 48, "",
                kAtOnce},
        SimCase{"BadPadding", ReplyFault::kBadPadding, "", false, EotMode::kSend, 0, 5, 0, "",
                kAtOnce},
        SimCase{"NotBlockMultiple", ReplyFault::kNotBlockMultiple, "", false, EotMode::kSend, 0,
                5, 0, "", kAtOnce},
        SimCase{"LengthField", ReplyFault::kLengthField, "999999", false, EotMode::kSend, 0, 5, 0,
                "Winsock 수신 오류 : 10040", kAtOnce},
        SimCase{"CloseAfterKeyFrame", ReplyFault::kCloseAfterKeyFrame, "", false, EotMode::kSend,
                0, 5, 0, nullptr, kAtOnce},
        SimCase{"CloseAtAccept", ReplyFault::kCloseAtAccept, "", false, EotMode::kSend, 0, 5, 0,
                nullptr, kAtOnce},
        SimCase{"NeverAnswer", ReplyFault::kNeverAnswer, "", false, EotMode::kSend, 0, 2, 0,
                "Winsock 수신 오류 : 10060", 4.9},
        SimCase{"EotWithExtra", ReplyFault::kNone, "", false, EotMode::kSendWithExtra, 0, 5, 48,
                "", kAtOnce},
        SimCase{"OtherByte", ReplyFault::kNone, "", false, EotMode::kOtherByte, 0, 5, 0, "",
                kAtOnce},
        SimCase{"EotDelayedPastItsLimit", ReplyFault::kNone, "", false, EotMode::kDelayed, 3500,
                5, 0, "Winsock 수신 오류 : 10060", 4.9},
        SimCase{"EotDelayedWithinItsLimit", ReplyFault::kNone, "", false, EotMode::kDelayed, 1000,
                5, 48, "", kAtOnce},
        SimCase{"CloseInsteadOfEot", ReplyFault::kNone, "", false, EotMode::kClose, 0, 5, 0, "",
                kAtOnce},
        SimCase{"SilentInsteadOfEot", ReplyFault::kNone, "", false, EotMode::kSilent, 0, 30, 0,
                "Winsock 수신 오류 : 10060", 29.0}),
    [](const ::testing::TestParamInfo<SimCase>& info) { return info.param.name; });

}  // namespace
}  // namespace authlink_test
