// The reversal journal's operations on one journal file: count, store, find
// or claim the oldest pending entry, remove. Each runs in a session
// (journal_session.h: the process's lock, the lock file, the keys), reads
// the file whole (journal_format.h) and, for a change, writes the new state
// to "<path>.new", flushes it and renames it over the journal, flushing the
// folder. A file that proves torn or not authentic is renamed aside to
// "<path>.bad-N" (the first N free) and a new journal starts.
#ifndef AUTHLINK_JOURNAL_REVERSAL_JOURNAL_H
#define AUTHLINK_JOURNAL_REVERSAL_JOURNAL_H

#include <cstdint>

#include "authlink/crypto/hmac_md5.h"
#include "authlink/crypto/seed.h"
#include "authlink/platform/owned_file.h"
#include "authlink/protocol/control_bytes.h"

namespace authlink {

constexpr int kJournalCapacity = 64;        // entries; a 65th is refused, none dropped
constexpr int kJournalKeySize = 16;         // the 32 hex digits of the setting
constexpr int kJournalPathCapacity = 1024;  // longest path + terminator
constexpr int kServerAddressCapacity = 16;  // dotted-decimal IPv4 + terminator

// One reversal as it is to be sent again. Never a session key.
struct JournalEntry {
  unsigned sequence;       // given by StoreReversal; increases for the file's life
  long long stored_at;     // seconds since 1970, UTC
  char server_address[kServerAddressCapacity];
  int server_port;
  int message_kind;
  int receive_timeout;
  int length;              // reversal bytes in use, 1..kMessageBufferSize-1
  unsigned char reversal[kMessageBufferSize];
};

// The two keys derived from the journal key (journal_format.h). Secret.
struct JournalKeys {
  std::uint32_t cipher[kSeedRoundKeyWords];
  unsigned char tag[kHmacMd5Size];
};

// The caller's handle. Filled by OpenReversalJournal; plain data, no heap.
// It keeps the derived keys only, never the journal key itself.
struct ReversalJournal {
  char path[kJournalPathCapacity];
  JournalKeys keys;  // wiped by CloseReversalJournal
  bool open;
};

// The claim on one entry while a call delivers it: a lock on the entry's
// own byte of "<path>.lock" (at 2^32 + sequence) through an open of that
// file of its own. No other call, in any thread or process, takes a claimed
// entry; the system drops the claim when its process ends.
struct JournalClaim {
  OwnedFile file;  // closed: no claim held
  unsigned sequence;
};
constexpr JournalClaim kNoJournalClaim = {kClosedFile, 0};

enum class JournalStore { kStored, kFull, kUnwritable };

// Prepares the handle for the journal file at path (absolute, or as the
// caller resolved it), deriving its keys from key. False when the folder is
// missing or cannot be written; problem then holds a short English text
// (never the key), worded to follow the setting's name: "names a folder that
// does not exist", "names a folder that cannot be written", "names a folder,
// not a file", "names a FIFO, device or socket, not a regular file", "is too
// long", "is empty". Reads nothing of the file yet.
bool OpenReversalJournal(const char* path, const unsigned char key[kJournalKeySize],
                         ReversalJournal* journal, char* problem, int problem_size);

// Wipes the keys; the handle is unusable afterwards.
void CloseReversalJournal(ReversalJournal* journal);

// How many entries are pending; -1 when the journal cannot be read even after
// setting a bad file aside. An absent or empty journal costs one stamp check.
int CountPendingReversals(ReversalJournal* journal);

// Adds the entry durably before returning and sets entry->sequence and
// entry->stored_at; with claim, the new entry is claimed before any other
// call can see it. kFull when kJournalCapacity entries are pending.
// kUnwritable when the entry is not in the file (a failed write, or a
// failed fsync or rename after which the file was looked at again), or the
// entry's length is outside 1..kMessageBufferSize-1 or its address has no
// terminator. Every failed file operation writes one line on stderr.
JournalStore StoreReversal(ReversalJournal* journal, JournalEntry* entry,
                           JournalClaim* claim = nullptr);

// The oldest pending entry whose sequence is above after (0: the oldest of
// all). False when there is none or the journal cannot be read (*entry then
// as it was, or wiped when the file proved not authentic after it).
bool ReadPendingReversal(ReversalJournal* journal, unsigned after, JournalEntry* entry);

// As ReadPendingReversal, skipping entries that another call has claimed,
// and claiming the one it returns in the same look at the file.
bool ClaimPendingReversal(ReversalJournal* journal, unsigned after, JournalEntry* entry,
                          JournalClaim* claim);

// Lets a claim go (nothing when none is held).
void ReleaseClaim(JournalClaim* claim);

// Removes the entry with this sequence durably (with stored_at, only if it
// was stored at that time). True when it is gone (including when it was not
// there, and when a failed fsync or rename turned out to have left it gone).
bool RemoveReversal(ReversalJournal* journal, unsigned sequence,
                    const long long* stored_at = nullptr);

}  // namespace authlink

#endif
