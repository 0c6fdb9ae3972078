// Sealed frames: SEED-CBC with PKCS #7 padding and a zero vector under the
// session key's 16 digit codes, a fresh context per frame. Sealing writes the
// ciphertext straight into the frame it is sent from; unsealing reads the
// body where it was received. Cipher failures write one English line to
// stderr.
#ifndef AUTHLINK_CLIENT_SEALED_FRAME_H
#define AUTHLINK_CLIENT_SEALED_FRAME_H

#include "authlink/client/session_key.h"
#include "authlink/client/transport.h"
#include "authlink/crypto/seed.h"
#include "authlink/platform/net.h"

namespace authlink {

// Sets up CBC, PKCS #7, zero vector and the key schedule from the first 16
// bytes of key_text. 1, or 0 ("ERROR : SEED_KeySchedule() error!!").
int OpenSeedContext(const char* key_text, SeedAlgInfo* info);

// Seals / unseals length bytes into output, which holds output_capacity
// bytes; *output_length receives the count. 1, or 0 on any cipher failure or
// when the result could pass output_capacity (then nothing is written).
// Nothing is written after the result's last byte.
int SealBytes(const char* key_text, const unsigned char* input, int length,
              unsigned char* output, int output_capacity, int* output_length);
int UnsealBytes(const char* key_text, const unsigned char* input, int length,
                unsigned char* output, int output_capacity, int* output_length);

// Seals mark (mark_length bytes, may be none) followed by message as one
// plaintext into frame's body and sets its length digits. 1, or 0 when the
// plaintext is longer than kMaxSealedPlaintext or the cipher fails.
int SealFrame(Frame* frame, const SessionKey* key, const unsigned char* mark, int mark_length,
              const unsigned char* message, int length);

// Receives one frame into *frame (its body length N in body_length) and
// unseals its body to the start of output (kMessageBufferSize bytes);
// nothing is written after the plaintext, whose length goes to
// *plain_length. A body that does not unseal fails with kUnsealed (up to N
// bytes of output may have been written then). Its reads are bounded as
// ReceiveFrame's.
StepResult ReceiveSealedFrame(NetSocket socket, Frame* frame, unsigned char* output,
                              int* plain_length, const SessionKey* key,
                              const ReceiveLimit& limit);

}  // namespace authlink

#endif
