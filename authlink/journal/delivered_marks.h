// Entries the host has answered but the journal could not drop (a full
// disk, a failing folder): the process keeps each one's claim as a mark
// that it was delivered, so that no call of any process sends it again while
// this process lives, and tries the removal again at every round. The mark
// lives in memory only: the file is never grown to say it. If the process
// ends first, the entry goes again later (at least once).
#ifndef AUTHLINK_JOURNAL_DELIVERED_MARKS_H
#define AUTHLINK_JOURNAL_DELIVERED_MARKS_H

#include "authlink/journal/reversal_journal.h"

namespace authlink {

// After a delivery: removes the entry and lets its claim go; when it cannot
// be removed, keeps the claim as a mark instead, the first time in the
// process with one line on stderr.
// (the claim may be none, when it could not be had).
void SettleDelivered(ReversalJournal* journal, const JournalEntry& entry, JournalClaim* claim);

// Tries again to remove the marked entries of this journal, letting each
// mark go once its entry is gone.
void RetryDeliveredMarks(ReversalJournal* journal);

}  // namespace authlink

#endif
