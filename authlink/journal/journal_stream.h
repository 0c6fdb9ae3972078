// The journal file's format, read and written one record at a time through
// fixed buffers, so a full journal never needs more than one record in memory.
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
#ifndef AUTHLINK_JOURNAL_JOURNAL_STREAM_H
#define AUTHLINK_JOURNAL_JOURNAL_STREAM_H

#include <cstdint>

#include "authlink/crypto/hmac_md5.h"
#include "authlink/crypto/seed.h"
#include "authlink/journal/reversal_journal.h"
#include "authlink/platform/durable_file.h"

namespace authlink {

constexpr int kJournalHeaderSize = 32;
constexpr int kJournalTagSize = 16;
constexpr int kJournalEmptySize = kJournalHeaderSize + kJournalTagSize;
constexpr int kRecordHeadSize = 48;
constexpr int kRecordCapacity = kRecordHeadSize + kMessageBufferSize - 1;
constexpr long long kJournalLargestSize =
    kJournalEmptySize + static_cast<long long>(kJournalCapacity) * kRecordCapacity;
static_assert(kRecordCapacity % 16 == 0, "records are whole cipher blocks");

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

// Reading one file. Every step but kRecord closes the file.
struct JournalReader {
  DurableFile file;
  const JournalKeys* keys;
  HmacMd5Context mac;
  unsigned char chain[kSeedBlockSize];
  long long body_left;
  unsigned next_sequence;  // from the header
  unsigned last_sequence;
  int count;
  const char* problem;
};

// Takes the open file and reads its header: kRecord when records (or the
// end) may be read, else kBad or kFailed.
JournalStep BeginJournalRead(DurableFile file, const JournalKeys* keys, JournalReader* reader);
JournalStep ReadJournalRecord(JournalReader* reader, JournalRecord* record);
// Closes the file and wipes the reader's keyed state.
void EndJournalRead(JournalReader* reader);

// Writing one new file.
struct JournalWriter {
  DurableFile file;
  const JournalKeys* keys;
  HmacMd5Context mac;
  unsigned char chain[kSeedBlockSize];
};

// Writes the header with a fresh random IV.
bool BeginJournalWrite(DurableFile file, const JournalKeys* keys, unsigned next_sequence,
                       JournalWriter* writer);
// Encrypts the record in place (it holds ciphertext afterwards) and appends it.
bool WriteJournalRecord(JournalWriter* writer, JournalRecord* record);
// Appends the tag; the file stays open (DurableFlush it next).
bool FinishJournalWrite(JournalWriter* writer);
// Wipes the writer's keyed state (the file is the caller's).
void EndJournalWrite(JournalWriter* writer);

}  // namespace authlink

#endif
