// The journal file format (see journal_stream.h): SEED-CBC over the records,
// HMAC-MD5 over everything stored, verified before anything read is trusted.
#include "authlink/journal/journal_stream.h"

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

int RecordSize(int length) { return kRecordHeadSize + (length + kBlock - 1) / kBlock * kBlock; }

bool AllZero(const unsigned char* p, int n) {
  unsigned char any = 0;
  for (int i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

void Label(const unsigned char key[kJournalKeySize], const char* label,
           unsigned char out[kHmacMd5Size]) {
  HmacMd5Context context;
  HmacMd5Init(&context, key, kJournalKeySize);
  HmacMd5Update(&context, reinterpret_cast<const unsigned char*>(label),
                static_cast<std::uint32_t>(std::strlen(label)));
  HmacMd5Final(out, &context);
}

void EncryptInPlace(const JournalKeys* keys, unsigned char* chain, unsigned char* data, int size) {
  for (int at = 0; at < size; at += kBlock) {
    for (int i = 0; i < kBlock; ++i) data[at + i] ^= chain[i];
    SEED_EncryptBlock(keys->cipher, data + at);
    std::memcpy(chain, data + at, kBlock);
  }
}

void DecryptInPlace(const JournalKeys* keys, unsigned char* chain, unsigned char* data, int size) {
  unsigned char cipher[kSeedBlockSize];
  for (int at = 0; at < size; at += kBlock) {
    std::memcpy(cipher, data + at, kBlock);
    SEED_DecryptBlock(keys->cipher, data + at);
    for (int i = 0; i < kBlock; ++i) data[at + i] ^= chain[i];
    std::memcpy(chain, cipher, kBlock);
  }
}

// Reads, authenticates and decrypts the next size bytes of the body.
bool ReadBody(JournalReader* reader, unsigned char* data, int size) {
  if (!DurableRead(reader->file, data, size)) return false;
  HmacMd5Update(&reader->mac, data, static_cast<std::uint32_t>(size));
  DecryptInPlace(reader->keys, reader->chain, data, size);
  reader->body_left -= size;
  return true;
}

JournalStep Stop(JournalReader* reader, JournalStep step, const char* problem) {
  reader->problem = problem;
  EndJournalRead(reader);
  return step;
}

JournalStep CheckTag(JournalReader* reader) {
  unsigned char stored[kJournalTagSize], computed[kHmacMd5Size];
  if (!DurableRead(reader->file, stored, sizeof stored))
    return Stop(reader, JournalStep::kFailed, "");
  HmacMd5Final(computed, &reader->mac);
  unsigned char difference = 0;
  for (int i = 0; i < kJournalTagSize; ++i) difference |= stored[i] ^ computed[i];
  if (difference != 0) {
    return Stop(reader, JournalStep::kBad, kNotAuthentic);
  }
  return Stop(reader, JournalStep::kEnd, "");
}

}  // namespace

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
  std::memset(p + kRecordHeadSize, 0, static_cast<std::size_t>(record->size - kRecordHeadSize));
  std::memcpy(p + kRecordHeadSize, entry.reversal, static_cast<std::size_t>(entry.length));
}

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

JournalStep BeginJournalRead(DurableFile file, const JournalKeys* keys, JournalReader* reader) {
  std::memset(reader, 0, sizeof *reader);
  reader->file = file;
  reader->keys = keys;
  HmacMd5Init(&reader->mac, keys->tag, kHmacMd5Size);
  const long long size = DurableSize(file);
  if (size < 0) return Stop(reader, JournalStep::kFailed, "");
  if (size < kJournalEmptySize || (size - kJournalEmptySize) % kBlock != 0) {
    return Stop(reader, JournalStep::kBad, "is truncated or torn");
  }
  if (size > kJournalLargestSize)
    return Stop(reader, JournalStep::kBad, "is too large for a journal");
  unsigned char header[kJournalHeaderSize];
  if (!DurableRead(file, header, sizeof header)) return Stop(reader, JournalStep::kFailed, "");
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return Stop(reader, JournalStep::kBad, "is not a reversal journal");
  }
  reader->next_sequence = LoadBig(header + 8);
  if (header[6] != kVersion || header[7] != 0 || reader->next_sequence == 0 ||
      !AllZero(header + 12, 4)) {
    return Stop(reader, JournalStep::kBad, "has an unknown version or a malformed header");
  }
  HmacMd5Update(&reader->mac, header, sizeof header);
  std::memcpy(reader->chain, header + kIvOffset, kBlock);
  reader->body_left = size - kJournalEmptySize;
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
  DurableClose(&reader->file);
  shared::SecureWipe(&reader->mac, sizeof reader->mac);
}

bool BeginJournalWrite(DurableFile file, const JournalKeys* keys, unsigned next_sequence,
                       JournalWriter* writer) {
  std::memset(writer, 0, sizeof *writer);
  writer->file = file;
  writer->keys = keys;
  unsigned char header[kJournalHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  header[6] = kVersion;
  StoreBig(header + 8, next_sequence);
  if (!FillSecureRandom(header + kIvOffset, kBlock)) return false;
  std::memcpy(writer->chain, header + kIvOffset, kBlock);
  HmacMd5Init(&writer->mac, keys->tag, kHmacMd5Size);
  HmacMd5Update(&writer->mac, header, sizeof header);
  return DurableWrite(file, header, sizeof header);
}

bool WriteJournalRecord(JournalWriter* writer, JournalRecord* record) {
  EncryptInPlace(writer->keys, writer->chain, record->bytes, record->size);
  HmacMd5Update(&writer->mac, record->bytes, static_cast<std::uint32_t>(record->size));
  return DurableWrite(writer->file, record->bytes, record->size);
}

bool FinishJournalWrite(JournalWriter* writer) {
  unsigned char tag[kHmacMd5Size];
  HmacMd5Final(tag, &writer->mac);
  return DurableWrite(writer->file, tag, sizeof tag);
}

void EndJournalWrite(JournalWriter* writer) {
  shared::SecureWipe(&writer->mac, sizeof writer->mac);
}

}  // namespace authlink
