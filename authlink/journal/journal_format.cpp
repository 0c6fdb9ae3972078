// The journal file format (see journal_format.h): the SEED toolkit's CBC over
// the records, HMAC-MD5 over everything stored, verified before anything
// read is trusted.
#include "authlink/journal/journal_format.h"

#include <cstring>

#include "authlink/platform/random_source.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

constexpr unsigned char kMagic[6] = {'A', 'L', 'R', 'E', 'V', 'J'};
constexpr unsigned char kVersion = 1;
constexpr int kIvOffset = 16;
constexpr char kCipherKeyLabel[] = "authlink reversal journal cipher key";
constexpr char kTagKeyLabel[] = "authlink reversal journal tag key";
constexpr int kBlock = static_cast<int>(kSeedBlockSize);
constexpr int kAddressOffset = 28;
// A record that decrypts to nonsense is no different from a wrong tag: both
// come from an altered file or another key.
constexpr char kNotAuthentic[] = "fails authentication (altered, or written under another key)";

// Each byte is widened before its shift: p[0] alone would be promoted to int, and a value of 0x80
// or more shifted by 24 would reach the sign bit.
std::uint32_t LoadBig(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

void StoreBig(unsigned char* p, std::uint32_t value) {
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

int LoadInt(const unsigned char* p) { return static_cast<int>(LoadBig(p)); }
void StoreInt(unsigned char* p, int value) { StoreBig(p, static_cast<std::uint32_t>(value)); }

// Rounds the reversal up to whole blocks behind the 48-byte head: lengths 1 and 16 both give 64,
// 17 gives 80, and 2048 gives 2096, the full kRecordCapacity. A length near the largest int would
// overflow the sum, so it is bounded before it comes here.
int RecordSize(int length) { return kRecordHeadSize + (length + kBlock - 1) / kBlock * kBlock; }

bool AllZero(const unsigned char* p, int n) {
  unsigned char any = 0;
  for (int i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

// Derives one key as the HMAC-MD5 of the label under the journal key. The label's final zero is
// left out; changing that or a label's text gives other keys, and existing journals then fail
// their tag.
void Label(const unsigned char key[kJournalKeySize], const char* label,
           unsigned char out[kHmacMd5Size]) {
  HmacMd5Context context;
  HmacMd5Init(&context, key, kJournalKeySize);
  HmacMd5Update(&context, reinterpret_cast<const unsigned char*>(label),
                static_cast<std::uint32_t>(std::strlen(label)));
  HmacMd5Final(out, &context);
}

// The toolkit's CBC without padding, under the journal's cipher key.
void ArmCipher(const JournalKeys* keys, const unsigned char* iv, SeedAlgInfo* cbc) {
  // The round keys were expanded once by DeriveJournalKeys, so no key schedule runs per file. The
  // caller follows with SEED_EncInit or SEED_DecInit before any data goes through.
  SetSeedAlgInfo(kSeedModeCbc, kSeedPaddingNone, iv, cbc);
  std::memcpy(cbc->roundKeys, keys->cipher, sizeof cbc->roundKeys);
}

// The file's next bytes as stored, at most want of them, from the buffer
// (filled again once all of it is taken): how many there are at *bytes, 0
// when the file could not be read. Every piece is whole blocks but at the
// end, since fills and everything taken are.
int Take(JournalReader* reader, int want, const unsigned char** bytes) {
  // Refills only when empty, so a call can return less than want: with 16 bytes left in the
  // buffer, a want of 64 yields 16 and the caller asks again. The pointer given out lies in the
  // buffer and holds only until a later call refills it.
  if (reader->used == reader->buffered) {
    const int fill =
        reader->unread < kJournalBufferSize ? static_cast<int>(reader->unread) : kJournalBufferSize;
    if (fill == 0 || !ReadFileBytes(reader->file, reader->buffer->bytes, fill)) return 0;
    reader->unread -= fill;
    reader->buffered = fill;
    reader->used = 0;
  }
  const int left = reader->buffered - reader->used;
  const int taken = want < left ? want : left;
  *bytes = reader->buffer->bytes + reader->used;
  reader->used += taken;
  return taken;
}

// Authenticates and decrypts the next size bytes of the body into data.
// The toolkit keeps the last block it was given back for its final, so the
// cipher is given one block ahead of what is wanted, and the body's last
// block comes from the final.
bool ReadBody(JournalReader* reader, unsigned char* data, int size) {
  int made = 0;
  while (made < size) {
    std::uint32_t out = 0;
    int result = SEED_OK;
    if (reader->undeciphered == 0) {
      result = SEED_DecFinal(&reader->cbc, data + made, &out);
    } else {
      // Take a first record of 48 + 16 bytes with more behind it: the head asks for 64 and gets 48
      // out, one block staying pending; the rest then asks for 16 and gets 16. If that record is
      // the whole body, the head's 64 bytes use up undeciphered and the rest comes from
      // SEED_DecFinal.
      const int ahead = reader->cbc.pendingCount == 0 ? kBlock : 0;
      long long want = size - made + ahead;
      if (want > reader->undeciphered) want = reader->undeciphered;
      const unsigned char* piece = nullptr;
      const int got = Take(reader, static_cast<int>(want), &piece);
      if (got == 0) return false;
      HmacMd5Update(&reader->mac, piece, static_cast<std::uint32_t>(got));
      result = SEED_DecUpdate(&reader->cbc, piece, static_cast<std::uint32_t>(got), data + made,
                              &out);
      reader->undeciphered -= got;
    }
    // No output is normal while the cipher holds back its only block, but with nothing left to
    // feed it the loop could never reach size.
    if (result != SEED_OK || (out == 0 && reader->undeciphered == 0)) return false;
    made += static_cast<int>(out);
  }
  reader->body_left -= size;
  return true;
}

// Each end of a read, good or bad, passes here: the file is closed and the keyed state wiped, so
// no further record can be read, while problem stays readable for the caller.
JournalStep Stop(JournalReader* reader, JournalStep step, const char* problem) {
  reader->problem = problem;
  EndJournalRead(reader);
  return step;
}

JournalStep CheckTag(JournalReader* reader) {
  const unsigned char* stored = nullptr;
  unsigned char computed[kHmacMd5Size];
  // The tag comes in one piece: header, body and buffer are whole blocks, so it never straddles
  // two fills.
  if (Take(reader, kJournalTagSize, &stored) != kJournalTagSize) {
    return Stop(reader, JournalStep::kFailed, "");
  }
  HmacMd5Final(computed, &reader->mac);
  unsigned char difference = 0;
  // Gathers the differences of all 16 bytes instead of leaving at the first, so the time taken
  // does not tell how many leading bytes matched.
  for (int i = 0; i < kJournalTagSize; ++i) difference |= stored[i] ^ computed[i];
  if (difference != 0) {
    return Stop(reader, JournalStep::kBad, kNotAuthentic);
  }
  return Stop(reader, JournalStep::kEnd, "");
}

// Writes what the buffer holds.
bool Drain(JournalWriter* writer) {
  const int size = writer->buffered;
  writer->buffered = 0;
  return WriteFileBytes(writer->file, writer->buffer->bytes, size);
}

// Appends size bytes (whole blocks) to the file through the buffer,
// encrypted or as they are, and authenticates them as stored.
bool Put(JournalWriter* writer, const unsigned char* bytes, int size, bool encrypt) {
  while (size > 0) {
    // A full buffer is written only when more has to go in. After the 32-byte header 4064 bytes
    // are free: a first record of 2096 leaves 1968, and a second of that size is split into 1968
    // and 128, both whole blocks.
    if (writer->buffered == kJournalBufferSize && !Drain(writer)) return false;
    const int room = kJournalBufferSize - writer->buffered;
    const int piece = size < room ? size : room;
    unsigned char* at = writer->buffer->bytes + writer->buffered;
    std::uint32_t out = static_cast<std::uint32_t>(piece);
    if (!encrypt) {
      std::memcpy(at, bytes, static_cast<std::size_t>(piece));
    } else if (SEED_EncUpdate(&writer->cbc, bytes, out, at, &out) != SEED_OK) {
      return false;
    }
    HmacMd5Update(&writer->mac, at, out);
    writer->buffered += static_cast<int>(out);
    bytes += piece;
    size -= piece;
  }
  return true;
}

}  // namespace

// Keeps the SEED key only in expanded form, as the round keys ArmCipher copies, and the tag key as
// the raw bytes HmacMd5Init takes. The unexpanded cipher key and the schedule are wiped from the
// stack.
void DeriveJournalKeys(const unsigned char key[kJournalKeySize], JournalKeys* keys) {
  unsigned char cipher_key[kHmacMd5Size];
  Label(key, kCipherKeyLabel, cipher_key);
  SeedAlgInfo schedule;
  SEED_KeySchedule(cipher_key, kSeedKeySize, &schedule);
  std::memcpy(keys->cipher, schedule.roundKeys, sizeof keys->cipher);
  Label(key, kTagKeyLabel, keys->tag);
  shared::SecureWipe(cipher_key, sizeof cipher_key);
  shared::SecureWipe(&schedule, sizeof schedule);
}

void WipeJournalKeys(JournalKeys* keys) { shared::SecureWipe(keys, sizeof *keys); }

unsigned RecordSequence(const JournalRecord& record) { return LoadBig(record.bytes); }

long long RecordStoredAt(const JournalRecord& record) {
  const unsigned char* p = record.bytes;
  return static_cast<long long>(static_cast<unsigned long long>(LoadBig(p + 4)) << 32 |
                                LoadBig(p + 8));
}

// Sequence and time come from the arguments, not from the entry. The entry's length must be 1 to
// 2048 and its address at most 15 characters, since both are copied unchecked.
void PackJournalRecord(const JournalEntry& entry, unsigned sequence, long long stored_at,
                       JournalRecord* record) {
  unsigned char* p = record->bytes;
  std::memset(p, 0, kRecordHeadSize);
  StoreBig(p, sequence);
  const auto time = static_cast<unsigned long long>(stored_at);
  StoreBig(p + 4, static_cast<std::uint32_t>(time >> 32));
  StoreBig(p + 8, static_cast<std::uint32_t>(time));
  StoreInt(p + 12, entry.server_port);
  StoreInt(p + 16, entry.message_kind);
  StoreInt(p + 20, entry.receive_timeout);
  StoreInt(p + 24, entry.length);
  std::memcpy(p + kAddressOffset, entry.server_address,
              std::strlen(entry.server_address));  // terminated inside, checked by the caller
  record->size = RecordSize(entry.length);
  // The fill has to be zero, or ReadJournalRecord refuses the record: a length of 20 gives 80
  // bytes, of which the last 12 stay zero.
  std::memset(p + kRecordHeadSize, 0, static_cast<std::size_t>(record->size - kRecordHeadSize));
  std::memcpy(p + kRecordHeadSize, entry.reversal, static_cast<std::size_t>(entry.length));
}

// The length is used as it stands, so the record must come from PackJournalRecord or have passed
// ReadJournalRecord's checks. Clearing the entry first leaves zeros behind the reversal.
void UnpackJournalRecord(const JournalRecord& record, JournalEntry* entry) {
  const unsigned char* p = record.bytes;
  std::memset(entry, 0, sizeof *entry);
  entry->sequence = LoadBig(p);
  entry->stored_at = RecordStoredAt(record);
  entry->server_port = LoadInt(p + 12);
  entry->message_kind = LoadInt(p + 16);
  entry->receive_timeout = LoadInt(p + 20);
  entry->length = LoadInt(p + 24);
  std::memcpy(entry->server_address, p + kAddressOffset, kServerAddressCapacity);
  std::memcpy(entry->reversal, p + kRecordHeadSize, static_cast<std::size_t>(entry->length));
}

// The reader owns the file from here on: each failure closes it through Stop. A kRecord proves
// nothing yet, because the tag is compared only after the last record.
JournalStep BeginJournalRead(OwnedFile file, const JournalKeys* keys, JournalBuffer* buffer,
                             JournalReader* reader) {
  std::memset(reader, 0, sizeof *reader);
  reader->file = file;
  reader->buffer = buffer;
  HmacMd5Init(&reader->mac, keys->tag, kHmacMd5Size);
  const long long size = FileSize(file);
  if (size < 0) return Stop(reader, JournalStep::kFailed, "");
  // 48 bytes is an empty journal and 112 one with a single shortest record; 100 is refused, since
  // the 52 left over is no multiple of 16.
  if (size < kJournalEmptySize || (size - kJournalEmptySize) % kBlock != 0) {
    return Stop(reader, JournalStep::kBad, "is truncated or torn");
  }
  if (size > kJournalLargestSize)
    return Stop(reader, JournalStep::kBad, "is too large for a journal");
  reader->unread = size;
  const unsigned char* header = nullptr;
  if (Take(reader, kJournalHeaderSize, &header) != kJournalHeaderSize) {
    return Stop(reader, JournalStep::kFailed, "");
  }
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return Stop(reader, JournalStep::kBad, "is not a reversal journal");
  }
  reader->next_sequence = LoadBig(header + 8);
  if (header[6] != kVersion || header[7] != 0 || reader->next_sequence == 0 ||
      !AllZero(header + 12, 4)) {
    return Stop(reader, JournalStep::kBad, "has an unknown version or a malformed header");
  }
  HmacMd5Update(&reader->mac, header, kJournalHeaderSize);
  ArmCipher(keys, header + kIvOffset, &reader->cbc);
  SEED_DecInit(&reader->cbc);
  reader->body_left = size - kJournalEmptySize;
  // Two counts, since the cipher runs ahead: undeciphered drops as stored bytes are fed in,
  // body_left as plain bytes come out.
  reader->undeciphered = reader->body_left;
  return JournalStep::kRecord;
}

JournalStep ReadJournalRecord(JournalReader* reader, JournalRecord* record) {
  if (reader->body_left == 0) return CheckTag(reader);
  if (reader->body_left < kRecordHeadSize || reader->count == kJournalCapacity) {
    return Stop(reader, JournalStep::kBad, kNotAuthentic);
  }
  unsigned char* p = record->bytes;
  if (!ReadBody(reader, p, kRecordHeadSize)) return Stop(reader, JournalStep::kFailed, "");
  const unsigned sequence = LoadBig(p);
  const int length = LoadInt(p + 24);
  // Checked before the rest is read, to keep it inside record->bytes and the body. last_sequence
  // starts at 0, so sequence 0 is refused and numbers must strictly rise. The length bounds stand
  // before RecordSize, which could overflow, and the address must end in a zero so that strlen
  // below stops.
  if (sequence <= reader->last_sequence || sequence >= reader->next_sequence || length < 1 ||
      length > kMessageBufferSize - 1 || RecordSize(length) - kRecordHeadSize > reader->body_left ||
      p[kAddressOffset + kServerAddressCapacity - 1] != 0 || !AllZero(p + 44, 4)) {
    return Stop(reader, JournalStep::kBad, kNotAuthentic);
  }
  record->size = RecordSize(length);
  const int rest = record->size - kRecordHeadSize;
  if (!ReadBody(reader, p + kRecordHeadSize, rest)) return Stop(reader, JournalStep::kFailed, "");
  const int address_length =
      static_cast<int>(std::strlen(reinterpret_cast<char*>(p + kAddressOffset)));
  if (!AllZero(p + kRecordHeadSize + length, rest - length) ||
      !AllZero(p + kAddressOffset + address_length, kServerAddressCapacity - address_length)) {
    return Stop(reader, JournalStep::kBad, kNotAuthentic);
  }
  reader->last_sequence = sequence;
  ++reader->count;
  return JournalStep::kRecord;
}

void EndJournalRead(JournalReader* reader) {
  CloseOwnedFile(&reader->file);
  shared::SecureWipe(&reader->cbc, sizeof reader->cbc);
  shared::SecureWipe(&reader->mac, sizeof reader->mac);
}

// next_sequence must be at least 1 and above the sequence of every record written, or reading
// refuses the file. On false the file is still open and the caller's to close.
bool BeginJournalWrite(OwnedFile file, const JournalKeys* keys, unsigned next_sequence,
                       JournalBuffer* buffer, JournalWriter* writer) {
  std::memset(writer, 0, sizeof *writer);
  writer->file = file;
  writer->buffer = buffer;
  unsigned char header[kJournalHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  header[6] = kVersion;
  StoreBig(header + 8, next_sequence);
  // CBC needs a new IV for each file under the same key; otherwise journals that start alike would
  // have equal first blocks.
  if (!FillSecureRandom(header + kIvOffset, kBlock)) return false;
  ArmCipher(keys, header + kIvOffset, &writer->cbc);
  SEED_EncInit(&writer->cbc);
  HmacMd5Init(&writer->mac, keys->tag, kHmacMd5Size);
  return Put(writer, header, sizeof header, false);
}

bool WriteJournalRecord(JournalWriter* writer, const JournalRecord& record) {
  return Put(writer, record.bytes, record.size, true);
}

bool FinishJournalWrite(JournalWriter* writer) {
  unsigned char tag[kHmacMd5Size];
  HmacMd5Final(tag, &writer->mac);
  // Makes room for the tag: the fill is a multiple of 16, so a buffer that is not full has at
  // least 16 bytes free. The tag goes in as it is, neither encrypted nor authenticated.
  if (writer->buffered == kJournalBufferSize && !Drain(writer)) return false;
  std::memcpy(writer->buffer->bytes + writer->buffered, tag, sizeof tag);
  writer->buffered += static_cast<int>(sizeof tag);
  return Drain(writer);
}

void EndJournalWrite(JournalWriter* writer) {
  shared::SecureWipe(&writer->cbc, sizeof writer->cbc);
  shared::SecureWipe(&writer->mac, sizeof writer->mac);
}

}  // namespace authlink
