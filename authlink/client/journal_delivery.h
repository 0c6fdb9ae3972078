// The reversal journal seen from the client: the write-ahead of a reversal
// that is due, and the round that delivers what is pending, oldest first,
// before a request call's own transaction (or on demand).
#ifndef AUTHLINK_CLIENT_JOURNAL_DELIVERY_H
#define AUTHLINK_CLIENT_JOURNAL_DELIVERY_H

#include "authlink/client/exchange.h"
#include "authlink/journal/reversal_journal.h"

namespace authlink {

// Delivers the pending entries oldest first, each on its own connection with
// one connect attempt and the entry's own receive timeout, removing each once
// delivered; the first failure ends the round. Entries that another call
// (thread or process) has claimed are left to it. Uses *exchange for the
// exchanges. Returns how many entries are still pending, or -1 when the
// journal cannot be read (after one line on stderr naming it). An empty journal costs one stamp check; a round
// already under way in another thread of the process is not joined (its
// count is returned as it stands).
int DeliverPendingReversals(const ServerKey& server_key, ReversalJournal* journal,
                            Exchange* exchange);

// The reversal (length bytes, 1..kMessageBufferSize-1) to the endpoint's
// server as a journal entry, stored before its connection is attempted and
// claimed for this call (ReleaseClaim or SettleDelivered after). True when
// it is in the journal; false when the journal is full or cannot be
// written. Fills entry, which keeps the sequence.
bool StoreDueReversal(ReversalJournal* journal, const Endpoint& endpoint, int message_kind,
                      JournalEntry* entry, JournalClaim* claim, bool* full);

}  // namespace authlink

#endif
