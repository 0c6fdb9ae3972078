#include "authlink/client/journal_delivery.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/trace_log.h"
#include "authlink/journal/delivered_marks.h"
#include "shared/bounded_lock.h"
#include "shared/secure_wipe.h"

namespace authlink {
namespace {

// One round at a time in the process: a second one would send the same
// entries again.
shared::BoundedLock g_round_lock;

// The round itself, once entries are pending: a frame of its own, so that
// the usual empty journal's check does not carry an entry on the stack.
__attribute__((noinline)) int DeliverRound(const ServerKey& server_key, ReversalJournal* journal,
                                           Exchange* exchange, int pending) {
  const shared::LockHold round(&g_round_lock, 0);
  if (!round.held()) return pending;

  RetryDeliveredMarks(journal);
  JournalEntry entry;
  JournalClaim claim = kNoJournalClaim;
  unsigned after = 0;
  // Entries that other calls are delivering are skipped: they hold claims.
  while (ClaimPendingReversal(journal, after, &entry, &claim)) {
    // One connect attempt, the entry's own time limit.
    const Endpoint endpoint = {entry.server_address, entry.server_port, entry.receive_timeout, 0};
    TraceRecord trace;
    StartTraceRecord(&trace, TraceEvent::kJournalDelivery, entry.server_address,
                     entry.server_port, entry.message_kind);
    const bool delivered =
        DeliverReversal(endpoint, server_key, entry.reversal, entry.length, exchange,
                        TraceOn() ? &trace.steps : nullptr);
    TraceJournalDelivery(&trace, OutcomeOf(exchange->stopped_at), exchange->error.code,
                         entry.length, delivered);
    WipeExchange(exchange);
    if (!delivered) {
      ReleaseClaim(&claim);
      break;
    }
    SettleDelivered(journal, entry, &claim);
    after = entry.sequence;
  }
  shared::SecureWipe(&entry, sizeof entry);
  return CountPendingReversals(journal);
}

}  // namespace

int DeliverPendingReversals(const ServerKey& server_key, ReversalJournal* journal,
                            Exchange* exchange) {
  const int pending = CountPendingReversals(journal);
  if (pending <= 0) return pending;
  return DeliverRound(server_key, journal, exchange, pending);
}

bool StoreDueReversal(ReversalJournal* journal, const Endpoint& endpoint, int message_kind,
                      JournalEntry* entry, JournalClaim* claim, bool* full) {
  std::snprintf(entry->server_address, sizeof entry->server_address, "%s", endpoint.address);
  entry->server_port = endpoint.port;
  entry->message_kind = message_kind;
  entry->receive_timeout = endpoint.receive_timeout;
  const JournalStore stored = StoreReversal(journal, entry, claim);
  *full = stored == JournalStore::kFull;
  return stored == JournalStore::kStored;
}

}  // namespace authlink
