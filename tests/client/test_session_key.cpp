// Session key digits, RSA chunks decrypted by OpenSSL, and the key frame
// send failing on a reset connection.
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
  authlink_test::TempFolder folder;
  std::string pem = authlink_sim::PublicKeyPemOf(authlink_test::TestPrivateKeyPem(), true);
  RsaPublicKey key{};
  const char* problem = nullptr;
  EXPECT_TRUE(ParseRsaPublicKeyPem(pem.data(), pem.size(), &key, &problem)) << problem;
  return key;
}

TEST(MakeSessionKeyText, SixteenEvenlyDrawnDigitsAndATerminator) {
  int counts[10] = {0};
  constexpr int kKeys = 2000;
  for (int k = 0; k < kKeys; ++k) {
    SessionKey key;
    std::memset(&key, 0x55, sizeof key);
    ASSERT_EQ(MakeSessionKeyText(&key), 1);
    for (int i = 0; i < kSessionKeyDigits; ++i) {
      ASSERT_TRUE(key.text[i] >= '0' && key.text[i] <= '9');
      ++counts[key.text[i] - '0'];
    }
    for (int i = kSessionKeyDigits; i < kSessionKeySize; ++i) ASSERT_EQ(key.text[i], '\0');
  }
  // 3200 draws per digit expected; a 4-sigma band catches a skewed mapping.
  for (int count : counts) EXPECT_NEAR(count, kKeys * kSessionKeyDigits / 10, 230);
}

TEST(EncryptUnderServerKey, ChunksOf116BytesDecryptWithOpenSsl) {
  RsaPublicKey key = TestKey();
  ASSERT_EQ(key.bits, 1024u);
  std::string input(117, '\0');
  for (int i = 0; i < 117; ++i) input[i] = static_cast<char>(i + 1);
  unsigned char output[kMessageBufferSize];
  int length = 0;
  ASSERT_EQ(EncryptUnderServerKey(&key, reinterpret_cast<const unsigned char*>(input.data()), 117,
                                  1024, output, sizeof output, &length),
            1);
  ASSERT_EQ(length, 256);
  std::string blocks(reinterpret_cast<char*>(output), length);
  EXPECT_EQ(OpenSslDecrypt(blocks.substr(0, 128)), input.substr(0, 116));
  EXPECT_EQ(OpenSslDecrypt(blocks.substr(128)), input.substr(116));
  // Fresh padding every call: the same input never gives the same block.
  int again = 0;
  unsigned char second[kMessageBufferSize];
  ASSERT_EQ(EncryptUnderServerKey(&key, reinterpret_cast<const unsigned char*>(input.data()), 16,
                                  1024, second, sizeof second, &again),
            1);
  ASSERT_EQ(again, 128);
  EXPECT_NE(std::memcmp(second, output, 128), 0);
}

TEST(EncryptUnderServerKey, OutputThatWouldPassTheBufferFails) {
  RsaPublicKey key = TestKey();
  // 17 chunks of 116 bytes make 2176 bytes of output: more than 2049.
  std::string input(17 * 116, 'x');
  unsigned char output[kMessageBufferSize];
  int length = 0;
  EXPECT_EQ(EncryptUnderServerKey(&key, reinterpret_cast<const unsigned char*>(input.data()),
                                  static_cast<int>(input.size()), 1024, output, sizeof output,
                                  &length),
            0);
}

TEST(PrepareKeyFrame, OneBlockUnderTheServerKeyIn135Bytes) {
  ServerKey server_key{TestKey()};
  SessionKey key{};
  Frame frame;
  ASSERT_EQ(PrepareKeyFrame(server_key, &key, &frame), 1);
  EXPECT_EQ(frame.body_length, 129);
  std::string bytes(reinterpret_cast<char*>(frame.bytes), 6 + frame.body_length);
  EXPECT_EQ(bytes.substr(0, 7), "0001292");
  EXPECT_EQ(OpenSslDecrypt(bytes.substr(7)), std::string(key.text, kSessionKeyDigits));
}

TEST(PrepareKeyFrame, ResetPeerGivesTheSendErrorText) {
  std::uint16_t port = 0;
  int listener = authlink_test::OpenLoopbackListener(1, &port);
  ASSERT_GE(listener, 0);

  NetSocket socket = kInvalidSocket;
  ConnectToServer("127.0.0.1", port, 5, 0, &socket, nullptr);
  ASSERT_NE(socket, kInvalidSocket);
  int peer = accept(listener, nullptr, nullptr);
  linger hard{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(peer);
  close(listener);
  // The reset has arrived once the socket shows it.
  pollfd watch{static_cast<int>(socket), POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 60000), 1);

  ServerKey server_key{TestKey()};
  SessionKey key{};
  Frame frame;
  ASSERT_EQ(PrepareKeyFrame(server_key, &key, &frame), 1);
  const StepResult sent = SendFrame(socket, frame);
  EXPECT_EQ(sent.fault, Fault::kSend);
  EXPECT_EQ(sent.code, 10054);
  CloseConnection(socket);
}

}  // namespace
}  // namespace authlink
