// One approval transaction: the settings, one exchange (connect, key frame,
// sealed request, sealed reply, ACK, EOT), the automatic reversal after a
// failed acknowledgement, and what the caller is told.
#ifndef AUTHLINK_CLIENT_TRANSACTION_H
#define AUTHLINK_CLIENT_TRANSACTION_H

#include "authlink.h"
#include "authlink/client/exchange.h"
#include "authlink/client/trace_line.h"

namespace authlink {

// Runs the transaction for the request "2" + message (message_length bytes,
// at most kMaxMessageLength). Returns N > 0 (the reply's frame length;
// reply_buffer holds the first N bytes of the unsealed reply), 0
// (reply_buffer starts with the local error reply, without terminator) or -1
// (reply_buffer starts with "send error!!"). After a failed ACK or EOT wait
// the automatic reversal runs before the return. With a journal in the
// settings, its round runs first. Fills outcome's outcome, error_code,
// reversal and pending_reversals, and, with a trace on, trace's steps and
// reversal time.
int RunTransaction(const Endpoint& endpoint, int message_kind, const unsigned char* message,
                   int message_length, unsigned char* reply_buffer, AuthlinkOutcome* outcome,
                   TraceRecord* trace);

// The journal's round on demand: how many entries are still pending, or -1
// without a journal (or when the settings or the journal cannot be read).
int SendPendingReversals();

// What the caller's reply buffer starts with after a call that got no
// reply (no terminator): "send error!!" when the message could not be sealed
// or sent (returns -1), otherwise "LX" and the text of the fault the
// exchange stopped at, if it has one (returns 0).
int WriteFailureReply(ExchangeStep stopped_at, const StepResult& error,
                      unsigned char* reply_buffer);

}  // namespace authlink

#endif
