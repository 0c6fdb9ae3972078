// Our DER / PEM reader of the server's public key against OpenSSL's own
// encoding of the same key, and malformed inputs.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "authlink/crypto/rsa_public_key_reader.h"
#include "tests/support/approval_harness.h"
#include "tests/support/hex_vectors.h"

namespace authlink {
namespace {

std::vector<unsigned char> Der(bool spki) {
  std::string pem = authlink_sim::PublicKeyPemOf(authlink_test::TestPrivateKeyPem(), spki);
  std::string body;
  std::size_t start = pem.find('\n') + 1;
  std::size_t end = pem.find("-----END");
  for (char c : pem.substr(start, end - start)) {
    if (c != '\n') body += c;
  }
  std::vector<unsigned char> der(body.size());
  int length = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(body.data()),
                               static_cast<int>(body.size()));
  int pad = body.size() >= 2 ? (body[body.size() - 1] == '=') + (body[body.size() - 2] == '=') : 0;
  der.resize(length - pad);
  return der;
}

std::string Hex(const unsigned char* bytes, int count) {
  return test_support::HexText(bytes, static_cast<std::size_t>(count));
}

TEST(ParseRsaPublicKeyDer, BothEncodingsGiveOpenSslsNumbers) {
  std::string modulus, exponent;
  ASSERT_TRUE(authlink_sim::PublicNumbersHexOf(authlink_test::TestPrivateKeyPem(), &modulus,
                                               &exponent));
  for (bool spki : {true, false}) {
    std::vector<unsigned char> der = Der(spki);
    RsaPublicKey key;
    std::memset(&key, 0xEE, sizeof key);
    const char* problem = nullptr;
    ASSERT_TRUE(ParseRsaPublicKeyDer(der.data(), der.size(), spki, &key, &problem)) << problem;
    EXPECT_EQ(key.bits, 1024u);
    EXPECT_EQ(Hex(key.modulus, 128), modulus);
    EXPECT_EQ(Hex(key.exponent + 125, 3), exponent);  // "010001"
    EXPECT_EQ(Hex(key.exponent, 125), std::string(250, '0'));
  }
}

TEST(ParseRsaPublicKeyDer, EveryTruncationAndTheWrongFormFail) {
  for (bool spki : {true, false}) {
    std::vector<unsigned char> der = Der(spki);
    for (std::size_t length = 0; length < der.size(); ++length) {
      // Exactly sized copies, so a read past the end is a read past the heap block.
      std::vector<unsigned char> cut(der.begin(), der.begin() + length);
      RsaPublicKey key;
      const char* problem = nullptr;
      EXPECT_FALSE(ParseRsaPublicKeyDer(cut.data(), cut.size(), spki, &key, &problem)) << length;
      EXPECT_NE(problem, nullptr);
    }
    RsaPublicKey key;
    const char* problem = nullptr;
    EXPECT_FALSE(ParseRsaPublicKeyDer(der.data(), der.size(), !spki, &key, &problem));
    std::vector<unsigned char> longer = der;
    longer.push_back(0);
    EXPECT_FALSE(ParseRsaPublicKeyDer(longer.data(), longer.size(), spki, &key, &problem));
  }
}

TEST(ParseRsaPublicKeyDer, RejectsHandBuiltOddities) {
  struct Case {
    const char* name;
    std::vector<unsigned char> der;
  };
  const Case cases[] = {
      {"negative modulus", {0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x03}},
      {"zero modulus", {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x03}},
      {"empty integer", {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x03}},
      {"length beyond the input", {0x30, 0x82, 0xFF, 0xFF, 0x02, 0x01, 0x03}},
      {"five-byte length", {0x30, 0x85, 0x00, 0x00, 0x00, 0x00, 0x06}},
      {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x05, 0x02, 0x01, 0x03, 0x00, 0x00}},
      {"missing exponent", {0x30, 0x03, 0x02, 0x01, 0x05}},
  };
  for (const Case& c : cases) {
    RsaPublicKey key;
    const char* problem = nullptr;
    EXPECT_FALSE(ParseRsaPublicKeyDer(c.der.data(), c.der.size(), false, &key, &problem))
        << c.name;
  }
  std::vector<unsigned char> small = {0x30, 0x07, 0x02, 0x02, 0x00, 0xC5, 0x02, 0x01, 0x03};
  RsaPublicKey key;
  const char* problem = nullptr;
  ASSERT_TRUE(ParseRsaPublicKeyDer(small.data(), small.size(), false, &key, &problem)) << problem;
  EXPECT_EQ(key.bits, 8u);  // the leading zero of a positive INTEGER is not counted
  EXPECT_EQ(key.modulus[127], 0xC5);
}

TEST(ParseRsaPublicKeyPem, FindsTheBlockAmongOtherText) {
  std::string pem = authlink_sim::PublicKeyPemOf(authlink_test::TestPrivateKeyPem(), true);
  std::string text = "comment line\r\n" + pem + "trailing\n";
  RsaPublicKey key;
  const char* problem = nullptr;
  EXPECT_TRUE(ParseRsaPublicKeyPem(text.data(), text.size(), &key, &problem)) << problem;
  std::string no_end = pem.substr(0, pem.find("-----END"));
  EXPECT_FALSE(ParseRsaPublicKeyPem(no_end.data(), no_end.size(), &key, &problem));
  EXPECT_STREQ(problem, "PEM block without its END line");
  std::string private_pem = authlink_test::TestPrivateKeyPem();
  EXPECT_FALSE(ParseRsaPublicKeyPem(private_pem.data(), private_pem.size(), &key, &problem));
}

}  // namespace
}  // namespace authlink
