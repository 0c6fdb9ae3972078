#include "authlink/client/session_key.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/server_key_cache.h"
#include "authlink/client/transport.h"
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
                          int* output_length) {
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
    if (RsaPublicEncrypt(block, &block_length, input + done, static_cast<std::uint32_t>(take),
                         server_key, &random) != RSA_OK ||
        *output_length + static_cast<int>(block_length) > kMessageBufferSize) {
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

int SendSessionKey(NetSocket socket, SessionKey* key, char* error_text) {
  ServerKey loaded;
  if (!LoadServerKey(&loaded)) return -1;
  const RsaPublicKey& server_key = loaded.public_key;
  if (MakeSessionKeyText(key) != 1) return -1;
  unsigned char ciphertext[kMessageBufferSize];
  std::memset(ciphertext, 0, sizeof ciphertext);
  int ciphertext_length = 0;
  if (EncryptUnderServerKey(&server_key, reinterpret_cast<const unsigned char*>(key->text),
                            kSessionKeyDigits, static_cast<int>(server_key.bits), ciphertext,
                            &ciphertext_length) != 1 ||
      ciphertext_length + 1 > kMaxSentFrameBody) {
    return -1;
  }
  unsigned char body[kMessageBufferSize];
  body[0] = kKeyFrameMark;
  std::memcpy(body + 1, ciphertext, ciphertext_length);
  return SendFrame(socket, body, ciphertext_length + 1, error_text);
}

}  // namespace authlink
