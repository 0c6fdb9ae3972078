// The key exchange's own operations, as the exchange runs them: the digits
// and the generator seeded with them, the chunked RSA under the prepared
// server key (OpenSSL's private key recovers it), and the key frame sent
// over a real connection, or failing on a reset one.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "authlink/client/session_key.h"
#include "authlink/client/transport.h"
#include "tests/support/approval_harness.h"

namespace authlink {
namespace {

std::string OpenSslDecrypt(const std::string& ciphertext) {
  const std::string& pem = authlink_test::TestPrivateKeyPem();
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  EVP_PKEY_decrypt_init(context);
  EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
  unsigned char out[256];
  std::size_t length = sizeof out;
  int ok = EVP_PKEY_decrypt(context, out, &length,
                            reinterpret_cast<const unsigned char*>(ciphertext.data()),
                            ciphertext.size());
  EVP_PKEY_CTX_free(context);
  EVP_PKEY_free(key);
  return ok == 1 ? std::string(reinterpret_cast<char*>(out), length) : "<decrypt failed>";
}

RsaPublicKey TestKey() {
  std::string pem = authlink_sim::PublicKeyPemOf(authlink_test::TestPrivateKeyPem(), true);
  RsaPublicKey key{};
  const char* problem = nullptr;
  EXPECT_TRUE(ParseRsaPublicKeyPem(pem.data(), pem.size(), &key, &problem)) << problem;
  return key;
}

// The server key as the key cache gives it.
ServerKey PreparedTestKey() {
  const RsaPublicKey key = TestKey();
  ServerKey server_key;
  RsaPrepareKey(&server_key.prepared, &key);
  return server_key;
}

// A connection to a listener of our own: the client's socket and the
// accepted peer.
struct Connection {
  NetSocket client = kInvalidSocket;
  int peer = -1;
};

Connection Connect() {
  std::uint16_t port = 0;
  const int listener = authlink_test::OpenLoopbackListener(1, &port);
  EXPECT_GE(listener, 0);
  Connection connection;
  const StepResult connected =
      ConnectToServer("127.0.0.1", port, 5, 0, &connection.client, nullptr);
  EXPECT_FALSE(Failed(connected)) << connected.code;
  connection.peer = accept(listener, nullptr, nullptr);
  close(listener);
  return connection;
}

// What the peer received until the client closed.
std::string ReceiveAll(int peer) {
  std::string bytes;
  char chunk[512];
  for (ssize_t got; (got = recv(peer, chunk, sizeof chunk, 0)) > 0;) bytes.append(chunk, got);
  return bytes;
}

TEST(MakeSessionKeyText, SixteenEvenlyDrawnDigitsAndASeededGenerator) {
  int counts[10] = {0};
  constexpr int kKeys = 2000;
  for (int k = 0; k < kKeys; ++k) {
    SessionKey key;
    std::memset(&key, 0x55, sizeof key);
    RandomState padding;
    ASSERT_EQ(MakeSessionKeyText(&key, &padding), 1);
    for (int i = 0; i < kSessionKeyDigits; ++i) {
      ASSERT_TRUE(key.text[i] >= '0' && key.text[i] <= '9');
      ++counts[key.text[i] - '0'];
    }
    for (int i = kSessionKeyDigits; i < kSessionKeySize; ++i) ASSERT_EQ(key.text[i], '\0');
    unsigned char byte = 0;
    ASSERT_EQ(RandomGenerate(&byte, 1, &padding), RANDOM_OK);  // fully seeded
    RandomFinal(&padding);
  }
  // 3200 draws per digit expected; a 4-sigma band catches a skewed mapping.
  for (int count : counts) EXPECT_NEAR(count, kKeys * kSessionKeyDigits / 10, 230);
}

class EncryptUnderServerKeyTest : public ::testing::Test {
 protected:
  // The input under the prepared key, with a generator seeded as the
  // exchange seeds it.
  int Encrypt(const std::string& input, unsigned char* output, int capacity, int* length) {
    SessionKey digits;
    RandomState padding;
    EXPECT_EQ(MakeSessionKeyText(&digits, &padding), 1);
    return EncryptUnderServerKey(&key_.prepared, reinterpret_cast<const unsigned char*>(input.data()),
                                 static_cast<int>(input.size()), 1024, output, capacity, length,
                                 &padding);
  }

