#include "authlink/client/journal_delivery.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/trace_log.h"
#include "shared/bounded_lock.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// One round at a time in the process: a second one would send the same
// entries again.
shared::BoundedLock g_round_lock;

// The count, with its line on stderr when the journal cannot be read.
int Pending(ReversalJournal* journal) {
  const int pending = CountPendingReversals(journal);
  if (pending < 0) std::fprintf(stderr, "reversal journal \"%s\" cannot be read\n", journal->path);
  return pending;
}

}  // namespace

int DeliverPendingReversals(const ServerKey& server_key, ReversalJournal* journal,
                            Exchange* exchange) {
  const int pending = Pending(journal);
  if (pending <= 0) return pending;
  const shared::LockHold round(&g_round_lock, 0);
  if (!round.held()) return pending;

  JournalEntry entry;
  unsigned after = 0;
  while (ReadPendingReversal(journal, after, &entry)) {
    // One connect attempt, the entry's own time limit.
    const Endpoint endpoint = {entry.server_address, entry.server_port, entry.receive_timeout, 0};
    TraceRecord trace;
    StartTraceRecord(&trace, TraceEvent::kJournalDelivery, entry.server_address,
                     entry.server_port, entry.message_kind);
    const bool delivered =
        DeliverReversal(endpoint, server_key, entry.reversal, entry.length, exchange);
    TraceJournalDelivery(&trace, *exchange, entry.length, delivered);
    WipeExchange(exchange);
    if (!delivered) break;
    // Kept when the removal fails: it goes again later, at least once.
    RemoveReversal(journal, entry.sequence);
    after = entry.sequence;
  }
  shared::SecureWipe(&entry, sizeof entry);
  return Pending(journal);
}

bool StoreDueReversal(ReversalJournal* journal, const Endpoint& endpoint, int message_kind,
                      JournalEntry* entry, bool* full) {
  std::snprintf(entry->server_address, sizeof entry->server_address, "%s", endpoint.address);
  entry->server_port = endpoint.port;
  entry->message_kind = message_kind;
  entry->receive_timeout = endpoint.receive_timeout;
  const JournalStore stored = StoreReversal(journal, entry);
  *full = stored == JournalStore::kFull;
  return stored == JournalStore::kStored;
}

}  // namespace authlink
