// One approval transaction: the settings, one exchange (connect, key frame,
// sealed request, sealed reply, ACK, EOT), the automatic reversal after a
// failed acknowledgement, and what the caller is told.
#ifndef AUTHLINK_CLIENT_TRANSACTION_H
#define AUTHLINK_CLIENT_TRANSACTION_H

#include "authlink.h"
#include "authlink/client/exchange.h"
#include "authlink/client/trace_line.h"

namespace authlink {

constexpr char kLocalErrorMark[] = "LX";
constexpr char kSendErrorText[] = "send error!!";
// The byte in front of the caller's message in every request.
constexpr unsigned char kRequestMark = '2';
// Where the entry points clear the caller's reply buffer.
constexpr int kReplyClearSize = 1024;
// Longest Message: "2" and the message must seal into a frame that fits.
constexpr int kMaxMessageLength = 2030;

// Runs the transaction for the request "2" + message (message_length bytes,
// at most kMaxMessageLength). Returns N > 0 (the reply's frame length;
// reply_buffer holds the first N bytes of the unsealed reply), 0
// (reply_buffer starts with the local error reply, without terminator) or -1
// (reply_buffer starts with "send error!!"). After a failed ACK or EOT wait
// the automatic reversal runs before the return. With a journal in the
// settings, its round runs first. Fills outcome's outcome, error_code,
// reversal and pending_reversals, and trace's timing and reversal time.
int RunTransaction(const Endpoint& endpoint, int message_kind, const unsigned char* message,
                   int message_length, unsigned char* reply_buffer, AuthlinkOutcome* outcome,
                   TraceRecord* trace);

// The journal's round on demand: how many entries are still pending, or -1
// without a journal (or when the settings or the journal cannot be read).
int SendPendingReversals();

// What the caller is told after each step an exchange stopped at
// (AUTHLINK_OUTCOME_*).
int OutcomeOf(ExchangeStep step);

// Writes "LX" and error_text into target (kLocalErrorSize bytes), terminated.
constexpr int kLocalErrorSize = 2 + 128;
void MakeLocalError(char* target, const char* error_text);

}  // namespace authlink

#endif
