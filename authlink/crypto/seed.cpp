// SEED (RFC 4269) streaming modes over the block function of
// seed_rounds.h. Several independent blocks (ECB, CBC decryption, CFB
// decryption) go through the rounds side by side so that their table
// lookups overlap.
#include "authlink/crypto/seed.h"

#include <cstring>

#include "authlink/crypto/seed_lanes.h"
#include "authlink/crypto/seed_rounds.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

using seed_rounds::Block;
using seed_rounds::Decrypt;
using seed_rounds::Encrypt;
using seed_rounds::G;
using seed_rounds::LoadBig;
using seed_rounds::LoadBlock;
using seed_rounds::StoreBlock;
using seed_rounds::Xor;

bool ValidMode(std::uint32_t mode) { return mode >= kSeedModeEcb && mode <= kSeedModeCfb; }

// A known mode and a pending count that fits `pending`: a record that was
// never armed must not steer a copy outside its own fields.
bool Usable(const SeedAlgInfo* info) {
  return ValidMode(info->mode) && info->pendingCount <= kSeedBlockSize;
}

bool PaddedMode(std::uint32_t mode) { return mode == kSeedModeEcb || mode == kSeedModeCbc; }

// N independent blocks at once, for the modes whose blocks do not chain
// through the cipher, as the groups InGroups runs. `chain` is the CBC
// register or the CFB feedback.
template <int N>
struct Ecb {
  static void Run(SeedLanes* lanes, const unsigned char* in, unsigned char* out) {
    for (int j = 0; j < N; ++j) lanes->blocks[j] = LoadBlock(in + 16 * j);
    RunSeedLanes<N>(lanes);
    for (int j = 0; j < N; ++j) StoreBlock(out + 16 * j, lanes->blocks[j]);
  }
};

template <int N>
struct CbcDecrypt {
  static void Run(SeedLanes* lanes, const unsigned char* in, unsigned char* out, Block* chain) {
    Block c[N];
    for (int j = 0; j < N; ++j) lanes->blocks[j] = c[j] = LoadBlock(in + 16 * j);
    RunSeedLanes<N>(lanes);
    StoreBlock(out, Xor(lanes->blocks[0], *chain));
    for (int j = 1; j < N; ++j) StoreBlock(out + 16 * j, Xor(lanes->blocks[j], c[j - 1]));
    *chain = c[N - 1];
  }
};

template <int N>
struct CfbDecrypt {
  static void Run(SeedLanes* lanes, const unsigned char* in, unsigned char* out, Block* chain) {
    Block c[N];
    for (int j = 0; j < N; ++j) c[j] = LoadBlock(in + 16 * j);
    lanes->blocks[0] = *chain;
    for (int j = 1; j < N; ++j) lanes->blocks[j] = c[j - 1];
    RunSeedLanes<N>(lanes);
    for (int j = 0; j < N; ++j) StoreBlock(out + 16 * j, Xor(lanes->blocks[j], c[j]));
    *chain = c[N - 1];
  }
};

// Runs Group<N> over `count` blocks: groups of kSeedLanes, then one smaller
// group for the rest, so that even a short message overlaps its blocks.
template <template <int> class Group, typename... Extra>
void InGroups(const std::uint32_t* rk, bool decrypt, const unsigned char* in, unsigned char* out,
              std::uint32_t count, Extra... extra) {
  SeedLanes lanes;
  InitSeedLanes(&lanes, rk, decrypt);
  for (; count >= kSeedLanes; count -= kSeedLanes, in += kSeedLanes * 16, out += kSeedLanes * 16) {
    Group<kSeedLanes>::Run(&lanes, in, out, extra...);
  }
  if constexpr (kSeedLanes > 3) {
    if (count == 3) Group<3>::Run(&lanes, in, out, extra...);
  }
  if constexpr (kSeedLanes > 2) {
    if (count == 2) Group<2>::Run(&lanes, in, out, extra...);
  }
  if (count == 1) Group<1>::Run(&lanes, in, out, extra...);
  WipeSeedLanes(&lanes);
}

// CBC encryption, one dependent chain: the rounds are inlined into the
// loop so that the running block stays in registers from one block to the
// next instead of passing through memory to an out-of-line call.
#if defined(__GNUC__)
__attribute__((flatten, noinline))
#endif
void CbcEncryptChain(const std::uint32_t* rk, const unsigned char* in, unsigned char* out,
                     std::uint32_t count, unsigned char* chain) {
  Block r = LoadBlock(chain);
  for (; count > 0; --count, in += 16, out += 16) {
    r = Encrypt(rk, Xor(LoadBlock(in), r));
    StoreBlock(out, r);
  }
  StoreBlock(chain, r);
}

