// One line of the trace: what a request call or a journal delivery did, as
// one JSON object. Only numbers and names chosen here go into it: never a
// byte of a message or a reply, of a key or of the settings.
#ifndef AUTHLINK_CLIENT_TRACE_LINE_H
#define AUTHLINK_CLIENT_TRACE_LINE_H

#include <cstdint>

#include "authlink/client/trace_steps.h"

namespace authlink {

// The longest line the record can give, line end and terminator included,
// with room to spare.
constexpr int kTraceLineCapacity = 768;

enum class TraceEvent { kRequest, kJournalDelivery };

struct TraceRecord {
  TraceEvent event;
  std::int64_t utc_ms;         // when the call began, ms since 1970 (UTC)
  const char* server_address;  // as the caller gave it; written only when valid IPv4
  int server_port;             // low 16 bits written
  int kind;                    // MessageKind as given
  int kind_sent;               // 2 after a kind-4 rewrite
  int message_length;          // as sent
  int result;
  int outcome;     // AUTHLINK_OUTCOME_*
  int error_code;  // Winsock-style, 0 when none
  int reversal;    // AUTHLINK_REVERSAL_*
  TraceSteps steps;          // the exchange's steps, connect attempts and bytes
  std::int64_t reversal_us;  // kStepNotReached when no reversal was sent
  std::int64_t started_us;   // SteadyMicroseconds() when the call began
  std::int64_t total_us;
};

// The record of a call that begins now, with nothing reached or counted yet.
void StartTraceRecord(TraceRecord* record, TraceEvent event, const char* server_address,
                      int server_port, int kind);

// Writes the record's line, "\n" included, into line (capacity bytes, a
// terminator after the line). Returns its length, or -1 when it does not fit.
int FormatTraceLine(const TraceRecord& record, char* line, int capacity);

}  // namespace authlink

#endif
