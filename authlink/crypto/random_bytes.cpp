// MD5-based random-byte generator. The state is a 128-bit big-endian
// counter: output block i is MD5 of (state + i).
#include "authlink/crypto/random_bytes.h"

#include <cstring>

#include "authlink/crypto/md5.h"
#include "shared/secure_wipe.h"

namespace authlink {

int RandomInit(RandomState* random) {
  random->bytesNeeded = kRandomSeedBytesRequired;
  std::memset(random->state, 0, sizeof random->state);
  random->outputAvailable = 0;
  return RANDOM_OK;
}

int RandomUpdate(RandomState* random, const unsigned char* seed, std::uint32_t length) {
  unsigned char digest[kMd5DigestSize];
  Md5Digest(digest, seed, length);
  unsigned carry = 0;
  for (int i = kRandomStateSize - 1; i >= 0; --i) {
    carry += static_cast<unsigned>(random->state[i]) + digest[i];
    random->state[i] = static_cast<unsigned char>(carry);
    carry >>= 8;
  }
  random->bytesNeeded = random->bytesNeeded < length ? 0 : random->bytesNeeded - length;
  shared::SecureWipe(digest, sizeof digest);
  shared::SecureWipe(&carry, sizeof carry);
  return RANDOM_OK;
}

int RandomBytesNeeded(std::uint32_t* count, const RandomState* random) {
  *count = random->bytesNeeded;
  return RANDOM_OK;
}

int RandomGenerate(unsigned char* buffer, std::uint32_t length, RandomState* random) {
  if (random->bytesNeeded != 0) return RANDOM_ERR_NEED_SEED;
  // A corrupt count must not send the copy outside `output`.
  if (random->outputAvailable > kRandomStateSize) random->outputAvailable = 0;
  // Byte loops: the padding of an RSA block draws its bytes one at a time,
  // where a library copy call costs more than the copy.
  while (length > random->outputAvailable) {
    const std::uint32_t available = random->outputAvailable;
    const unsigned char* from = random->output + (kRandomStateSize - available);
    for (std::uint32_t i = 0; i < available; ++i) buffer[i] = from[i];
    buffer += available;
    length -= available;
    Md5Digest(random->output, random->state, kRandomStateSize);
    random->outputAvailable = kRandomStateSize;
    for (int i = kRandomStateSize - 1; i >= 0; --i) {
      if (++random->state[i] != 0) break;
    }
  }
  const unsigned char* from = random->output + (kRandomStateSize - random->outputAvailable);
  for (std::uint32_t i = 0; i < length; ++i) buffer[i] = from[i];
  random->outputAvailable -= length;
  return RANDOM_OK;
}

void RandomFinal(RandomState* random) { shared::SecureWipe(random, sizeof *random); }

}  // namespace authlink
