// The reference server's cryptography, all of it OpenSSL's: SEED-CBC from the
// legacy provider, RSA key generation, PEM texts and the key frame's
// decryption. Shared with the tests as their independent oracle.
#ifndef TOOLS_AUTHLINK_SIM_SIM_OPENSSL_H
#define TOOLS_AUTHLINK_SIM_SIM_OPENSSL_H

#include <string>

namespace authlink_sim {

// SEED-CBC under a 16-byte key with a
// zero vector (pad: PKCS #7), RSA key generation and PEM texts.
bool SeedCbc(bool encrypt, const std::string& key, const std::string& input, bool pad,
             std::string* output);
std::string GenerateRsaPrivateKeyPem(int bits);
// "BEGIN PUBLIC KEY" (spki) or "BEGIN RSA PUBLIC KEY" of a private key's PEM.
std::string PublicKeyPemOf(const std::string& private_pem, bool spki);
// Modulus and public exponent of a private key's PEM as hexadecimal text.
bool PublicNumbersHexOf(const std::string& private_pem, std::string* modulus,
                        std::string* exponent);

// The session key text a key frame's RSA ciphertext carries (PKCS #1 v1.5)
// under the private key (an EVP_PKEY).
bool DecryptKey(void* key, const std::string& ciphertext, std::string* plaintext);

// Loads OpenSSL's legacy (SEED) and default providers once per process.
void LoadProviders();

// The EVP_PKEY of a PEM private key, or null; free with FreePrivateKey.
void* ReadPrivateKey(const std::string& private_key_pem);
void FreePrivateKey(void* key);

}  // namespace authlink_sim

#endif
