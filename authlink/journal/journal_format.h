// The journal file's format, read and written whole in one pass, each file
// through one buffer of the caller's, so that a full journal never needs
// more than one record and one buffer in memory.
//
//   header  32 bytes, in the clear, big-endian numbers:
//             0  6  magic "ALREVJ"
//             6  1  format version, 1
//             7  1  zero
//             8  4  next sequence (the one the next stored entry gets; >= 1)
//            12  4  zero
//            16 16  IV of the body
//   body    the records, one after the other in sequence order, encrypted
//           together with SEED-CBC under the cipher key and the IV (no
//           padding: every record is a whole number of blocks)
//   tag     16 bytes: HMAC-MD5 under the tag key of header and body as stored
//
// A record in the clear, big-endian numbers:
//             0  4  sequence
//             4  8  stored at, seconds since 1970 (two's complement)
//            12  4  server port
//            16  4  message kind
//            20  4  receive time-out
//            24  4  length of the reversal, 1..2048
//            28 16  server address, zero-terminated, zero-filled
//            44  4  zero
//            48     the reversal, zero-filled to a multiple of 16 bytes
//
// The two keys are HMAC-MD5 of the journal key over the texts
// "authlink reversal journal cipher key" and "authlink reversal journal tag
// key". An empty journal is the header and the tag alone (48 bytes). The
// entry count is not stored: it is the number of records the body holds.
#ifndef AUTHLINK_JOURNAL_JOURNAL_FORMAT_H
#define AUTHLINK_JOURNAL_JOURNAL_FORMAT_H

#include <cstdint>

#include "authlink/crypto/hmac_md5.h"
#include "authlink/crypto/seed.h"
#include "authlink/journal/reversal_journal.h"
#include "authlink/platform/owned_file.h"

namespace authlink {

constexpr int kJournalHeaderSize = 32;
constexpr int kJournalTagSize = 16;
constexpr int kJournalEmptySize = kJournalHeaderSize + kJournalTagSize;
constexpr int kRecordHeadSize = 48;
constexpr int kRecordCapacity = kRecordHeadSize + kMessageBufferSize - 1;
constexpr long long kJournalLargestSize =
    kJournalEmptySize + static_cast<long long>(kJournalCapacity) * kRecordCapacity;
static_assert(kRecordCapacity % 16 == 0, "records are whole cipher blocks");

// The bytes of a file that one read or write call moves: a whole number of
// cipher blocks, so that no block is split between two fills.
constexpr int kJournalBufferSize = 4096;
static_assert(kJournalBufferSize % kSeedBlockSize == 0, "buffers hold whole blocks");
struct JournalBuffer {
  unsigned char bytes[kJournalBufferSize];
};

// The two keys derived from the journal key (JournalKeys, reversal_journal.h).
void DeriveJournalKeys(const unsigned char key[kJournalKeySize], JournalKeys* keys);
void WipeJournalKeys(JournalKeys* keys);

// One record in the clear (card data: wipe it after use).
struct JournalRecord {
  unsigned char bytes[kRecordCapacity];
  int size;
};

unsigned RecordSequence(const JournalRecord& record);
long long RecordStoredAt(const JournalRecord& record);
void PackJournalRecord(const JournalEntry& entry, unsigned sequence, long long stored_at,
                       JournalRecord* record);
void UnpackJournalRecord(const JournalRecord& record, JournalEntry* entry);

enum class JournalStep {
  kRecord,  // a record was read (authentic only once kEnd follows)
  kEnd,     // no more records, and the tag proved the whole file authentic
  kBad,     // not a journal of this key: problem says why
  kFailed,  // it could not be read
};

// Reading one file: its bytes as stored pass through buffer, the body is
// decrypted from there into the record.
struct JournalReader {
  OwnedFile file;
  JournalBuffer* buffer;
  int buffered;            // bytes of the file in buffer
  int used;                // of those, the ones taken
  long long unread;        // bytes of the file not read yet
  long long undeciphered;  // body bytes not given to the cipher yet
  long long body_left;     // body bytes not yet in a record
  SeedAlgInfo cbc;
  HmacMd5Context mac;
  unsigned next_sequence;  // from the header
  unsigned last_sequence;
  int count;
  const char* problem;
};

// Takes the open file and reads its header: kRecord when records (or the
// end) may be read, else kBad or kFailed.
JournalStep BeginJournalRead(OwnedFile file, const JournalKeys* keys, JournalBuffer* buffer,
                             JournalReader* reader);
JournalStep ReadJournalRecord(JournalReader* reader, JournalRecord* record);
// Closes the file and wipes the reader's keyed state.
void EndJournalRead(JournalReader* reader);

// Writing one new file: the header, the encrypted records and the tag are
// gathered in buffer and written whenever it is full.
struct JournalWriter {
  OwnedFile file;
  JournalBuffer* buffer;
  int buffered;
  SeedAlgInfo cbc;
  HmacMd5Context mac;
};

// Starts the file with a header of a fresh random IV.
bool BeginJournalWrite(OwnedFile file, const JournalKeys* keys, unsigned next_sequence,
                       JournalBuffer* buffer, JournalWriter* writer);
// Appends the record, encrypted; false when a write failed.
bool WriteJournalRecord(JournalWriter* writer, const JournalRecord& record);
// Appends the tag and writes what the buffer holds; the file stays open
// (FlushOwnedFile it next).
bool FinishJournalWrite(JournalWriter* writer);
// Wipes the writer's keyed state (the file is the caller's).
void EndJournalWrite(JournalWriter* writer);

}  // namespace authlink

#endif
