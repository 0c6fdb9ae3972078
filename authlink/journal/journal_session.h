// What every journal operation holds while it runs: the process's journal
// lock, an exclusive lock on "<journal>.lock" (a file that is never
// replaced, unlike the journal itself), the journal's derived keys, and the
// room the process lock guards: the file names, the record in the clear and
// the buffers the files are read and written through. Both locks together are waited for at most
// kJournalLockWaitMs.
#ifndef AUTHLINK_JOURNAL_JOURNAL_SESSION_H
#define AUTHLINK_JOURNAL_JOURNAL_SESSION_H

#include "authlink/journal/journal_format.h"
#include "authlink/journal/reversal_journal.h"
#include "authlink/platform/owned_file.h"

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
// The line for the locks not had within kJournalLockWaitMs.
void ReportJournalBusy(const ReversalJournal* journal);

struct JournalSession {
  OwnedFile lock;
  const JournalKeys* keys;  // the journal's own
  // "<journal>.lock", room for "<journal>.new", the one record a pass holds
  // and the buffers of the file read and the file written: the process's
  // own, guarded by the lock the session holds, so that no name, record or
  // buffer is on the stack.
  const char* lock_name;
  char* fresh_name;
  JournalRecord* record;
  JournalBuffer* read_buffer;
  JournalBuffer* write_buffer;
};

// Waits for both locks; false (holding neither, after one line
// on stderr) when the lock file cannot be opened or locked in time.
bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session);
// Wipes the record and lets both locks go.
void EndJournalSession(JournalSession* session);

// Opens the journal and reads its header. kRecord: the reader is ready;
// kEnd: there is no journal file; kBad (reader->problem says why) or
// kFailed (after its line on stderr) otherwise.
JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader);

}  // namespace authlink

#endif
