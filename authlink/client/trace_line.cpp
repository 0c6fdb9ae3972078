#include "authlink/client/trace_line.h"

#include <cstring>

#include "authlink.h"
#include "authlink/platform/net.h"

namespace authlink {
namespace {

// The names of the outcome record's values, without their prefixes.
const char* const kOutcomeNames[] = {"NONE",     "COMPLETED", "REFUSED",       "NOT_CONNECTED",
                                     "NOT_SENT", "NO_REPLY",  "UNACKNOWLEDGED"};
const char* const kReversalNames[] = {"NONE", "DELIVERED", "PENDING", "LOST", "EMPTY"};
static_assert(sizeof kOutcomeNames / sizeof *kOutcomeNames == AUTHLINK_OUTCOME_UNACKNOWLEDGED + 1,
              "one name per outcome");
static_assert(sizeof kReversalNames / sizeof *kReversalNames == AUTHLINK_REVERSAL_EMPTY + 1,
              "one name per reversal value");

constexpr std::int64_t kMsPerDay = 86400000;

// The line being written: pieces go in while they fit; the first that does
// not marks it failed and is left out, like every later one.
struct LineWriter {
  char* at;
  char* end;
  bool failed;
};

inline void Put(LineWriter* line, const char* text, std::size_t length) {
  if (line->failed || static_cast<std::size_t>(line->end - line->at) < length) {
    line->failed = true;
    return;
  }
  std::memcpy(line->at, text, length);
  line->at += length;
}

// A literal, its length known when compiled.
template <std::size_t N>
inline void Put(LineWriter* line, const char (&text)[N]) {
  Put(line, text, N - 1);
}

inline void PutChar(LineWriter* line, char c) { Put(line, &c, 1); }

// Decimal digits of value, at least width of them (zeros in front).
void PutNumber(LineWriter* line, std::int64_t value, int width = 1) {
  char digits[24];
  int at = sizeof digits;
  // The magnitude unsigned, so the most negative value needs no special case.
  std::uint64_t left = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                 : static_cast<std::uint64_t>(value);
  do {
    digits[--at] = static_cast<char>('0' + left % 10);
    left /= 10;
  } while (left != 0 || static_cast<int>(sizeof digits) - at < width);
  if (value < 0) digits[--at] = '-';
  Put(line, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

// Each field's name comes with its punctuation (",\"kind\":"), one piece.
template <std::size_t N>
void PutNumberField(LineWriter* line, const char (&name)[N], std::int64_t value) {
  Put(line, name);
  PutNumber(line, value);
}

template <std::size_t N>
void PutNameField(LineWriter* line, const char (&name)[N], const char* const* names, int count,
                  int value) {
  Put(line, name);
  if (value < 0 || value >= count) return PutNumber(line, value);
  PutChar(line, '"');
  Put(line, names[value], std::strlen(names[value]));
  PutChar(line, '"');
}

// Microseconds as milliseconds with three decimals, or null.
template <std::size_t N>
void PutMs(LineWriter* line, const char (&name)[N], std::int64_t microseconds) {
  Put(line, name);
  if (microseconds < 0) return Put(line, "null");
  PutNumber(line, microseconds / 1000);
  PutChar(line, '.');
  PutNumber(line, microseconds % 1000, 3);
}

// "YYYY-MM-DDThh:mm:ss.mmmZ" (days to civil dates after H. Hinnant's
// algorithm, which needs neither the C library's time zone nor its lock).
void PutTime(LineWriter* line, std::int64_t utc_ms) {
  std::int64_t days = utc_ms / kMsPerDay;
  std::int64_t in_day = utc_ms % kMsPerDay;
  if (in_day < 0) {
    in_day += kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  PutChar(line, '"');
  PutNumber(line, year, 4);
  PutChar(line, '-');
  PutNumber(line, month, 2);
  PutChar(line, '-');
  PutNumber(line, day, 2);
  PutChar(line, 'T');
  PutNumber(line, in_day / 3600000, 2);
  PutChar(line, ':');
  PutNumber(line, in_day / 60000 % 60, 2);
  PutChar(line, ':');
  PutNumber(line, in_day / 1000 % 60, 2);
  PutChar(line, '.');
  PutNumber(line, in_day % 1000, 3);
  Put(line, "Z\"");
}

// "a.b.c.d:port" from the parsed address, so that nothing the caller wrote
// is copied; null when the address is no IPv4 address.
void PutServer(LineWriter* line, const char* address, int port) {
  std::uint32_t parsed = 0;
  if (address == nullptr || !NetParseIPv4(address, &parsed)) return Put(line, "null");
  unsigned char bytes[4];
  std::memcpy(bytes, &parsed, sizeof bytes);  // network order: a first
  PutChar(line, '"');
  for (int i = 0; i < 4; ++i) {
    if (i > 0) PutChar(line, '.');
    PutNumber(line, bytes[i]);
  }
  PutChar(line, ':');
  PutNumber(line, port & 0xFFFF);
  PutChar(line, '"');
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
  StartTiming(&record->timing);
  record->reversal_us = kStepNotReached;
  record->started_us = record->timing.lap_start;
  record->total_us = kStepNotReached;
}

int FormatTraceLine(const TraceRecord& record, char* line, int capacity) {
  LineWriter writer = {line, line + (capacity > 0 ? capacity : 0), false};
  const ExchangeTiming& timing = record.timing;
  Put(&writer, "{\"time\":");
  PutTime(&writer, record.utc_ms);
  if (record.event == TraceEvent::kRequest) {
    Put(&writer, ",\"event\":\"request\"");
  } else {
    Put(&writer, ",\"event\":\"journal-delivery\"");
  }
  Put(&writer, ",\"server\":");
  PutServer(&writer, record.server_address, record.server_port);
  PutNumberField(&writer, ",\"kind\":", record.kind);
  PutNumberField(&writer, ",\"kind_sent\":", record.kind_sent);
  PutNumberField(&writer, ",\"message_length\":", record.message_length);
  PutNumberField(&writer, ",\"result\":", record.result);
  PutNameField(&writer, ",\"outcome\":", kOutcomeNames, AUTHLINK_OUTCOME_UNACKNOWLEDGED + 1,
               record.outcome);
  PutNumberField(&writer, ",\"error_code\":", record.error_code);
  PutNameField(&writer, ",\"reversal\":", kReversalNames, AUTHLINK_REVERSAL_EMPTY + 1,
               record.reversal);
  PutNumberField(&writer, ",\"connect_attempts\":", timing.connect_attempts);
  PutMs(&writer, ",\"ms\":{\"connect\":", timing.connect_us);
  PutMs(&writer, ",\"key_exchange\":", timing.key_exchange_us);
  PutMs(&writer, ",\"request\":", timing.request_us);
  PutMs(&writer, ",\"reply\":", timing.reply_us);
  PutMs(&writer, ",\"ack_eot\":", timing.ack_eot_us);
  PutMs(&writer, ",\"reversal\":", record.reversal_us);
  PutMs(&writer, ",\"total\":", record.total_us);
  PutNumberField(&writer, "},\"bytes_sent\":", timing.bytes_sent);
  PutNumberField(&writer, ",\"bytes_received\":", timing.bytes_received);
  Put(&writer, ",\"library_version\":\"" AUTHLINK_VERSION_TEXT "\"}\n");
  return writer.failed ? -1 : static_cast<int>(writer.at - line);
}

}  // namespace authlink
