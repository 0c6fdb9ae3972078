#include "authlink/journal/journal_session.h"

#include <cstdio>
#include <cstring>

namespace authlink {
namespace {

// The session's file names, used only under the process's mutex
// (LockDurableFiles): one session at a time in the process.
struct SessionNames {
  char lock[kJournalNameCapacity];
  char fresh[kJournalNameCapacity];
};
SessionNames g_names;

}  // namespace

void JournalFileName(const ReversalJournal* journal, const char* suffix, char* name) {
  // Copied, not formatted: the C library's formatter needs 2 KB of stack.
  const std::size_t path_length = strnlen(journal->path, kJournalNameCapacity - 1);
  const std::size_t suffix_length =
      strnlen(suffix, static_cast<std::size_t>(kJournalNameCapacity - 1) - path_length);
  std::memcpy(name, journal->path, path_length);
  std::memcpy(name + path_length, suffix, suffix_length);
  name[path_length + suffix_length] = '\0';
}

void ReportJournalFailure(const ReversalJournal* journal, const char* file,
                          const char* operation) {
  char reason[128];
  DurableFailureText(reason, sizeof reason);
  std::fprintf(stderr, "authlink: reversal journal \"%s\": %s of \"%s\" failed: %s\n", journal->path,
               operation, file, reason);
}

void ReportJournalOpen(const ReversalJournal* journal, const char* file, FileOpen open) {
  const char* which = file == journal->path ? "it" : "its lock file";
  if (open == FileOpen::kNotRegular) {
    std::fprintf(stderr,
                 "authlink: reversal journal \"%s\" cannot be read or written: %s is not a regular "
                 "file (a FIFO, device, socket or folder)\n",
                 journal->path, which);
  } else if (open == FileOpen::kBusy) {
    std::fprintf(stderr,
                 "authlink: reversal journal \"%s\" cannot be read or written: its lock stayed taken "
                 "(by another call or process) for %d ms\n",
                 journal->path, kJournalLockWaitMs);
  } else {
    ReportJournalFailure(journal, file, "open");
  }
}

bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session) {
  session->lock.handle = kNoDurableFile;
  const long long start = DurableMilliseconds();
  if (!LockDurableFiles(kJournalLockWaitMs)) {
    // The line of a lock not had in time names the journal, not the file.
    ReportJournalOpen(journal, kJournalLockSuffix, FileOpen::kBusy);
    return false;
  }
  char* lock_name = g_names.lock;
  JournalFileName(journal, kJournalLockSuffix, lock_name);
  const long long left = kJournalLockWaitMs - (DurableMilliseconds() - start);
  const FileOpen open =
      DurableOpenLocked(lock_name, &session->lock, left > 0 ? static_cast<int>(left) : 0);
  if (open != FileOpen::kOpened) {
    ReportJournalOpen(journal, lock_name, open);
    UnlockDurableFiles();
    return false;
  }
  session->keys = &journal->keys;
  session->lock_name = lock_name;
  session->fresh_name = g_names.fresh;
  return true;
}

void EndJournalSession(JournalSession* session) {
  DurableClose(&session->lock);
  UnlockDurableFiles();
}

JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader) {
  DurableFile file{kNoDurableFile};
  const FileOpen open = DurableOpenToRead(journal->path, &file);
  switch (open) {
    case FileOpen::kAbsent:
      return JournalStep::kEnd;
    case FileOpen::kOpened:
      break;
    default:
      ReportJournalOpen(journal, journal->path, open);
      return JournalStep::kFailed;
  }
  const JournalStep step = BeginJournalRead(file, session.keys, reader);
  if (step == JournalStep::kFailed) ReportJournalFailure(journal, journal->path, "read");
  return step;
}

}  // namespace authlink
