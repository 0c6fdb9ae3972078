#include "authlink/client/session_key.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/platform/random_source.h"
#include "shared/decimal_text.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// Largest multiple of 10 that fits a byte: bytes below it map evenly.
constexpr unsigned char kDigitDrawLimit = 250;
constexpr int kDigitDrawBatch = 32;

// What a key frame draws from the secure source, in one call: the bytes the
// digits come from, then the generator's seed. The two parts do not overlap,
// so the digits are independent of the padding.
struct KeyDraw {
  unsigned char digits[kDigitDrawBatch];
  unsigned char seed[kRandomSeedBytesRequired];
};

// Fills the 16 digits from batch (kDigitDrawBatch bytes from the secure
// source), drawing further batches while too few of its bytes were below the
// limit; then the NUL. False when the source fails (the text wiped).
bool DigitsFrom(unsigned char* batch, SessionKey* key) {
  std::memset(key->text, 0, sizeof key->text);
  int filled = 0;
  for (;;) {
    for (int i = 0; i < kDigitDrawBatch && filled < kSessionKeyDigits; ++i) {
      if (batch[i] < kDigitDrawLimit) key->text[filled++] = static_cast<char>('0' + batch[i] % 10);
    }
    if (filled == kSessionKeyDigits) return true;
    if (!FillSecureRandom(batch, kDigitDrawBatch)) {
      shared::SecureWipe(key->text, sizeof key->text);
      return false;
    }
  }
}

// Encrypts input chunk by chunk with the generator given (seeded), then
// clears it.
int EncryptChunks(const RsaPreparedKey* server_key, const unsigned char* input,
                  int input_length, int modulus_bits, unsigned char* output, int output_capacity,
                  int* output_length, RandomState* random) {
  const int chunk = (modulus_bits + 7) / 8 - kRsaChunkReserve;
  int result = chunk > 0 && input_length >= 0 ? 1 : 0;
  for (int done = 0; result == 1 && done < input_length;) {
    const int take = input_length - done < chunk ? input_length - done : chunk;
    unsigned char block[kMaxModulusBytes];
    std::uint32_t block_length = 0;
    if (RsaPublicEncryptPrepared(block, &block_length, input + done,
                                 static_cast<std::uint32_t>(take), server_key, random) != RSA_OK ||
        *output_length + static_cast<int>(block_length) > output_capacity) {
      result = 0;
      break;
    }
    std::memcpy(output + *output_length, block, block_length);
    *output_length += static_cast<int>(block_length);
    done += take;
  }
  RandomFinal(random);
  return result;
}

void SeedGenerator(RandomState* random, const unsigned char* seed) {
  RandomInit(random);
  RandomUpdate(random, seed, kRandomSeedBytesRequired);
}

}  // namespace

int MakeSessionKeyText(SessionKey* key) {
  unsigned char batch[kDigitDrawBatch];
  bool made = FillSecureRandom(batch, sizeof batch) && DigitsFrom(batch, key);
  if (!made) shared::SecureWipe(key->text, sizeof key->text);
  shared::SecureWipe(batch, sizeof batch);
  return made ? 1 : 0;
}

int EncryptUnderServerKey(const RsaPublicKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length) {
  RsaPreparedKey prepared;
  RsaPrepareKey(&prepared, server_key);
  return EncryptUnderServerKey(&prepared, input, input_length, modulus_bits, output,
                               output_capacity, output_length);
}

int EncryptUnderServerKey(const RsaPreparedKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length) {
  *output_length = 0;
  if ((modulus_bits + 7) / 8 - kRsaChunkReserve <= 0 || input_length < 0) return 0;
  unsigned char seed[kRandomSeedBytesRequired];
  const bool drawn = FillSecureRandom(seed, sizeof seed);
  RandomState random;
  SeedGenerator(&random, seed);
  shared::SecureWipe(seed, sizeof seed);
  if (!drawn) {
    RandomFinal(&random);
    return 0;
  }
  return EncryptChunks(server_key, input, input_length, modulus_bits, output, output_capacity,
                       output_length, &random);
}

namespace {

// A key record made by hand, without its prepared form: prepared here, in a
// frame of its own that the usual path never has on its stack.
__attribute__((noinline)) bool EncryptUnprepared(const RsaPublicKey& public_key,
                                                 const SessionKey* key, unsigned char* output,
                                                 int output_capacity, int* output_length,
                                                 RandomState* random) {
  RsaPreparedKey local;
  RsaPrepareKey(&local, &public_key);
  return EncryptChunks(&local, reinterpret_cast<const unsigned char*>(key->text),
                       kSessionKeyDigits, static_cast<int>(public_key.bits), output,
                       output_capacity, output_length, random) == 1;
}

// One call to the secure source for the digits and the seed alike; the
// draw in a frame of its own, gone before the RSA work begins.
__attribute__((noinline)) bool DrawKeyAndSeed(SessionKey* key, RandomState* random) {
  KeyDraw draw;
  if (!FillSecureRandom(&draw, sizeof draw) || !DigitsFrom(draw.digits, key)) {
    shared::SecureWipe(&draw, sizeof draw);
    return false;
  }
  SeedGenerator(random, draw.seed);
  shared::SecureWipe(&draw, sizeof draw);
  return true;
}

}  // namespace

namespace {

// The key frame's body ("2" and the ciphertext) into body (capacity bytes);
// its length into *body_length.
bool PrepareKeyBody(const ServerKey& server_key, SessionKey* key, unsigned char* body,
                    int capacity, int* body_length) {
  RandomState random;
  if (!DrawKeyAndSeed(key, &random)) return false;
  const RsaPublicKey& public_key = server_key.public_key;
  body[0] = kKeyFrameMark;
  int ciphertext_length = 0;
  const bool encrypted =
      std::memcmp(&server_key.prepared.key, &public_key, sizeof public_key) == 0
          ? EncryptChunks(&server_key.prepared, reinterpret_cast<const unsigned char*>(key->text),
                          kSessionKeyDigits, static_cast<int>(public_key.bits), body + 1,
                          capacity - 1, &ciphertext_length, &random) == 1
          : EncryptUnprepared(public_key, key, body + 1, capacity - 1, &ciphertext_length,
                              &random);
  *body_length = ciphertext_length + 1;
  return encrypted;
}

}  // namespace

bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, Frame* frame) {
  int body_length = 0;
  return PrepareKeyBody(server_key, key, FrameBody(frame), kMaxSentFrameBody, &body_length) &&
         SetFrameLength(frame, body_length);
}

bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, KeyFrame* frame) {
  int body_length = 0;
  if (!PrepareKeyBody(server_key, key, frame->bytes + kFrameLengthDigits, kKeyFrameBodyCapacity,
                      &body_length) ||
      !shared::WriteDecimal(body_length, kFrameLengthDigits, frame->bytes)) {
    return false;
  }
  frame->body_length = body_length;
  return true;
}

}  // namespace authlink
