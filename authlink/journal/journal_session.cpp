#include "authlink/journal/journal_session.h"

#include <cstdio>

namespace authlink {
namespace {

constexpr char kLockSuffix[] = ".lock";

}  // namespace

void JournalFileName(const ReversalJournal* journal, const char* suffix, char* name) {
  std::snprintf(name, kJournalNameCapacity, "%s%s", journal->path, suffix);
}

bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session) {
  char lock_name[kJournalNameCapacity];
  JournalFileName(journal, kLockSuffix, lock_name);
  LockDurableFiles();
  session->lock.handle = kNoDurableFile;
  if (!DurableOpenLocked(lock_name, &session->lock)) {
    UnlockDurableFiles();
    return false;
  }
  DeriveJournalKeys(journal->key, &session->keys);
  return true;
}

void EndJournalSession(JournalSession* session) {
  WipeJournalKeys(&session->keys);
  DurableClose(&session->lock);
  UnlockDurableFiles();
}

JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader) {
  DurableFile file{kNoDurableFile};
  switch (DurableOpenToRead(journal->path, &file)) {
    case FileOpen::kAbsent:
      return JournalStep::kEnd;
    case FileOpen::kFailed:
      return JournalStep::kFailed;
    case FileOpen::kOpened:
      break;
  }
  return BeginJournalRead(file, &session.keys, reader);
}

}  // namespace authlink
