// The desk tool's view of a journal: read whole, under the journal's locks,
// changing nothing even when the file is bad (the library's own calls set a
// bad file aside instead).
#ifndef AUTHLINK_JOURNAL_JOURNAL_INSPECT_H
#define AUTHLINK_JOURNAL_JOURNAL_INSPECT_H

#include "authlink/journal/reversal_journal.h"

namespace authlink {

enum class JournalVerdict { kAbsent, kAuthentic, kBad, kUnreadable };

typedef void (*JournalVisitor)(void* context, const JournalEntry& entry);

// Passes every entry, oldest first, to visit (when not null); they are to be
// believed only when the verdict is kAuthentic, which the tag decides after
// the last one. *count: the entries read; *problem: why the file is kBad
// (a static text, "" otherwise).
JournalVerdict InspectReversalJournal(ReversalJournal* journal, JournalVisitor visit, void* context,
                                      int* count, const char** problem);

}  // namespace authlink

#endif