  ServerKey key_ = PreparedTestKey();
};

TEST_F(EncryptUnderServerKeyTest, ChunksOf116BytesDecryptWithOpenSsl) {
  ASSERT_EQ(key_.prepared.key.bits, 1024u);
  std::string input(117, '\0');
  for (int i = 0; i < 117; ++i) input[i] = static_cast<char>(i + 1);
  unsigned char output[kMessageBufferSize];
  int length = 0;
  ASSERT_EQ(Encrypt(input, output, sizeof output, &length), 1);
  ASSERT_EQ(length, 256);
  const std::string blocks(reinterpret_cast<char*>(output), length);
  EXPECT_EQ(OpenSslDecrypt(blocks.substr(0, 128)), input.substr(0, 116));
  EXPECT_EQ(OpenSslDecrypt(blocks.substr(128)), input.substr(116));
  // Fresh padding every time: the same input never gives the same block.
  unsigned char second[kMessageBufferSize];
  int again = 0;
  ASSERT_EQ(Encrypt(input.substr(0, 16), second, sizeof second, &again), 1);
  ASSERT_EQ(again, 128);
  EXPECT_EQ(OpenSslDecrypt(std::string(reinterpret_cast<char*>(second), 128)), input.substr(0, 16));
  EXPECT_NE(std::memcmp(second, output, 128), 0);
}

TEST_F(EncryptUnderServerKeyTest, OutputThatWouldPassTheBufferFails) {
  // 17 chunks of 116 bytes make 2176 bytes of output: more than 2049.
  unsigned char output[kMessageBufferSize];
  int length = 0;
  EXPECT_EQ(Encrypt(std::string(17 * 116, 'x'), output, sizeof output, &length), 0);
  // A modulus of 12 bytes or less leaves no room for a chunk.
  SessionKey digits;
  RandomState padding;
  ASSERT_EQ(MakeSessionKeyText(&digits, &padding), 1);
  EXPECT_EQ(EncryptUnderServerKey(&key_.prepared, output, 1, 96, output, sizeof output, &length,
                                  &padding),
            0);
  EXPECT_EQ(length, 0);
}

TEST(SendSessionKey, OneBlockUnderTheServerKeyIn135Bytes) {
  Connection connection = Connect();
  ASSERT_GE(connection.peer, 0);
  SessionKey key{};
  KeyFrame frame;
  ASSERT_TRUE(PrepareKeyFrame(PreparedTestKey(), &key, &frame));
  ASSERT_FALSE(Failed(SendSessionKey(connection.client, &frame)));
  CloseConnection(connection.client);
  const std::string bytes = ReceiveAll(connection.peer);
  close(connection.peer);
  ASSERT_EQ(bytes.size(), 135u);
  EXPECT_EQ(bytes.substr(0, 7), "0001292");
  EXPECT_EQ(OpenSslDecrypt(bytes.substr(7)), std::string(key.text, kSessionKeyDigits));
}

TEST(SendSessionKey, ResetPeerGivesTheSendErrorText) {
  Connection connection = Connect();
  ASSERT_GE(connection.peer, 0);
  linger hard{1, 0};
  setsockopt(connection.peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(connection.peer);
  // The reset has arrived once the socket shows it.
  pollfd watch{static_cast<int>(connection.client), POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 60000), 1);

  SessionKey key{};
  KeyFrame frame;
  ASSERT_TRUE(PrepareKeyFrame(PreparedTestKey(), &key, &frame));
  const StepResult sent = SendSessionKey(connection.client, &frame);
  EXPECT_EQ(sent.fault, Fault::kSend);
  EXPECT_EQ(sent.code, 10054);
  CloseConnection(connection.client);
}

}  // namespace
}  // namespace authlink
