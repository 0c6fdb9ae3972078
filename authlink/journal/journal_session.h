// What every journal operation holds while it runs: the process's mutex, an
// exclusive lock on "<journal>.lock" (a file that is never replaced, unlike
// the journal itself) and the journal's derived keys. Both locks
// together are waited for at most kJournalLockWaitMs.
#ifndef AUTHLINK_JOURNAL_JOURNAL_SESSION_H
#define AUTHLINK_JOURNAL_JOURNAL_SESSION_H

#include "authlink/journal/journal_stream.h"
#include "authlink/journal/reversal_journal.h"
#include "authlink/platform/durable_file.h"

namespace authlink {

constexpr int kJournalNameCapacity = kJournalPathCapacity + 16;  // the path and its longest suffix
constexpr int kJournalLockWaitMs = 2000;
constexpr char kJournalLockSuffix[] = ".lock";

// "<journal path><suffix>" into name (kJournalNameCapacity bytes).
void JournalFileName(const ReversalJournal* journal, const char* suffix, char* name);

// The one line on stderr for a failed operation on one of the journal's
// files: the journal, the operation ("open", "write", "fsync", "rename",
// ...), the file and the system's reason. Call it right after the failure,
// before errno changes.
void ReportJournalFailure(const ReversalJournal* journal, const char* file,
                          const char* operation);
// The line for a failed open of the journal (file: its path) or its lock,
// by what the open said.
void ReportJournalOpen(const ReversalJournal* journal, const char* file, FileOpen open);

struct JournalSession {
  DurableFile lock;
  const JournalKeys* keys;  // the journal's own
  // "<journal>.lock", and room for "<journal>.new": the process's own,
  // guarded by the mutex the session holds, so no 1 KB name is on the stack.
  const char* lock_name;
  char* fresh_name;
};

// Waits for the mutex and the lock; false (holding neither, after one line
// on stderr) when the lock file cannot be opened or locked in time.
bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session);
// Lets both locks go.
void EndJournalSession(JournalSession* session);

// Opens the journal and reads its header. kRecord: the reader is ready;
// kEnd: there is no journal file; kBad (reader->problem says why) or
// kFailed (after its line on stderr) otherwise.
JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader);

}  // namespace authlink

#endif
