#include "authlink/client/sealed_frame.h"

#include <cstdio>
#include <cstring>

#include "shared/secure_wipe.h"

namespace authlink {
namespace {

static_assert(static_cast<std::uint32_t>(kSealedBlockSize) == kSeedBlockSize,
              "a sealed frame's blocks are SEED's");

void Complain(const char* line) { std::fputs(line, stderr); }

typedef int (*InitStep)(SeedAlgInfo*);
typedef int (*UpdateStep)(SeedAlgInfo*, const unsigned char*, std::uint32_t, unsigned char*,
                          std::uint32_t*);
typedef int (*FinalStep)(SeedAlgInfo*, unsigned char*, std::uint32_t*);

struct Direction {
  bool adds_padding;  // sealing grows the range by up to one block
  InitStep init;
  UpdateStep update;
  FinalStep final_step;
  const char* init_error;
  const char* update_error;
  const char* final_error;
};

const Direction kSeal = {true,
                         SEED_EncInit,
                         SEED_EncUpdate,
                         SEED_EncFinal,
                         "ERROR : SEED_EncInit() error!!\n",
                         "ERROR : SEED_EncUpdate() error!!\n",
                         "ERROR : SEED_EncFinal() error!!\n"};
const Direction kUnseal = {false,
                           SEED_DecInit,
                           SEED_DecUpdate,
                           SEED_DecFinal,
                           "ERROR : SEED_DecInit() error!!\n",
                           "ERROR : SEED_DecUpdate() error!!\n",
                           "ERROR : SEED_DecFinal() error!!\n"};

struct ByteRun {
  const unsigned char* data;
  int length;
};

// One CBC stream over the runs in order, straight from the input into the
// output. The final block goes through a local block, so that the pad bytes
// a decryption strips are never written to the output.
int RunCipher(const Direction& direction, const char* key_text, const ByteRun* runs,
              int run_count, unsigned char* output, int output_capacity, int* output_length) {
  *output_length = 0;
  long long total = 0;
  for (int i = 0; i < run_count; ++i) {
    if (runs[i].length < 0) return 0;
    total += runs[i].length;
  }
  // A sealed body is at most one block longer than its plaintext; an unsealed
  // one is never longer than its ciphertext.
  long long bound =
      direction.adds_padding ? (total / kSeedBlockSize + 1) * kSeedBlockSize : total;
  if (bound > output_capacity) return 0;
  SeedAlgInfo info;
  if (OpenSeedContext(key_text, &info) != 1) {
    Complain("ERROR : SetSeedAlgInfo error!!\n");
    shared::SecureWipe(&info, sizeof info);
    return 0;
  }
  unsigned char last[kSeedBlockSize];
  std::uint32_t produced = 0;
  int result = 0;
  if (direction.init(&info) != SEED_OK) {
    Complain(direction.init_error);
    goto finish;
  }
  for (int i = 0; i < run_count; ++i) {
    if (runs[i].length == 0) continue;
    if (direction.update(&info, runs[i].data, static_cast<std::uint32_t>(runs[i].length),
                         output + *output_length, &produced) != SEED_OK) {
      Complain(direction.update_error);
      goto finish;
    }
    *output_length += static_cast<int>(produced);
  }
  if (direction.final_step(&info, last, &produced) != SEED_OK) {
    Complain(direction.final_error);
    goto finish;
  }
  std::memcpy(output + *output_length, last, produced);
  *output_length += static_cast<int>(produced);
  result = 1;
finish:
  shared::SecureWipe(&info, sizeof info);
  shared::SecureWipe(last, sizeof last);
  return result;
}

}  // namespace

int OpenSeedContext(const char* key_text, SeedAlgInfo* info) {
  unsigned char iv[kSeedBlockSize];
  unsigned char key[kSeedKeySize];
  std::memset(iv, 0, sizeof iv);
  std::memcpy(key, key_text, sizeof key);
  SetSeedAlgInfo(kSeedModeCbc, kSeedPaddingPkcs, iv, info);
  int status = SEED_KeySchedule(key, sizeof key, info);
  shared::SecureWipe(key, sizeof key);
  if (status != SEED_OK) {
    Complain("ERROR : SEED_KeySchedule() error!!\n");
    return 0;
  }
  return 1;
}

int SealBytes(const char* key_text, const unsigned char* input, int length,
              unsigned char* output, int output_capacity, int* output_length) {
  const ByteRun run = {input, length};
  return RunCipher(kSeal, key_text, &run, 1, output, output_capacity, output_length);
}

int UnsealBytes(const char* key_text, const unsigned char* input, int length,
                unsigned char* output, int output_capacity, int* output_length) {
  const ByteRun run = {input, length};
  return RunCipher(kUnseal, key_text, &run, 1, output, output_capacity, output_length);
}

int SealFrame(Frame* frame, const SessionKey* key, const unsigned char* mark, int mark_length,
              const unsigned char* message, int length) {
  if (mark_length < 0 || length < 0 || mark_length + length > kMaxSealedPlaintext) return 0;
  const ByteRun runs[] = {{mark, mark_length}, {message, length}};
  int sealed = 0;
  if (RunCipher(kSeal, key->text, runs, 2, FrameBody(frame), kMaxSentFrameBody, &sealed) != 1) {
    return 0;
  }
  return SetFrameLength(frame, sealed) ? 1 : 0;
}

StepResult ReceiveSealedFrame(NetSocket socket, Frame* frame, unsigned char* output,
                              int* plain_length, const SessionKey* key,
                              const ReceiveLimit& limit) {
  *plain_length = 0;
  const StepResult received = ReceiveFrame(socket, frame, limit);
  if (Failed(received)) return received;
  int plain = 0;
  if (UnsealBytes(key->text, FrameBody(*frame), frame->body_length, output, kMessageBufferSize,
                  &plain) != 1) {
    return {Fault::kUnsealed, 0};
  }
  *plain_length = plain;
  return kStepDone;
}

}  // namespace authlink
