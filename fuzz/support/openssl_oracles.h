// OpenSSL as the outside oracle of the fuzz targets: SEED-CBC for the sealed
// frames, base64 for both decoders and the encoder, DES-ECB for the codec's
// containers under the fuzzing settings' keys.
#ifndef MIDDLEWARE_FUZZ_SUPPORT_OPENSSL_ORACLES_H
#define MIDDLEWARE_FUZZ_SUPPORT_OPENSSL_ORACLES_H

#include <cstddef>
#include <string>
#include <vector>

namespace fuzzing {

// Loads OpenSSL's "legacy" and "default" providers (SEED, DES) once.
void LoadOpenSslProviders();

// SEED-CBC with PKCS #7 padding and a zero vector: the oracle of the sealed
// frames. False when OpenSSL refuses (bad length or padding).
bool OpenSslSeedCbc(bool encrypt, const unsigned char key[16], const unsigned char* in,
                    std::size_t length, std::vector<unsigned char>* out);

// The verdict of both of our base64 decoders on a zero-terminated text, from
// EVP_DecodeBlock where its rules and ours agree. Ours skip the six blanks
// (space, \t, \n, \v, \f, \r) anywhere, take "=" only as padding and require
// the unused bits of the last character to be zero; EVP_DecodeBlock skips
// space, tab, CR and LF only around the text (and a "-" at its end), decodes
// "=" anywhere as six zero bits and never looks at the unused bits. So the
// blanks are removed first, any character outside the alphabet and "=" is
// refused, "=" must stand only in the last two places, and then OpenSSL
// decodes the rest: its yield is 3 bytes a group, and the bytes it gives for
// the padding are exactly the unused bits, which must be zero. On true,
// `bytes` holds the decoded bytes and `padding` the number of "=" (0..2).
bool OpenSslBase64Decode(const char* text, std::vector<unsigned char>* bytes, int* padding);

// EVP_EncodeBlock: 4 characters a started group of 3, "=" padding, no line
// breaks.
std::string OpenSslBase64Encode(const unsigned char* data, std::size_t length);

// The codec's container cipher done by OpenSSL with the keys of
// InstallCodecSettings: the working key is entry `index` (1..99) decrypted
// with DES under the master key, and the data goes through DES-ECB under it.
// Decryption takes the whole 8-byte blocks; encryption completes a last
// partial block with zero bytes.
std::vector<unsigned char> OpenSslSignCipher(bool encrypt, int index, const unsigned char* data,
                                             std::size_t length);
// The same under any two key texts of 16 hexadecimal digits (either case).
std::vector<unsigned char> OpenSslSignCipher(bool encrypt, const char* master_text,
                                             const char* entry_text, const unsigned char* data,
                                             std::size_t length);

}  // namespace fuzzing

#endif
