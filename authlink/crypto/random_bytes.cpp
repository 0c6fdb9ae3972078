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

namespace {

// state += 1 as a 128-bit big-endian number, wrapping.
void Increment(unsigned char* state) {
  for (int i = kRandomStateSize - 1; i >= 0; --i) {
    if (++state[i] != 0) break;
  }
}

}  // namespace

int RandomGenerate(unsigned char* buffer, std::uint32_t length, RandomState* random) {
  if (random->bytesNeeded != 0) return RANDOM_ERR_NEED_SEED;
  // A corrupt count must not send the copy outside `output`.
  if (random->outputAvailable > kRandomStateSize) random->outputAvailable = 0;
  // Byte loops: the padding of an RSA block draws its bytes in short
  // requests, where a library copy call costs more than the copy.
  const std::uint32_t available = random->outputAvailable;
  const std::uint32_t first = length < available ? length : available;
  const unsigned char* from = random->output + (kRandomStateSize - available);
  for (std::uint32_t i = 0; i < first; ++i) buffer[i] = from[i];
  random->outputAvailable -= first;
  buffer += first;
  length -= first;
  // The next blocks MD5(state), MD5(state + 1), ..., several side by side;
  // the last one becomes `output`, the others go to the buffer whole.
  unsigned char messages[kMd5Lanes * kRandomStateSize];
  unsigned char digests[kMd5Lanes * kRandomStateSize];
  while (length > 0) {
    const std::uint32_t blocks = (length + kRandomStateSize - 1) / kRandomStateSize;
    const int count = blocks < static_cast<std::uint32_t>(kMd5Lanes) ? static_cast<int>(blocks) : kMd5Lanes;
    for (int j = 0; j < count; ++j) {
      std::memcpy(messages + kRandomStateSize * j, random->state, kRandomStateSize);
      Increment(random->state);
    }
    if (count == 1) {
      Md5Digest(digests, messages, kRandomStateSize);
    } else {
      Md5DigestSixteen(digests, messages, count);
    }
    const std::uint32_t whole = static_cast<std::uint32_t>(count - 1) * kRandomStateSize;
    for (std::uint32_t i = 0; i < whole; ++i) buffer[i] = digests[i];
    buffer += whole;
    length -= whole;
    std::memcpy(random->output, digests + whole, kRandomStateSize);
    const std::uint32_t last = length < kRandomStateSize ? length : kRandomStateSize;
    for (std::uint32_t i = 0; i < last; ++i) buffer[i] = random->output[i];
    random->outputAvailable = kRandomStateSize - last;
    buffer += last;
    length -= last;
  }
  shared::SecureWipe(messages, sizeof messages);
  shared::SecureWipe(digests, sizeof digests);
  return RANDOM_OK;
}

void RandomFinal(RandomState* random) { shared::SecureWipe(random, sizeof *random); }

}  // namespace authlink
