#include "authlink/journal/journal_session.h"

#include <cstring>

#include "authlink/platform/clock.h"
#include "shared/bounded_lock.h"
#include "shared/secure_wipe.h"
#include "shared/stderr_line.h"

namespace authlink {
namespace {

// One session at a time in the process: the file lock alone would not keep
// this process's threads apart on every platform.
shared::BoundedLock g_journal_lock;

// The session's room, used only under g_journal_lock.
struct SessionRoom {
  char lock[kJournalNameCapacity];
  char fresh[kJournalNameCapacity];
  JournalRecord record;
  JournalBuffer read;
  JournalBuffer write;
};
SessionRoom g_room;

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
  FileFailureText(reason, sizeof reason);
  shared::WriteStderrLine("authlink", "reversal journal \"%s\": %s of \"%s\" failed: %s",
                          journal->path, operation, file, reason);
}

void ReportJournalOpen(const ReversalJournal* journal, const char* file, FileOpen open) {
  const char* which = file == journal->path ? "it" : "its lock file";
  if (open == FileOpen::kNotRegular) {
    shared::WriteStderrLine("authlink",
                            "reversal journal \"%s\" cannot be read or written: %s is not a "
                            "regular file (a FIFO, device, socket or folder)",
                            journal->path, which);
  } else {
    ReportJournalFailure(journal, file, "open");
  }
}

void ReportJournalBusy(const ReversalJournal* journal) {
  shared::WriteStderrLine("authlink",
                          "reversal journal \"%s\" cannot be read or written: its lock stayed "
                          "taken (by another call or process) for %d ms",
                          journal->path, kJournalLockWaitMs);
}

bool BeginJournalSession(const ReversalJournal* journal, JournalSession* session) {
  session->lock = kClosedFile;
  const std::int64_t start = SteadyMicroseconds();
  if (!shared::LockWithin(&g_journal_lock, static_cast<std::uint32_t>(kJournalLockWaitMs))) {
    // The line of a lock not had in time names the journal, not the file.
    ReportJournalBusy(journal);
    return false;
  }
  char* lock_name = g_room.lock;
  JournalFileName(journal, kJournalLockSuffix, lock_name);
  const FileOpen open = OpenOwnedFile(lock_name, FileUse::kLock, &session->lock);
  if (open != FileOpen::kOpened) {
    ReportJournalOpen(journal, lock_name, open);
    CloseOwnedFile(&session->lock);
    shared::Unlock(&g_journal_lock);
    return false;
  }
  const std::int64_t left = kJournalLockWaitMs - (SteadyMicroseconds() - start) / 1000;
  const FileLock locked =
      LockOwnedFile(session->lock, true, left > 0 ? static_cast<int>(left) : 0);
  if (locked != FileLock::kHeld) {
    if (locked == FileLock::kBusy) {
      ReportJournalBusy(journal);
    } else {
      ReportJournalFailure(journal, lock_name, "lock");
    }
    CloseOwnedFile(&session->lock);
    shared::Unlock(&g_journal_lock);
    return false;
  }
  session->keys = &journal->keys;
  session->lock_name = lock_name;
  session->fresh_name = g_room.fresh;
  session->record = &g_room.record;
  session->read_buffer = &g_room.read;
  session->write_buffer = &g_room.write;
  return true;
}

void EndJournalSession(JournalSession* session) {
  shared::SecureWipe(session->record, sizeof *session->record);
  CloseOwnedFile(&session->lock);
  shared::Unlock(&g_journal_lock);
}

JournalStep OpenJournalFile(const ReversalJournal* journal, const JournalSession& session,
                            JournalReader* reader) {
  OwnedFile file = kClosedFile;
  const FileOpen open = OpenOwnedFile(journal->path, FileUse::kRead, &file);
  switch (open) {
    case FileOpen::kAbsent:
      return JournalStep::kEnd;
    case FileOpen::kOpened:
      break;
    default:
      ReportJournalOpen(journal, journal->path, open);
      return JournalStep::kFailed;
  }
  const JournalStep step = BeginJournalRead(file, session.keys, session.read_buffer, reader);
  if (step == JournalStep::kFailed) ReportJournalFailure(journal, journal->path, "read");
  return step;
}

}  // namespace authlink
