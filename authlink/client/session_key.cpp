#include "authlink/client/session_key.h"

#include <cstring>

#include "authlink/platform/random_source.h"
#include "shared/decimal_text.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// Largest multiple of 10 that fits a byte: bytes below it map evenly.
constexpr unsigned char kDigitDrawLimit = 250;
constexpr int kDigitDrawBatch = 32;

// What a key draws from the secure source, in one call: the bytes the
// digits come from, then the generator's seed. The two parts do not overlap,
// so the digits are independent of the padding.
struct KeyDraw {
  unsigned char digits[kDigitDrawBatch];
  unsigned char seed[kRandomSeedBytesRequired];
};

// Fills the 16 digits from batch (kDigitDrawBatch bytes from the secure
// source), drawing further batches while too few of its bytes were below the
// limit; then the NUL. False when the source fails.
bool DigitsFrom(unsigned char* batch, SessionKey* key) {
  std::memset(key->text, 0, sizeof key->text);
  int filled = 0;
  for (;;) {
    for (int i = 0; i < kDigitDrawBatch && filled < kSessionKeyDigits; ++i) {
      if (batch[i] < kDigitDrawLimit) key->text[filled++] = static_cast<char>('0' + batch[i] % 10);
    }
    if (filled == kSessionKeyDigits) return true;
    if (!FillSecureRandom(batch, kDigitDrawBatch)) return false;
  }
}

}  // namespace

// The draw in a frame of its own, gone before the RSA work begins.
__attribute__((noinline)) int MakeSessionKeyText(SessionKey* key, RandomState* padding) {
  KeyDraw draw;
  const bool made = FillSecureRandom(&draw, sizeof draw) && DigitsFrom(draw.digits, key);
  if (made) {
    RandomInit(padding);
    RandomUpdate(padding, draw.seed, kRandomSeedBytesRequired);
  } else {
    shared::SecureWipe(key->text, sizeof key->text);
  }
  shared::SecureWipe(&draw, sizeof draw);
  return made ? 1 : 0;
}

int EncryptUnderServerKey(const RsaPreparedKey* server_key, const unsigned char* input,
                          int input_length, int modulus_bits, unsigned char* output,
                          int output_capacity, int* output_length, RandomState* padding) {
  *output_length = 0;
  const int chunk = (modulus_bits + 7) / 8 - kRsaChunkReserve;
  int result = chunk > 0 && input_length >= 0 ? 1 : 0;
  for (int done = 0; result == 1 && done < input_length;) {
    const int take = input_length - done < chunk ? input_length - done : chunk;
    unsigned char block[kMaxModulusBytes];
    std::uint32_t block_length = 0;
    if (RsaPublicEncryptPrepared(block, &block_length, input + done,
                                 static_cast<std::uint32_t>(take), server_key, padding) != RSA_OK ||
        *output_length + static_cast<int>(block_length) > output_capacity) {
      result = 0;
      break;
    }
    std::memcpy(output + *output_length, block, block_length);
    *output_length += static_cast<int>(block_length);
    done += take;
  }
  RandomFinal(padding);
  return result;
}

bool PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, KeyFrame* frame) {
  RandomState padding;
  if (MakeSessionKeyText(key, &padding) != 1) return false;
  const RsaPreparedKey& prepared = server_key.prepared;
  int ciphertext_length = 0;
  const bool encrypted =
      EncryptUnderServerKey(&prepared, reinterpret_cast<const unsigned char*>(key->text),
                            kSessionKeyDigits, static_cast<int>(prepared.key.bits),
                            frame->bytes + kFrameLengthDigits + 1, kKeyFrameBodyCapacity - 1,
                            &ciphertext_length, &padding) == 1;
  frame->body_length = 1 + ciphertext_length;
  return encrypted;
}

StepResult SendSessionKey(NetSocket socket, KeyFrame* frame) {
  shared::WriteDecimal(frame->body_length, kFrameLengthDigits, frame->bytes);
  frame->bytes[kFrameLengthDigits] = kKeyFrameMark;
  return SendAll(socket, frame->bytes, kFrameLengthDigits + frame->body_length);
}

}  // namespace authlink
