#include "authlink/journal/delivered_marks.h"

#include <cstdint>

#include "shared/bounded_lock.h"
#include "shared/stderr_line.h"

namespace authlink {
namespace {

struct Mark {
  bool used;
  std::uint64_t journal;  // PathHash of the journal's path
  long long stored_at;    // with the claim's sequence, names the entry
  JournalClaim claim;
};

// At most every entry a journal can hold; one more is let go (it may then
// be sent again), never kept past the table.
struct Marks {
  shared::BoundedLock lock;
  Mark marks[kJournalCapacity];
  bool reported;
};
Marks g_marks;

std::uint64_t PathHash(const char* path) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char* at = path; *at != '\0'; ++at) {
    hash = (hash ^ static_cast<unsigned char>(*at)) * 1099511628211ull;
  }
  return hash;
}

bool Free(const Mark& mark) { return !mark.used; }

}  // namespace

void SettleDelivered(ReversalJournal* journal, const JournalEntry& entry, JournalClaim* claim) {
  if (RemoveReversal(journal, entry.sequence, &entry.stored_at)) return ReleaseClaim(claim);
  if (claim->file.handle == kNoOwnedFile) return;
  const shared::LockHold hold(&g_marks.lock);
  if (!hold.held()) return ReleaseClaim(claim);
  for (Mark& mark : g_marks.marks) {
    if (!Free(mark)) continue;
    mark.used = true;
    mark.journal = PathHash(journal->path);
    mark.stored_at = entry.stored_at;
    mark.claim = *claim;
    *claim = kNoJournalClaim;
    if (!g_marks.reported) {
      g_marks.reported = true;
      shared::WriteStderrLine("authlink",
                              "reversal journal \"%s\": a delivered reversal could not be "
                              "removed; it is marked delivered in this process's memory and not "
                              "sent again while it runs (later ones are not reported)",
                              journal->path);
    }
    return;
  }
  ReleaseClaim(claim);
}

void RetryDeliveredMarks(ReversalJournal* journal) {
  const std::uint64_t hash = PathHash(journal->path);
  const shared::LockHold hold(&g_marks.lock);
  if (!hold.held()) return;
  for (Mark& mark : g_marks.marks) {
    if (Free(mark) || mark.journal != hash) continue;
    // The first failure ends the retries: each may wait for the locks.
    if (!RemoveReversal(journal, mark.claim.sequence, &mark.stored_at)) return;
    ReleaseClaim(&mark.claim);
    mark.used = false;
  }
}

}  // namespace authlink
