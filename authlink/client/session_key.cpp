#include "authlink/client/session_key.h"

#include <cstring>

#include "authlink/protocol/control_bytes.h"
#include "authlink/platform/random_source.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// Largest multiple of 10 that fits a byte: bytes below it map evenly.
constexpr unsigned char kDigitDrawLimit = 250;
constexpr int kDigitDrawBatch = 32;

bool SeedGenerator(RandomState* random) {
  RandomInit(random);
  unsigned char seed[kRandomSeedBytesRequired];
  std::uint32_t needed = 0;
  bool ok = true;
  while (ok && RandomBytesNeeded(&needed, random) == RANDOM_OK && needed > 0) {
    std::uint32_t take = needed < sizeof seed ? needed : sizeof seed;
    ok = FillSecureRandom(seed, take);
    if (ok) RandomUpdate(random, seed, take);
  }
  shared::SecureWipe(seed, sizeof seed);
  return ok;
}

}  // namespace

int MakeSessionKeyText(SessionKey* key) {
  std::memset(key->text, 0, sizeof key->text);
  unsigned char draw[kDigitDrawBatch];
  int filled = 0;
  while (filled < kSessionKeyDigits) {
    if (!FillSecureRandom(draw, sizeof draw)) {
      shared::SecureWipe(key->text, sizeof key->text);
      return 0;
    }
    for (int i = 0; i < kDigitDrawBatch && filled < kSessionKeyDigits; ++i) {
      if (draw[i] < kDigitDrawLimit) key->text[filled++] = static_cast<char>('0' + draw[i] % 10);
    }
  }
  shared::SecureWipe(draw, sizeof draw);
  key->text[kSessionKeyDigits] = '\0';
  return 1;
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
  int chunk = (modulus_bits + 7) / 8 - kRsaChunkReserve;
  if (chunk <= 0 || input_length < 0) return 0;
  RandomState random;
  if (!SeedGenerator(&random)) {
    RandomFinal(&random);
    return 0;
  }
  int result = 1;
  for (int done = 0; done < input_length;) {
    int take = input_length - done < chunk ? input_length - done : chunk;
    unsigned char block[kMaxModulusBytes];
    std::uint32_t block_length = 0;
    if (RsaPublicEncryptPrepared(block, &block_length, input + done,
                                 static_cast<std::uint32_t>(take), server_key, &random) != RSA_OK ||
        *output_length + static_cast<int>(block_length) > output_capacity) {
      result = 0;
      break;
    }
    std::memcpy(output + *output_length, block, block_length);
    *output_length += static_cast<int>(block_length);
    done += take;
  }
  RandomFinal(&random);
  return result;
}

int PrepareKeyFrame(const ServerKey& server_key, SessionKey* key, Frame* frame) {
  if (MakeSessionKeyText(key) != 1) return 0;
  const RsaPublicKey& public_key = server_key.public_key;
  unsigned char* body = FrameBody(frame);
  body[0] = kKeyFrameMark;
  int ciphertext_length = 0;
  RsaPreparedKey local;
  const RsaPreparedKey* prepared = &server_key.prepared;
  if (std::memcmp(&prepared->key, &public_key, sizeof public_key) != 0) {
    RsaPrepareKey(&local, &public_key);
    prepared = &local;
  }
  if (EncryptUnderServerKey(prepared, reinterpret_cast<const unsigned char*>(key->text),
                            kSessionKeyDigits, static_cast<int>(public_key.bits), body + 1,
                            kMaxSentFrameBody - 1, &ciphertext_length) != 1) {
    return 0;
  }
  return SetFrameLength(frame, ciphertext_length + 1) ? 1 : 0;
}

}  // namespace authlink
