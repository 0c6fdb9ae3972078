// SEED block cipher (RFC 4269) with a streaming init / update / final
// interface over ECB, CBC, OFB and CFB (128-bit feedback) and two padding
// rules. All state lives in the caller's SeedAlgInfo; nothing is allocated.
#ifndef AUTHLINK_CRYPTO_SEED_H
#define AUTHLINK_CRYPTO_SEED_H

#include <cstdint>

namespace authlink {

constexpr std::uint32_t kSeedBlockSize = 16;
constexpr std::uint32_t kSeedKeySize = 16;
constexpr std::uint32_t kSeedRoundKeyWords = 32;

// Mode codes.
constexpr std::uint32_t kSeedModeEcb = 1;
constexpr std::uint32_t kSeedModeCbc = 2;
constexpr std::uint32_t kSeedModeOfb = 3;  // 128-bit feedback
constexpr std::uint32_t kSeedModeCfb = 4;  // 128-bit feedback

// Padding codes (ECB and CBC only; OFB and CFB never pad).
constexpr std::uint32_t kSeedPaddingNone = 1;  // whole blocks only
constexpr std::uint32_t kSeedPaddingPkcs = 2;  // PKCS #7 for 16-byte blocks

// Result codes.
constexpr int SEED_OK = 0;
constexpr int SEED_ERR_GENERAL = 4097;            // bad mode/padding, or input == output
constexpr int SEED_ERR_KEY_SIZE = 4098;           // key length other than 16
constexpr int SEED_ERR_BAD_PADDING = 4099;        // PKCS check failed on decryption
constexpr int SEED_ERR_PARTIAL_BLOCK = 4100;      // padding 1, plaintext not whole blocks
constexpr int SEED_ERR_CIPHERTEXT_LENGTH = 4101;  // ECB/CBC ciphertext not whole blocks

// Cipher context, one type for both directions. Field order is fixed.
struct SeedAlgInfo {
  std::uint32_t mode;
  std::uint32_t padding;
  unsigned char iv[kSeedBlockSize];       // set by SetSeedAlgInfo
  unsigned char chain[kSeedBlockSize];    // feedback register, loaded from iv by the inits
  unsigned char pending[kSeedBlockSize];  // input received and not yet processed
  std::uint32_t pendingCount;             // valid bytes at the start of pending
  std::uint32_t roundKeys[kSeedRoundKeyWords];
};

// Stores mode and padding unchanged (validated later by update/final, which
// return 4097 for codes outside the tables) and copies 16 IV bytes; a null
// iv stores zeros. Touches nothing else.
void SetSeedAlgInfo(std::uint32_t mode, std::uint32_t padding, const unsigned char* iv,
                    SeedAlgInfo* info);

// Fills roundKeys from a 16-byte key; any other length returns 4098 and
// writes nothing.
int SEED_KeySchedule(const unsigned char* key, std::uint32_t key_length, SeedAlgInfo* info);

// Arm the context for one message: pendingCount = 0 and, for every mode but
// ECB, chain = iv. Return 0.
int SEED_EncInit(SeedAlgInfo* info);
int SEED_DecInit(SeedAlgInfo* info);

// Encrypts every whole block formed by pending + input; writes
// floor((pendingCount + input_length) / 16) * 16 bytes. Input and output must
// be distinct buffers (4097 when a block would be produced from the same
// address; also 4097 for a mode outside 1 to 4, for a pendingCount above
// 16 (a record never armed by an init), and when the count to report would
// not fit 32 bits). A failed call reports 0 bytes and leaves the context as
// it was. The finals refuse the same records with 4097.
int SEED_EncUpdate(SeedAlgInfo* info, const unsigned char* input, std::uint32_t input_length,
                   unsigned char* output, std::uint32_t* output_length);

// Finishes encryption (padding in ECB/CBC); writes at most 16 bytes.
// 4100 when padding 1 has 1 to 15 bytes left; 4097 for a bad code.
int SEED_EncFinal(SeedAlgInfo* info, unsigned char* output, std::uint32_t* output_length);

// Decrypts all whole blocks but the last, which stays in pending for the
// final: writes floor((pendingCount + input_length - 1) / 16) * 16 bytes, and
// nothing while that total is 16 or less. Same buffer rule as encryption.
int SEED_DecUpdate(SeedAlgInfo* info, const unsigned char* input, std::uint32_t input_length,
                   unsigned char* output, std::uint32_t* output_length);

// Finishes decryption; writes at most 16 bytes. ECB/CBC: a padding code
// other than 1 and 2 gives 4097 first (also for an empty ciphertext); then
// 0 pending bytes give 0 bytes and 0, other than 16 give 4101; padding 2
// strips and checks the pad (4099), leaving the pad bytes beyond the
// reported length. On a failure the output and its length are to be
// discarded.
int SEED_DecFinal(SeedAlgInfo* info, unsigned char* output, std::uint32_t* output_length);

// Raw block functions, in place on 16 bytes, with a 32-word key schedule.
void SEED_EncryptBlock(const std::uint32_t* round_keys, unsigned char* block);
void SEED_DecryptBlock(const std::uint32_t* round_keys, unsigned char* block);

}  // namespace authlink

#endif
