#include "authlink/client/trace_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "authlink.h"
#include "authlink/platform/clock.h"
#include "authlink/platform/net.h"

namespace authlink {
namespace {

// The names of the outcome record's values, without their prefixes.
const char* const kOutcomeNames[] = {"NONE",     "COMPLETED", "REFUSED",       "NOT_CONNECTED",
                                     "NOT_SENT", "NO_REPLY",  "UNACKNOWLEDGED"};
const char* const kReversalNames[] = {"NONE", "DELIVERED", "PENDING", "LOST", "EMPTY"};
constexpr int kOutcomeCount = sizeof kOutcomeNames / sizeof *kOutcomeNames;
constexpr int kReversalCount = sizeof kReversalNames / sizeof *kReversalNames;
static_assert(kOutcomeCount == AUTHLINK_OUTCOME_UNACKNOWLEDGED + 1, "one name per outcome");
static_assert(kReversalCount == AUTHLINK_REVERSAL_EMPTY + 1, "one name per reversal value");

// Room for each value of the line: a quoted time, address or name, or a number.
constexpr std::size_t kValueSize = 48;
typedef char Value[kValueSize];

constexpr std::int64_t kMsPerDay = 86400000;

// "YYYY-MM-DDThh:mm:ss.mmmZ", quoted. The date from the day count after
// H. Hinnant's days-to-civil: gmtime_r would load the time zone on its first
// call (allocating) and take the C library's lock on every one.
void TimeValue(std::int64_t utc_ms, Value out) {
  std::int64_t days = utc_ms / kMsPerDay;
  std::int64_t in_day = utc_ms % kMsPerDay;
  if (in_day < 0) {
    in_day += kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  // 64-bit throughout: the one division routine a 32-bit target links anyway.
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const std::int64_t ms = in_day;
  std::snprintf(out, kValueSize, "\"%04" PRId64 "-%02d-%02dT%02d:%02d:%02d.%03dZ\"", year,
                static_cast<unsigned char>(month),
                static_cast<unsigned char>(day_of_year - (153 * shifted_month + 2) / 5 + 1),
                static_cast<unsigned char>(ms / 3600000),
                static_cast<unsigned char>(ms / 60000 % 60),
                static_cast<unsigned char>(ms / 1000 % 60), static_cast<short>(ms % 1000));
}

// "a.b.c.d:port" from the parsed address, so that nothing the caller wrote
// is copied; null when the address is no IPv4 address.
void ServerValue(const char* address, int port, Value out) {
  std::uint32_t parsed = 0;
  if (address == nullptr || !NetParseIPv4(address, &parsed)) {
    std::snprintf(out, kValueSize, "null");
    return;
  }
  unsigned char bytes[4];
  std::memcpy(bytes, &parsed, sizeof bytes);  // network order: a first
  std::snprintf(out, kValueSize, "\"%u.%u.%u.%u:%d\"", bytes[0], bytes[1], bytes[2], bytes[3],
                port & 0xFFFF);
}

// The value's name, quoted, or its number when it has none.
void NameValue(const char* const* names, int count, int value, Value out) {
  if (value < 0 || value >= count) {
    std::snprintf(out, kValueSize, "%d", value);
  } else {
    std::snprintf(out, kValueSize, "\"%s\"", names[value]);
  }
}

// Microseconds as milliseconds with three decimals, or null.
void MsValue(std::int64_t microseconds, Value out) {
  if (microseconds < 0) {
    std::snprintf(out, kValueSize, "null");
  } else {
    std::snprintf(out, kValueSize, "%" PRId64 ".%03d", microseconds / 1000,
                  static_cast<int>(microseconds % 1000));
  }
}

}  // namespace

void StartTraceRecord(TraceRecord* record, TraceEvent event, const char* server_address,
                      int server_port, int kind) {
  std::memset(record, 0, sizeof *record);
  record->event = event;
  record->utc_ms = UtcMilliseconds();
  record->server_address = server_address;
  record->server_port = server_port;
  record->kind = kind;
  record->kind_sent = kind;
  for (std::int64_t& us : record->steps.us) us = kStepNotReached;
  record->reversal_us = kStepNotReached;
  record->started_us = SteadyMicroseconds();
  record->total_us = kStepNotReached;
}

int FormatTraceLine(const TraceRecord& record, char* line, int capacity) {
  const TraceSteps& steps = record.steps;
  Value time, server, outcome, reversal, ms[kTracedStepCount], reversal_ms, total_ms;
  TimeValue(record.utc_ms, time);
  ServerValue(record.server_address, record.server_port, server);
  NameValue(kOutcomeNames, kOutcomeCount, record.outcome, outcome);
  NameValue(kReversalNames, kReversalCount, record.reversal, reversal);
  for (int step = 0; step < kTracedStepCount; ++step) MsValue(steps.us[step], ms[step]);
  MsValue(record.reversal_us, reversal_ms);
  MsValue(record.total_us, total_ms);
  const int length = std::snprintf(
      line, capacity > 0 ? static_cast<std::size_t>(capacity) : 0,
      "{\"time\":%s,\"event\":\"%s\",\"server\":%s,\"kind\":%d,\"kind_sent\":%d,"
      "\"message_length\":%d,\"result\":%d,\"outcome\":%s,\"error_code\":%d,\"reversal\":%s,"
      "\"connect_attempts\":%d,\"ms\":{\"connect\":%s,\"key_exchange\":%s,\"request\":%s,"
      "\"reply\":%s,\"ack_eot\":%s,\"reversal\":%s,\"total\":%s},\"bytes_sent\":%d,"
      "\"bytes_received\":%d,\"library_version\":\"" AUTHLINK_VERSION_TEXT "\"}\n",
      time, record.event == TraceEvent::kRequest ? "request" : "journal-delivery", server,
      record.kind, record.kind_sent, record.message_length, record.result, outcome,
      record.error_code, reversal, steps.connect_attempts, ms[kTracedConnect],
      ms[kTracedKeyExchange], ms[kTracedRequest], ms[kTracedReply], ms[kTracedAckEot],
      reversal_ms, total_ms, steps.bytes_sent, steps.bytes_received);
  return length >= 0 && length < capacity ? length : -1;
}

}  // namespace authlink