// Encrypts `count` whole blocks from in to out with the mode's block step.
void EncryptBlocks(SeedAlgInfo* info, const unsigned char* in, unsigned char* out,
                   std::uint32_t count) {
  const std::uint32_t* rk = info->roundKeys;
  switch (info->mode) {
    case kSeedModeEcb:
      InGroups<Ecb>(rk, false, in, out, count);
      break;
    case kSeedModeCbc:
      CbcEncryptChain(rk, in, out, count, info->chain);
      break;
    case kSeedModeOfb: {
      Block r = LoadBlock(info->chain);
      for (; count > 0; --count, in += 16, out += 16) {
        r = Encrypt(rk, r);
        StoreBlock(out, Xor(LoadBlock(in), r));
      }
      StoreBlock(info->chain, r);
      break;
    }
    default: {  // CFB
      Block r = LoadBlock(info->chain);
      for (; count > 0; --count, in += 16, out += 16) {
        r = Xor(Encrypt(rk, r), LoadBlock(in));
        StoreBlock(out, r);
      }
      StoreBlock(info->chain, r);
      break;
    }
  }
}

// Decrypts `count` whole blocks from in to out with the mode's block step.
void DecryptBlocks(SeedAlgInfo* info, const unsigned char* in, unsigned char* out,
                   std::uint32_t count) {
  const std::uint32_t* rk = info->roundKeys;
  if (info->mode == kSeedModeEcb) return InGroups<Ecb>(rk, true, in, out, count);
  if (info->mode == kSeedModeOfb) return EncryptBlocks(info, in, out, count);  // same key stream
  Block r = LoadBlock(info->chain);
  if (info->mode == kSeedModeCbc) {
    InGroups<CbcDecrypt>(rk, true, in, out, count, &r);
  } else {  // CFB: the key stream of each block depends only on ciphertext
    InGroups<CfbDecrypt>(rk, false, in, out, count, &r);
  }
  StoreBlock(info->chain, r);
}

using BlockStep = void (*)(SeedAlgInfo*, const unsigned char*, unsigned char*, std::uint32_t);

// The shared update walk. `hold_back` keeps the last block for the final
// (decryption): then input is only buffered while the total is at most 16
// and 1 to 16 bytes always stay pending.
int Update(SeedAlgInfo* info, const unsigned char* input, std::uint32_t input_length,
           unsigned char* output, std::uint32_t* output_length, bool hold_back, BlockStep step) {
  *output_length = 0;
  if (!Usable(info)) return SEED_ERR_GENERAL;
  const std::uint64_t total = static_cast<std::uint64_t>(info->pendingCount) + input_length;
  if (total < kSeedBlockSize || (hold_back && total == kSeedBlockSize)) {
    if (input_length > 0) std::memcpy(info->pending + info->pendingCount, input, input_length);
    info->pendingCount = static_cast<std::uint32_t>(total);
    return SEED_OK;
  }
  if (input == output) return SEED_ERR_GENERAL;
  // The reported count must fit its 32-bit field.
  if (total - total % kSeedBlockSize > 0xffffffffu) return SEED_ERR_GENERAL;

  std::uint32_t consumed = 0;
  std::uint32_t produced = 0;
  if (info->pendingCount > 0) {
    consumed = kSeedBlockSize - info->pendingCount;
    std::memcpy(info->pending + info->pendingCount, input, consumed);
    step(info, info->pending, output, 1);
    produced = kSeedBlockSize;
  }
  const std::uint32_t remaining = input_length - consumed;
  const std::uint32_t blocks =
      hold_back ? (remaining - 1) / kSeedBlockSize : remaining / kSeedBlockSize;
  if (blocks > 0) step(info, input + consumed, output + produced, blocks);
  produced += blocks * kSeedBlockSize;
  consumed += blocks * kSeedBlockSize;
  info->pendingCount = input_length - consumed;
  std::memcpy(info->pending, input + consumed, info->pendingCount);
  *output_length = produced;
  return SEED_OK;
}

// The final of OFB and CFB: the pending bytes xored with the key stream
// block E(chain), in both directions. OFB carries that key stream block on,
// CFB encryption the ciphertext block it made.
int FinishStream(SeedAlgInfo* info, bool encrypt, unsigned char* output,
                 std::uint32_t* output_length) {
  const std::uint32_t count = info->pendingCount;
  const Block s = Encrypt(info->roundKeys, LoadBlock(info->chain));
  const Block result = Xor(s, LoadBlock(info->pending));
  if (info->mode == kSeedModeOfb) {
    StoreBlock(info->chain, s);
  } else if (encrypt) {
    StoreBlock(info->chain, result);
  }
  unsigned char block[kSeedBlockSize];
  StoreBlock(block, result);
  std::memcpy(output, block, count);
  *output_length = count;
  return SEED_OK;
}

}  // namespace

void SetSeedAlgInfo(std::uint32_t mode, std::uint32_t padding, const unsigned char* iv,
                    SeedAlgInfo* info) {
  info->mode = mode;
  info->padding = padding;
  if (iv != nullptr) {
    std::memcpy(info->iv, iv, kSeedBlockSize);
  } else {
    std::memset(info->iv, 0, kSeedBlockSize);
  }
}

