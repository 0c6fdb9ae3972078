#include "authlink/crypto/rsa_public_key_reader.h"

#include <cstring>

#include "shared/base64_text.h"

namespace authlink {
namespace {

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagBitString = 0x03;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagOid = 0x06;
constexpr unsigned char kTagSequence = 0x30;
// 1.2.840.113549.1.1.1
constexpr unsigned char kRsaEncryptionOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7,
                                               0x0D, 0x01, 0x01, 0x01};

struct DerSpan {
  const unsigned char* data;
  std::size_t length;
};

// Takes one element with the given tag off the front of *span.
bool TakeElement(DerSpan* span, unsigned char tag, DerSpan* content) {
  if (span->length < 2 || span->data[0] != tag) return false;
  std::size_t header = 2;
  std::size_t length = span->data[1];
  if (length & 0x80) {
    std::size_t count = length & 0x7F;
    if (count == 0 || count > 2 || span->length < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | span->data[2 + i];
    header += count;
  }
  if (length > span->length - header) return false;
  content->data = span->data + header;
  content->length = length;
  span->data += header + length;
  span->length -= header + length;
  return true;
}

// A positive INTEGER into 128 right-aligned bytes.
bool TakeUnsigned(DerSpan* span, unsigned char* out, const char** problem) {
  DerSpan value;
  if (!TakeElement(span, kTagInteger, &value) || value.length == 0) {
    *problem = "malformed key (expected an INTEGER)";
    return false;
  }
  if (value.data[0] & 0x80) {
    *problem = "malformed key (negative number)";
    return false;
  }
  while (value.length > 0 && value.data[0] == 0) {
    ++value.data;
    --value.length;
  }
  if (value.length == 0) {
    *problem = "malformed key (zero modulus or exponent)";
    return false;
  }
  if (value.length > static_cast<std::size_t>(kMaxModulusBytes)) {
    *problem = "modulus or exponent longer than 1024 bits";
    return false;
  }
  std::memset(out, 0, kMaxModulusBytes);
  std::memcpy(out + kMaxModulusBytes - value.length, value.data, value.length);
  return true;
}

bool TakeRsaPublicKey(DerSpan* span, RsaPublicKey* key, const char** problem) {
  DerSpan body;
  if (!TakeElement(span, kTagSequence, &body)) {
    *problem = "malformed key (expected RSAPublicKey)";
    return false;
  }
  if (!TakeUnsigned(&body, key->modulus, problem) ||
      !TakeUnsigned(&body, key->exponent, problem)) {
    return false;
  }
  if (body.length != 0) {
    *problem = "malformed key (trailing bytes)";
    return false;
  }
  key->bits = RsaNumberBits(key->modulus);
  return true;
}

const char* FindText(const char* text, std::size_t length, const char* what) {
  std::size_t size = std::strlen(what);
  for (std::size_t i = 0; i + size <= length; ++i) {
    if (std::memcmp(text + i, what, size) == 0) return text + i;
  }
  return nullptr;
}

}  // namespace

std::uint32_t RsaNumberBits(const unsigned char* number) {
  for (int i = 0; i < kMaxModulusBytes; ++i) {
    if (number[i] == 0) continue;
    std::uint32_t bits = static_cast<std::uint32_t>(kMaxModulusBytes - i) * 8;
    for (unsigned char top = 0x80; (number[i] & top) == 0; top >>= 1) --bits;
    return bits;
  }
  return 0;
}

bool ParseRsaPublicKeyDer(const unsigned char* der, std::size_t length,
                          bool subject_public_key_info, RsaPublicKey* key, const char** problem) {
  DerSpan span{der, length};
  if (subject_public_key_info) {
    DerSpan info, algorithm, oid, bit_string;
    if (!TakeElement(&span, kTagSequence, &info) || span.length != 0 ||
        !TakeElement(&info, kTagSequence, &algorithm) ||
        !TakeElement(&algorithm, kTagOid, &oid) ||
        !TakeElement(&info, kTagBitString, &bit_string) || info.length != 0) {
      *problem = "malformed key (expected SubjectPublicKeyInfo)";
      return false;
    }
    if (oid.length != sizeof kRsaEncryptionOid ||
        std::memcmp(oid.data, kRsaEncryptionOid, sizeof kRsaEncryptionOid) != 0) {
      *problem = "not an RSA key";
      return false;
    }
    DerSpan parameters;
    if (algorithm.length != 0 &&
        (!TakeElement(&algorithm, kTagNull, &parameters) || parameters.length != 0 ||
         algorithm.length != 0)) {
      *problem = "malformed key (algorithm parameters)";
      return false;
    }
    if (bit_string.length < 1 || bit_string.data[0] != 0) {
      *problem = "malformed key (bit string)";
      return false;
    }
    span.data = bit_string.data + 1;
    span.length = bit_string.length - 1;
  }
  if (!TakeRsaPublicKey(&span, key, problem)) return false;
  if (span.length != 0) {
    *problem = "malformed key (trailing bytes)";
    return false;
  }
  return true;
}

bool ParseRsaPublicKeyPem(char* text, std::size_t length, RsaPublicKey* key,
                          const char** problem) {
  struct Armour {
    const char* begin;
    const char* end;
    bool subject_public_key_info;
  };
  static const Armour kArmours[] = {
      {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----", true},
      {"-----BEGIN RSA PUBLIC KEY-----", "-----END RSA PUBLIC KEY-----", false},
  };
  for (const Armour& armour : kArmours) {
    const char* begin = FindText(text, length, armour.begin);
    if (begin == nullptr) continue;
    char* body = text + (begin - text) + std::strlen(armour.begin);
    const char* end = FindText(body, length - static_cast<std::size_t>(body - text), armour.end);
    if (end == nullptr) {
      *problem = "PEM block without its END line";
      return false;
    }
    std::size_t body_length = static_cast<std::size_t>(end - body);
    if (body_length >= kPublicKeyPemCapacity) {
      *problem = "PEM block too large";
      return false;
    }
    // Decoded in place: the decoder writes its bytes behind the characters
    // it has read, and the END line's first dash ends the text.
    body[body_length] = '\0';
    unsigned char* der = reinterpret_cast<unsigned char*>(body);
    const std::size_t room =
        body_length < kPublicKeyDerCapacity ? body_length : kPublicKeyDerCapacity;
    int der_length = shared::DecodeBase64Text(body, der, static_cast<int>(room));
    if (der_length <= 0) {
      *problem = "PEM block is not valid base64";
      return false;
    }
    return ParseRsaPublicKeyDer(der, static_cast<std::size_t>(der_length),
                                armour.subject_public_key_info, key, problem);
  }
  *problem = "no BEGIN PUBLIC KEY or BEGIN RSA PUBLIC KEY block";
  return false;
}

}  // namespace authlink
