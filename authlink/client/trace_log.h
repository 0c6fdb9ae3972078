// The trace: one line per request call and per journal delivery, appended to
// the file that the settings name (trace_settings.h), for field support.
// Off unless configured. The file stays open across calls and is reopened
// when the settings name another one or when another process has rotated it;
// it is rotated to PATH.1 when the next line would take it past
// trace_max_bytes. A trace that cannot be written leaves the call as it
// would be without it: the first failure of the process writes one line on
// stderr, later ones nothing. A file the trace must not write (no regular
// file, not ours alone, another link to it, a FILE.1 that is no regular
// file) turns the trace off until the settings name another one.
#ifndef AUTHLINK_CLIENT_TRACE_LOG_H
#define AUTHLINK_CLIENT_TRACE_LOG_H

#include "authlink.h"
#include "authlink/client/trace_line.h"
#include "authlink/client/trace_settings.h"

namespace authlink {

// Makes the settings just read the trace's; a different path closes the file
// open for the old one. Calls that read no settings trace to the file of the
// last settings read.
void UseTraceSettings(const TraceSettings& settings);

// Whether a trace file is set: nothing else need be done for the trace when not.
bool TraceOn();

// Appends the record's line: on POSIX one stat and one write under a shared
// flock, more only to open, reopen or rotate the file.
void WriteTraceLine(const TraceRecord& record);

// Ends the record of a request call with what the outcome record and the
// result say and the time since it began, and appends its line.
void TraceRequestCall(TraceRecord* record, const AuthlinkOutcome& outcome, int result);

// Ends the record of one journal delivery (begun with the entry's server and
// kind, its steps filled by the exchange) with the exchange's outcome and
// code, and appends its line: message_length is the reversal's length,
// result 1 when it was delivered and 0 when it stays pending, reversal
// DELIVERED or PENDING.
void TraceJournalDelivery(TraceRecord* record, int outcome, int error_code, int length,
                          bool delivered);

}  // namespace authlink

#endif
