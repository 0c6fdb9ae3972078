#include "tests/support/raw_peer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "authlink.h"

namespace authlink_test {
namespace {

// The session key a key frame carries, with the test key pair.
bool DecryptKey(const std::string& ciphertext, std::string* key) {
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

}  // namespace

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

bool Peer::Read(std::size_t n, std::string* out, int timeout_ms) {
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

bool Peer::Handshake(std::string* key) {
  std::string frame;
  if (!Read(135, &frame) || frame.compare(0, 7, "0001292") != 0) return false;
  if (!DecryptKey(frame.substr(7), key)) return false;
  std::string digits, body, request;
  if (!Read(6, &digits)) return false;
  return Read(static_cast<std::size_t>(std::atoi(digits.c_str())), &body) &&
         authlink_sim::SeedCbc(false, *key, body, true, &request);
}

bool Peer::Send(const std::string& bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool Peer::AckThen(const std::string& bytes) {
  std::string ack;
  return Read(1, &ack) && ack == "\x06" && Send(bytes);
}

void Peer::Reset() {
  linger hard{1, 0};
  setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

bool Peer::WaitForHangUp(int timeout_ms) {
  pollfd p{fd_, POLLRDHUP, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Peer::WaitForClose(int timeout_ms) {
  Clock::time_point start = Clock::now();
  while (SecondsSince(start) * 1000 < timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      char buffer[256];
      if (recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
    }
  }
}

RawServer::RawServer(std::function<void(Peer&)> script, bool accept) {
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

RawServer::~RawServer() {
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
}

int HostileServerTest::RequestRaw(std::function<void(Peer&)> script, int timeout,
                                double* seconds, bool accept) {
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

double HostileServerTest::PlainCallSeconds() {
  authlink_sim::Script plain;
  plain.reply = [](const std::string&) { return std::string(40, 'R'); };
  Script(plain);
  const std::size_t records = server_->Records().size();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Request(kNoReversalKind, kMessage), 48) << "the plain call to measure by";
  const double seconds = SecondsSince(start);
  EXPECT_TRUE(server_->WaitForRecords(records + 1, 60000));
  return seconds;
}

}  // namespace authlink_test
