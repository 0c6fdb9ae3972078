// Reading of an RSA public key into the record that RsaPrepareKey takes:
// PEM text holding "BEGIN PUBLIC KEY" (SubjectPublicKeyInfo) or
// "BEGIN RSA PUBLIC KEY" (PKCS #1), and the DER inside it, by our own
// bounds-checked reader. The modulus and the exponent may have at most 1024
// bits each.
#ifndef AUTHLINK_CRYPTO_RSA_PUBLIC_KEY_READER_H
#define AUTHLINK_CRYPTO_RSA_PUBLIC_KEY_READER_H

#include <cstddef>
#include <cstdint>

#include "authlink/crypto/rsa.h"

namespace authlink {

// Largest PEM text and DER encoding read.
constexpr std::size_t kPublicKeyPemCapacity = 8192;
constexpr std::size_t kPublicKeyDerCapacity = 4096;

// The key of a PEM text (length bytes, the BEGIN line anywhere in it),
// decoded in place: the text is overwritten. Returns false with *problem set
// to a short English description (a static text); *key is then of no use.
bool ParseRsaPublicKeyPem(char* text, std::size_t length, RsaPublicKey* key,
                          const char** problem);

// The key of DER bytes: SubjectPublicKeyInfo (rsaEncryption) when
// subject_public_key_info, else PKCS #1 RSAPublicKey. Never reads outside
// der[0..length).
bool ParseRsaPublicKeyDer(const unsigned char* der, std::size_t length,
                          bool subject_public_key_info, RsaPublicKey* key, const char** problem);

// Bits of a big-endian, right-aligned number of kMaxModulusBytes; 0 for zero.
std::uint32_t RsaNumberBits(const unsigned char* number);

}  // namespace authlink

#endif
