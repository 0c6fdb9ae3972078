#include "authlink/client/sealed_frame.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/transport.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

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

// One pass over the range in pieces; the pieces form one CBC stream.
int RunCipher(const Direction& direction, const char* key_text, const unsigned char* input,
              int length, unsigned char* output, int output_capacity, int* output_length) {
  *output_length = 0;
  if (length < 0) return 0;
  // A sealed body is at most one block longer than its plaintext; an unsealed
  // one is never longer than its ciphertext.
  long long bound = direction.adds_padding
                        ? (static_cast<long long>(length) / kSeedBlockSize + 1) * kSeedBlockSize
                        : length;
  if (bound > output_capacity) return 0;
  SeedAlgInfo info;
  if (OpenSeedContext(key_text, &info) != 1) {
    Complain("ERROR : SetSeedAlgInfo error!!\n");
    shared::SecureWipe(&info, sizeof info);
    return 0;
  }
  unsigned char piece_in[kSealPieceBufferSize];
  unsigned char piece_out[kSealPieceBufferSize];
  int result = 0;
  int done = 0;
  if (direction.init(&info) != SEED_OK) {
    Complain(direction.init_error);
    goto finish;
  }
  do {
    int take = length - done < kSealPieceSize ? length - done : kSealPieceSize;
    std::memset(piece_in, 0, sizeof piece_in);
    std::memset(piece_out, 0, sizeof piece_out);
    if (take > 0) std::memcpy(piece_in, input + done, take);
    std::uint32_t produced = 0;
    if (direction.update(&info, piece_in, static_cast<std::uint32_t>(take), piece_out,
                         &produced) != SEED_OK) {
      Complain(direction.update_error);
      goto finish;
    }
    std::memcpy(output + *output_length, piece_out, produced);
    *output_length += static_cast<int>(produced);
    done += take;
  } while (done < length);
  {
    std::memset(piece_out, 0, sizeof piece_out);
    std::uint32_t produced = 0;
    if (direction.final_step(&info, piece_out, &produced) != SEED_OK) {
      Complain(direction.final_error);
      goto finish;
    }
    std::memcpy(output + *output_length, piece_out, produced);
    *output_length += static_cast<int>(produced);
    result = 1;
  }
finish:
  shared::SecureWipe(&info, sizeof info);
  shared::SecureWipe(piece_in, sizeof piece_in);
  shared::SecureWipe(piece_out, sizeof piece_out);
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
  return RunCipher(kSeal, key_text, input, length, output, output_capacity, output_length);
}

int UnsealBytes(const char* key_text, const unsigned char* input, int length,
                unsigned char* output, int output_capacity, int* output_length) {
  return RunCipher(kUnseal, key_text, input, length, output, output_capacity, output_length);
}

int SendSealedFrame(NetSocket socket, const unsigned char* plaintext, int length,
                    const SessionKey* key, char* error_text) {
  if (length < 0 || length > kMaxSealedPlaintext) return -1;
  unsigned char ciphertext[kMessageBufferSize];
  std::memset(ciphertext, 0, sizeof ciphertext);
  int sealed = 0;
  if (SealBytes(key->text, plaintext, length, ciphertext, sizeof ciphertext, &sealed) != 1) {
    return -1;
  }
  return SendFrame(socket, ciphertext, sealed, error_text);
}

int ReceiveSealedFrame(NetSocket socket, unsigned char* output, const SessionKey* key,
                       char* error_text) {
  unsigned char body[kMessageBufferSize];
  int length = ReceiveFrame(socket, body, error_text);
  if (length < 0) return -1;
  int plain = 0;
  int status = UnsealBytes(key->text, body, length, output, kMessageBufferSize, &plain);
  return status == 1 ? length : -1;
}

}  // namespace authlink