int SEED_KeySchedule(const unsigned char* key, std::uint32_t key_length, SeedAlgInfo* info) {
  if (key_length != kSeedKeySize) return SEED_ERR_KEY_SIZE;
  std::uint32_t k[4] = {LoadBig(key), LoadBig(key + 4), LoadBig(key + 8), LoadBig(key + 12)};
  for (int i = 0; i < 16; ++i) {
    info->roundKeys[2 * i] = G(k[0] + k[2] - kSeedKc[i]);
    info->roundKeys[2 * i + 1] = G(k[1] - k[3] + kSeedKc[i]);
    if (i % 2 == 0) {  // A||B rotated right by 8 bits
      const std::uint32_t a = k[0];
      k[0] = (a >> 8) | (k[1] << 24);
      k[1] = (k[1] >> 8) | (a << 24);
    } else {  // C||D rotated left by 8 bits
      const std::uint32_t c = k[2];
      k[2] = (c << 8) | (k[3] >> 24);
      k[3] = (k[3] << 8) | (c >> 24);
    }
  }
  shared::SecureWipe(k, sizeof k);
  return SEED_OK;
}

int SEED_EncInit(SeedAlgInfo* info) {
  info->pendingCount = 0;
  if (info->mode != kSeedModeEcb) std::memcpy(info->chain, info->iv, kSeedBlockSize);
  return SEED_OK;
}

int SEED_DecInit(SeedAlgInfo* info) { return SEED_EncInit(info); }

int SEED_EncUpdate(SeedAlgInfo* info, const unsigned char* input, std::uint32_t input_length,
                   unsigned char* output, std::uint32_t* output_length) {
  return Update(info, input, input_length, output, output_length, false, EncryptBlocks);
}

int SEED_DecUpdate(SeedAlgInfo* info, const unsigned char* input, std::uint32_t input_length,
                   unsigned char* output, std::uint32_t* output_length) {
  return Update(info, input, input_length, output, output_length, true, DecryptBlocks);
}

int SEED_EncFinal(SeedAlgInfo* info, unsigned char* output, std::uint32_t* output_length) {
  *output_length = 0;
  const std::uint32_t count = info->pendingCount;
  if (!Usable(info)) return SEED_ERR_GENERAL;
  if (PaddedMode(info->mode)) {
    if (info->padding == kSeedPaddingNone) return count == 0 ? SEED_OK : SEED_ERR_PARTIAL_BLOCK;
    if (info->padding != kSeedPaddingPkcs) return SEED_ERR_GENERAL;
    std::memset(info->pending + count, static_cast<int>(kSeedBlockSize - count),
                kSeedBlockSize - count);
    EncryptBlocks(info, info->pending, output, 1);
    *output_length = kSeedBlockSize;
    return SEED_OK;
  }
  return FinishStream(info, true, output, output_length);
}

int SEED_DecFinal(SeedAlgInfo* info, unsigned char* output, std::uint32_t* output_length) {
  *output_length = 0;
  const std::uint32_t count = info->pendingCount;
  if (!Usable(info)) return SEED_ERR_GENERAL;
  if (PaddedMode(info->mode)) {
    if (info->padding != kSeedPaddingNone && info->padding != kSeedPaddingPkcs) {
      return SEED_ERR_GENERAL;
    }
    if (count == 0) return SEED_OK;
    if (count != kSeedBlockSize) return SEED_ERR_CIPHERTEXT_LENGTH;
    DecryptBlocks(info, info->pending, output, 1);
    if (info->padding == kSeedPaddingNone) {
      *output_length = kSeedBlockSize;
      return SEED_OK;
    }
    // Checked without data-dependent branches on the pad bytes.
    const unsigned n = output[kSeedBlockSize - 1];
    unsigned bad = static_cast<unsigned>(n == 0) | static_cast<unsigned>(n > kSeedBlockSize);
    for (unsigned i = 0; i < kSeedBlockSize; ++i) {
      const unsigned in_pad = static_cast<unsigned>(kSeedBlockSize - i <= n);
      bad |= in_pad & static_cast<unsigned>(output[i] != n);
    }
    if (bad != 0) return SEED_ERR_BAD_PADDING;
    *output_length = kSeedBlockSize - n;
    return SEED_OK;
  }
  return FinishStream(info, false, output, output_length);
}

void SEED_EncryptBlock(const std::uint32_t* round_keys, unsigned char* block) {
  StoreBlock(block, Encrypt(round_keys, LoadBlock(block)));
}

void SEED_DecryptBlock(const std::uint32_t* round_keys, unsigned char* block) {
  StoreBlock(block, Decrypt(round_keys, LoadBlock(block)));
}

}  // namespace authlink
