// The automatic reversal that follows a failed acknowledgement: the reply
// copy it reads, the decision, the building and the sending.
#ifndef AUTHLINK_CLIENT_AUTOMATIC_REVERSAL_H
#define AUTHLINK_CLIENT_AUTOMATIC_REVERSAL_H

#include "authlink/client/exchange.h"
#include "authlink/journal/reversal_journal.h"

namespace authlink {

constexpr int kReplyCopySize = 2049;

// Clears reply_copy (kReplyCopySize bytes) and fills it from the unsealed
// reply in receive_buffer (2049 bytes) by message kind and port parity.
// reply_length is the body length N of the reply frame. Kind 1 keeps N bytes
// on an odd port and the reply through its first ETX and two bytes more on an
// even one; kinds 2 and 4 keep N bytes; kind 3 keeps 5 + the number in reply
// bytes 1..4 (read as atoi would), at most the whole copy; other kinds none.
// reply_copy may be receive_buffer itself: the bytes past the copy are cleared.
void FillReplyCopy(int message_kind, int server_port, const unsigned char* receive_buffer,
                   int reply_length, unsigned char* reply_copy);

// Whether the reply copy that FillReplyCopy would make calls for a reversal
// (kind 1: no "X" at byte 27 on an odd port, 14 on an even one; kinds 2 and 4:
// none at 31; kind 3: "00" at 42..43; other kinds never), read without making
// the copy.
bool ReversalDue(int message_kind, int server_port, const unsigned char* receive_buffer,
                 int reply_length);

// Called once the transaction's connection is closed after a failed ACK or
// EOT wait, with the transaction's exchange record (its reply is read, then
// the record serves the reversal's own exchange). Decides, and if a reversal
// is due builds it from the request ("2" and message) and the reply copy and
// sends it on a new connection with its own session key. With a journal (not
// null) a reversal is stored before its connection is attempted and removed
// once delivered. Returns the AUTHLINK_REVERSAL_* value; LOST writes its one
// line on stderr. The caller's result and reply stay as they are.
int ReverseAfterFailedAck(const Endpoint& endpoint, const ServerKey& server_key,
                          int message_kind, const unsigned char* message, int message_length,
                          ReversalJournal* journal, Exchange* exchange);

}  // namespace authlink

#endif
