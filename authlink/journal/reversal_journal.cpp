// The reversal journal's operations (reversal_journal.h), each a pass over
// the file in a session of its own.
#include "authlink/journal/reversal_journal.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "authlink/journal/journal_session.h"
#include "authlink/platform/file_stamp.h"
#include "shared/secure_wipe.h"
#include "shared/stderr_line.h"

namespace authlink {
namespace {

constexpr char kNewSuffix[] = ".new";
constexpr int kAsideNames = 999;

void SetProblem(char* problem, int problem_size, const char* text) {
  if (problem != nullptr && problem_size > 0) {
    std::snprintf(problem, static_cast<std::size_t>(problem_size), "%s", text);
  }
}

bool Usable(const ReversalJournal* journal) { return journal != nullptr && journal->open; }

// Absent, or of the empty journal's size: nothing pending, known from one
// stamp check without opening the file.
bool SurelyEmpty(const ReversalJournal* journal) {
  FileStamp stamp;
  return !ReadFileStamp(journal->path, &stamp) || stamp.size == kJournalEmptySize;
}

// Renames the bad journal aside, with its one line on stderr.
bool SetAside(const ReversalJournal* journal, const char* problem) {
  char aside[kJournalNameCapacity];
  for (int n = 1; n <= kAsideNames; ++n) {
    std::snprintf(aside, sizeof aside, "%s.bad-%d", journal->path, n);
    if (RenameFileAside(journal->path, aside)) {
      shared::WriteStderrLine("authlink",
                              "reversal journal \"%s\" set aside as \"%s\", a new journal "
                              "starts: it %s",
                              journal->path, aside, problem);
      return true;
    }
  }
  shared::WriteStderrLine("authlink", "reversal journal \"%s\" cannot be set aside: it %s",
                          journal->path, problem);
  return false;
}

// Starts a pass over the journal. kRecord: the reader is ready; kEnd: there
// is no journal (absent, or bad and now set aside); kFailed otherwise.
JournalStep OpenJournal(const ReversalJournal* journal, const JournalSession& session,
                        JournalReader* reader) {
  const JournalStep step = OpenJournalFile(journal, session, reader);
  if (step != JournalStep::kBad) return step;
  return SetAside(journal, reader->problem) ? JournalStep::kEnd : JournalStep::kFailed;
}

// The next record of the pass; a file found bad on the way is set aside and
// reads as kBad (what was read of it is void), or kFailed when it stays.
JournalStep NextRecord(const ReversalJournal* journal, JournalReader* reader,
                       JournalRecord* record) {
  const JournalStep step = ReadJournalRecord(reader, record);
  if (step == JournalStep::kFailed) ReportJournalFailure(journal, journal->path, "read");
  if (step != JournalStep::kBad) return step;
  return SetAside(journal, reader->problem) ? JournalStep::kBad : JournalStep::kFailed;
}

enum class Rewrite { kDone, kUnchanged, kFull, kFailed, kSetAside };

// What a rewrite changes: the record `drop` left out (0: none), `add`
// appended (nullptr: none), which then gets the sequence `added`. With
// drop_at, only a record of that sequence stored at that time is dropped.
struct Change {
  unsigned drop;
  const JournalEntry* add;
  long long stored_at;
  unsigned added;
  const long long* drop_at;
};

// A journal set aside starts again at sequence 1, so a sequence alone may
// name a newer entry than the one a caller has in mind.
bool IsDropped(const JournalRecord& record, const Change& change) {
  return RecordSequence(record) == change.drop &&
         (change.drop_at == nullptr || RecordStoredAt(record) == *change.drop_at);
}

// One attempt: reads the journal and writes its changed copy into fresh
// (the session's fresh_name, for the lines of failed writes).
Rewrite CopyChanged(const ReversalJournal* journal, const JournalSession& session, Change* change,
                    OwnedFile fresh) {
  JournalRecord* record = session.record;
  const char* fresh_name = session.fresh_name;
  JournalReader reader;
  JournalStep step = OpenJournal(journal, session, &reader);
  if (step == JournalStep::kFailed) return Rewrite::kFailed;
  if (step == JournalStep::kEnd && change->add == nullptr) return Rewrite::kUnchanged;
  const unsigned next = step == JournalStep::kRecord ? reader.next_sequence : 1;
  const unsigned header_next = change->add != nullptr ? next + 1 : next;
  JournalWriter writer;
  // A journal whose sequences are used up (2^32 - 1 stored) takes no more.
  bool written = header_next != 0 && BeginJournalWrite(fresh, session.keys, header_next,
                                                       session.write_buffer, &writer);
  if (header_next != 0 && !written) ReportJournalFailure(journal, fresh_name, "write");
  bool found = false;
  int kept = 0;
  while (written && step == JournalStep::kRecord) {
    step = NextRecord(journal, &reader, record);
    if (step != JournalStep::kRecord) break;
    if (IsDropped(*record, *change)) {
      found = true;
    } else {
      ++kept;
      written = WriteJournalRecord(&writer, *record);
      if (!written) ReportJournalFailure(journal, fresh_name, "write");
    }
  }
  if (step == JournalStep::kRecord) EndJournalRead(&reader);  // stopped by a failed write
  Rewrite result = Rewrite::kDone;
  if (!written || step == JournalStep::kFailed) {
    result = Rewrite::kFailed;
  } else if (step == JournalStep::kBad) {
    result = Rewrite::kSetAside;
  } else if (change->add == nullptr) {
    result = found ? Rewrite::kDone : Rewrite::kUnchanged;
  } else if (kept == kJournalCapacity) {
    result = Rewrite::kFull;
  } else {
    PackJournalRecord(*change->add, next, change->stored_at, record);
    change->added = next;
    written = WriteJournalRecord(&writer, *record);
    if (!written) ReportJournalFailure(journal, fresh_name, "write");
  }
  if (result == Rewrite::kDone && written) {
    written = FinishJournalWrite(&writer);
    if (!written) ReportJournalFailure(journal, fresh_name, "write");
  }
  if (result == Rewrite::kDone && written) {
    written = FlushOwnedFile(fresh);
    if (!written) ReportJournalFailure(journal, fresh_name, "fsync");
  }
  if (result == Rewrite::kDone && !written) result = Rewrite::kFailed;
  if (header_next != 0) EndJournalWrite(&writer);
  return result;
}

// Whether the journal holds the entry the change adds (or, adding nothing,
// drops) now: 1 it does, 0 it does not, -1 it cannot be read.
int Holds(const ReversalJournal* journal, const JournalSession& session, const Change& change) {
  JournalRecord* record = session.record;
  const bool adding = change.add != nullptr;
  JournalReader reader;
  JournalStep step = OpenJournal(journal, session, &reader);
  bool found = false;
  while (step == JournalStep::kRecord) {
    step = NextRecord(journal, &reader, record);
    if (step != JournalStep::kRecord) break;
    const bool named = adding ? RecordSequence(*record) == change.added : IsDropped(*record, change);
    found = found || named;
  }
  if (step == JournalStep::kEnd) return found ? 1 : 0;
  return step == JournalStep::kBad ? 0 : -1;
}

// After a failed rename or folder flush the file says what happened: the
// change is done when the added entry is there, or the dropped one gone.
Rewrite LookAgain(const ReversalJournal* journal, const JournalSession& session,
                  const Change& change) {
  const bool adding = change.add != nullptr;
  const int holds = Holds(journal, session, change);
  return (adding ? holds == 1 : holds == 0) ? Rewrite::kDone : Rewrite::kFailed;
}

void RemoveFresh(const ReversalJournal* journal, const char* fresh_name) {
  if (!RemoveOwnedFile(fresh_name)) ReportJournalFailure(journal, fresh_name, "remove");
}

// Renames the written copy over the journal and flushes the folder.
Rewrite Replace(const ReversalJournal* journal, const JournalSession& session,
                const Change& change) {
  const char* fresh_name = session.fresh_name;
  if (!RenameOwnedFile(fresh_name, journal->path)) {
    ReportJournalFailure(journal, fresh_name, "rename");
    RemoveFresh(journal, fresh_name);
    return LookAgain(journal, session, change);
  }
  if (!SyncFolderOf(journal->path)) {
    ReportJournalFailure(journal, journal->path, "fsync of the folder");
    return LookAgain(journal, session, change);
  }
  return Rewrite::kDone;
}

// Writes the changed journal to "<journal>.new" and renames it over the
// journal. A bad file found on the way costs one more attempt, from the
// empty journal that replaces it.
Rewrite RewriteJournal(const ReversalJournal* journal, const JournalSession& session,
                       Change* change) {
  char* fresh_name = session.fresh_name;
  JournalFileName(journal, kNewSuffix, fresh_name);
  for (int attempt = 0; attempt < 2; ++attempt) {
    OwnedFile fresh = kClosedFile;
    if (OpenOwnedFile(fresh_name, FileUse::kCreate, &fresh) != FileOpen::kOpened) {
      ReportJournalFailure(journal, fresh_name, "create");
      return Rewrite::kFailed;
    }
    const Rewrite result = CopyChanged(journal, session, change, fresh);
    CloseOwnedFile(&fresh);
    if (result == Rewrite::kDone) return Replace(journal, session, *change);
    RemoveFresh(journal, fresh_name);
    if (result != Rewrite::kSetAside) return result;
  }
  return Rewrite::kFailed;
}

// Claims the entry's byte through an open of the lock file of its own.
ByteClaim TakeClaim(const ReversalJournal* journal, const JournalSession& session,
                    unsigned sequence, JournalClaim* claim) {
  const char* lock_name = session.lock_name;
  OwnedFile file = kClosedFile;
  const FileOpen open = OpenOwnedFile(lock_name, FileUse::kLock, &file);
  if (open != FileOpen::kOpened) {
    ReportJournalOpen(journal, lock_name, open);
    return ByteClaim::kFailed;
  }
  const ByteClaim taken = ClaimFileByte(file, sequence);
  if (taken == ByteClaim::kFailed) ReportJournalFailure(journal, lock_name, "claim lock");
  if (taken != ByteClaim::kTaken) {
    CloseOwnedFile(&file);
    return taken;
  }
  claim->file = file;
  claim->sequence = sequence;
  return taken;
}

// The oldest entry above after, into *entry; with claim, the oldest that
// no other call holds, claimed. False when there is none (*entry as it
// was), or the file proves not authentic (*entry wiped, a claim taken let
// go).
bool FindPending(ReversalJournal* journal, unsigned after, JournalEntry* entry,
                 JournalClaim* claim) {
  if (!Usable(journal) || entry == nullptr || SurelyEmpty(journal)) return false;
  JournalSession session;
  if (!BeginJournalSession(journal, &session)) return false;
  JournalReader reader;
  JournalRecord& record = *session.record;
  bool any = false;
  JournalStep step = OpenJournal(journal, session, &reader);
  while (step == JournalStep::kRecord) {
    step = NextRecord(journal, &reader, &record);
    if (step != JournalStep::kRecord || any || RecordSequence(record) <= after) continue;
    // A claim that cannot be made at all leaves the entry to go unclaimed.
    if (claim != nullptr &&
        TakeClaim(journal, session, RecordSequence(record), claim) == ByteClaim::kHeldElsewhere) {
      continue;
    }
    // Straight into the caller's entry (no second record on the stack),
    // wiped again below if the rest of the file proves it not authentic.
    UnpackJournalRecord(record, entry);
    any = true;
  }
  EndJournalSession(&session);
  const bool authentic = any && step == JournalStep::kEnd;
  if (any && !authentic) shared::SecureWipe(entry, sizeof *entry);
  if (!authentic && claim != nullptr) ReleaseClaim(claim);
  return authentic;
}

bool ValidEntry(const JournalEntry& entry) {
  return entry.length >= 1 && entry.length <= kMessageBufferSize - 1 &&
         std::memchr(entry.server_address, '\0', sizeof entry.server_address) != nullptr;
}

}  // namespace

bool OpenReversalJournal(const char* path, const unsigned char key[kJournalKeySize],
                         ReversalJournal* journal, char* problem, int problem_size) {
  if (path == nullptr || key == nullptr || journal == nullptr || path[0] == '\0') {
    SetProblem(problem, problem_size, "is empty");
    return false;
  }
  if (std::strlen(path) >= sizeof journal->path) {
    SetProblem(problem, problem_size, "is too long");
    return false;
  }
  switch (CheckFilePlace(path)) {
    case FilePlace::kFolderMissing:
      SetProblem(problem, problem_size, "names a folder that does not exist");
      return false;
    case FilePlace::kFolderReadOnly:
      SetProblem(problem, problem_size, "names a folder that cannot be written");
      return false;
    case FilePlace::kIsFolder:
      SetProblem(problem, problem_size, "names a folder, not a file");
      return false;
    case FilePlace::kNotRegular:
      SetProblem(problem, problem_size, "names a FIFO, device or socket, not a regular file");
      return false;
    case FilePlace::kUsable:
      break;
  }
  std::memcpy(journal->path, path, std::strlen(path) + 1);  // its length checked above
  DeriveJournalKeys(key, &journal->keys);
  journal->open = true;
  return true;
}

void CloseReversalJournal(ReversalJournal* journal) {
  if (journal == nullptr) return;
  WipeJournalKeys(&journal->keys);
  journal->open = false;
}

namespace {

// The count read from the file: a frame of its own, so that the usual empty
// journal's stamp check does not carry a reader on the stack.
__attribute__((noinline)) int CountInFile(ReversalJournal* journal) {
  JournalSession session;
  if (!BeginJournalSession(journal, &session)) return -1;
  JournalReader reader;
  JournalStep step = OpenJournal(journal, session, &reader);
  int count = 0;
  while (step == JournalStep::kRecord) {
    step = NextRecord(journal, &reader, session.record);
    if (step == JournalStep::kRecord) ++count;
  }
  EndJournalSession(&session);
  if (step == JournalStep::kFailed) return -1;
  return step == JournalStep::kEnd ? count : 0;
}

}  // namespace

int CountPendingReversals(ReversalJournal* journal) {
  if (!Usable(journal)) return -1;
  if (SurelyEmpty(journal)) return 0;
  return CountInFile(journal);
}

JournalStore StoreReversal(ReversalJournal* journal, JournalEntry* entry, JournalClaim* claim) {
  if (claim != nullptr) *claim = kNoJournalClaim;
  if (!Usable(journal) || entry == nullptr || !ValidEntry(*entry)) return JournalStore::kUnwritable;
  JournalSession session;
  if (!BeginJournalSession(journal, &session)) return JournalStore::kUnwritable;
  Change change{0, entry, static_cast<long long>(std::time(nullptr)), 0, nullptr};
  const Rewrite result = RewriteJournal(journal, session, &change);
  // Claimed before the lock goes: no other call sees it unclaimed.
  if (result == Rewrite::kDone && claim != nullptr) TakeClaim(journal, session, change.added, claim);
  EndJournalSession(&session);
  if (result == Rewrite::kFull) return JournalStore::kFull;
  if (result != Rewrite::kDone) return JournalStore::kUnwritable;
  entry->sequence = change.added;
  entry->stored_at = change.stored_at;
  return JournalStore::kStored;
}

bool ReadPendingReversal(ReversalJournal* journal, unsigned after, JournalEntry* entry) {
  return FindPending(journal, after, entry, nullptr);
}

bool ClaimPendingReversal(ReversalJournal* journal, unsigned after, JournalEntry* entry,
                          JournalClaim* claim) {
  *claim = kNoJournalClaim;
  return FindPending(journal, after, entry, claim);
}

void ReleaseClaim(JournalClaim* claim) {
  if (claim == nullptr || claim->file.handle == kNoOwnedFile) return;
  ReleaseFileByte(claim->file, claim->sequence);
  CloseOwnedFile(&claim->file);
}

bool RemoveReversal(ReversalJournal* journal, unsigned sequence, const long long* stored_at) {
  if (!Usable(journal)) return false;
  // No stamp shortcut here: a stamp check that fails for a moment (Windows,
  // while another process replaces the file) must not pass for a removal.
  if (sequence == 0) return true;
  JournalSession session;
  if (!BeginJournalSession(journal, &session)) return false;
  Change change{sequence, nullptr, 0, 0, stored_at};
  const Rewrite result = RewriteJournal(journal, session, &change);
  EndJournalSession(&session);
  return result != Rewrite::kFailed;
}

}  // namespace authlink
