#include "authlink/journal/journal_inspect.h"

#include "authlink/journal/journal_session.h"
#include "shared/secure_wipe.h"

namespace authlink {

JournalVerdict InspectReversalJournal(ReversalJournal* journal, JournalVisitor visit, void* context,
                                      int* count, const char** problem) {
  *count = 0;
  *problem = "";
  if (journal == nullptr || !journal->open) return JournalVerdict::kUnreadable;
  JournalSession session;
  if (!BeginJournalSession(journal, &session)) return JournalVerdict::kUnreadable;
  JournalReader reader;
  JournalRecord& record = *session.record;
  JournalEntry entry;
  JournalStep step = OpenJournalFile(journal, session, &reader);
  const bool absent = step == JournalStep::kEnd;
  while (step == JournalStep::kRecord) {
    step = ReadJournalRecord(&reader, &record);
    if (step != JournalStep::kRecord) break;
    ++*count;
    if (visit != nullptr) {
      UnpackJournalRecord(record, &entry);
      visit(context, entry);
    }
  }
  EndJournalSession(&session);
  shared::SecureWipe(&entry, sizeof entry);
  switch (step) {
    case JournalStep::kEnd:
      return absent ? JournalVerdict::kAbsent : JournalVerdict::kAuthentic;
    case JournalStep::kBad:
      *problem = reader.problem;
      return JournalVerdict::kBad;
    default:
      return JournalVerdict::kUnreadable;
  }
}

}  // namespace authlink
