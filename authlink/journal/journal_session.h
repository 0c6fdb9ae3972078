// What every journal operation holds while it runs: the process's mutex, an
// exclusive lock on "<journal>.lock" (a file that is never replaced, unlike
// the journal itself) and the keys derived from the journal key.
#ifndef AUTHLINK_JOURNAL_JOURNAL_SESSION_H
#define AUTHLINK_JOURNAL_JOURNAL_SESSION_H

#include "authlink/journal/journal_stream.h"
#include "authlink/journal/reversal_journal.h"
#include "authlink/platform/durable_file.h"

namespace authlink {

constexpr int kJournalNameCapacity = kJournalPathCapacity + 16;  // the path and its longest suffix

// "<journal path><suffix>" into name (kJournalNameCapacity bytes).
void JournalFileName(const ReversalJournal* journal, const char* suffix, char* name);

struct JournalSession {
  DurableFile lock;
  JournalKeys keys;
};

// Waits for the mutex and the lock; false (holding neither) when the lock
// file cannot be opened.
bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session);
// Wipes the keys and lets both locks go.
void EndJournalSession(JournalSession* session);

// Opens the journal and reads its header. kRecord: the reader is ready;
// kEnd: there is no journal file; kBad (reader->problem says why) or
// kFailed otherwise.
JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader);

}  // namespace authlink

#endif
