// The containers' cipher: single DES in ECB mode under a working key that is
// unwrapped, on every use, from a key-table entry with the master key.
#ifndef INKCODEC_SIGN_CIPHER_H
#define INKCODEC_SIGN_CIPHER_H

namespace inkcodec {

constexpr int kKeyDigits = 16;                // one key as hexadecimal text
constexpr int kKeyTextSize = kKeyDigits + 1;  // with its zero terminator

// The two key texts a cipher call needs: the master key and one key-table
// entry (wrapped), each 16 upper-case hexadecimal digits. Secret: wipe it
// (shared::SecureWipe) when done.
struct SignKey {
  char master_text[kKeyTextSize];
  char key_text[kKeyTextSize];
};

// Encrypts length bytes (0 or more; a negative length counts as 0) of data
// into out, block by block; a last partial block is completed with zero bytes.
// *out_length = length rounded up to a multiple of 8; out needs that room.
// out may equal data. The working key and its schedule are wiped.
void SignEncrypt(const SignKey& key, const unsigned char* data, int length, unsigned char* out,
                 int* out_length);

// Decrypts the whole 8-byte blocks of data into out (a trailing partial block
// is ignored); *out_length = length rounded down to a multiple of 8. No
// padding is removed. out may equal data.
void SignDecrypt(const SignKey& key, const unsigned char* data, int length, unsigned char* out,
                 int* out_length);

}  // namespace inkcodec

#endif
