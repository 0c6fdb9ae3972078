#include "authlink/client/trace_line.h"

#include <chrono>
#include <cstring>

#include "authlink.h"
#include "authlink/platform/net.h"
#include "authlink/reversal/message_cursor.h"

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

void Put(MessageCursor* cursor, const char* text) {
  AppendBytes(cursor, reinterpret_cast<const unsigned char*>(text),
              static_cast<int>(std::strlen(text)));
}

// Decimal digits of value, at least width of them (zeros in front).
void PutNumber(MessageCursor* cursor, std::int64_t value, int width = 1) {
  unsigned char digits[24];
  int at = sizeof digits;
  const bool negative = value < 0;
  // Negated digit by digit, so the most negative value needs no special case.
  do {
    const int digit = static_cast<int>(value % 10);
    digits[--at] = static_cast<unsigned char>('0' + (digit < 0 ? -digit : digit));
    value /= 10;
  } while (value != 0 || static_cast<int>(sizeof digits) - at < width);
  if (negative) digits[--at] = '-';
  AppendBytes(cursor, digits + at, static_cast<int>(sizeof digits) - at);
}

// Each field's name comes with its punctuation (",\"kind\":"), one piece.
void PutNumberField(MessageCursor* cursor, const char* name, std::int64_t value) {
  Put(cursor, name);
  PutNumber(cursor, value);
}

void PutNameField(MessageCursor* cursor, const char* name, const char* const* names, int count,
                  int value) {
  Put(cursor, name);
  if (value < 0 || value >= count) return PutNumber(cursor, value);
  AppendByte(cursor, '"');
  Put(cursor, names[value]);
  AppendByte(cursor, '"');
}

// Microseconds as milliseconds with three decimals, or null.
void PutMs(MessageCursor* cursor, const char* name, std::int64_t microseconds) {
  Put(cursor, name);
  if (microseconds < 0) return Put(cursor, "null");
  PutNumber(cursor, microseconds / 1000);
  AppendByte(cursor, '.');
  PutNumber(cursor, microseconds % 1000, 3);
}

// "YYYY-MM-DDThh:mm:ss.mmmZ" (days to civil dates after H. Hinnant's
// algorithm, which needs neither the C library's time zone nor its lock).
void PutTime(MessageCursor* cursor, std::int64_t utc_ms) {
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
  AppendByte(cursor, '"');
  PutNumber(cursor, year, 4);
  AppendByte(cursor, '-');
  PutNumber(cursor, month, 2);
  AppendByte(cursor, '-');
  PutNumber(cursor, day, 2);
  AppendByte(cursor, 'T');
  PutNumber(cursor, in_day / 3600000, 2);
  AppendByte(cursor, ':');
  PutNumber(cursor, in_day / 60000 % 60, 2);
  AppendByte(cursor, ':');
  PutNumber(cursor, in_day / 1000 % 60, 2);
  AppendByte(cursor, '.');
  PutNumber(cursor, in_day % 1000, 3);
  Put(cursor, "Z\"");
}

// "a.b.c.d:port" from the parsed address, so that nothing the caller wrote
// is copied; null when the address is no IPv4 address.
void PutServer(MessageCursor* cursor, const char* address, int port) {
  std::uint32_t parsed = 0;
  if (address == nullptr || !NetParseIPv4(address, &parsed)) return Put(cursor, "null");
  unsigned char bytes[4];
  std::memcpy(bytes, &parsed, sizeof bytes);  // network order: a first
  AppendByte(cursor, '"');
  for (int i = 0; i < 4; ++i) {
    if (i > 0) AppendByte(cursor, '.');
    PutNumber(cursor, bytes[i]);
  }
  AppendByte(cursor, ':');
  PutNumber(cursor, port & 0xFFFF);
  AppendByte(cursor, '"');
}

}  // namespace

std::int64_t UtcMilliseconds() {
  using std::chrono::system_clock;
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             system_clock::now().time_since_epoch())
      .count();
}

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
  MessageCursor cursor = StartCursor(reinterpret_cast<unsigned char*>(line), capacity, 0);
  const ExchangeTiming& timing = record.timing;
  Put(&cursor, "{\"time\":");
  PutTime(&cursor, record.utc_ms);
  Put(&cursor, record.event == TraceEvent::kRequest ? ",\"event\":\"request\""
                                                     : ",\"event\":\"journal-delivery\"");
  Put(&cursor, ",\"server\":");
  PutServer(&cursor, record.server_address, record.server_port);
  PutNumberField(&cursor, ",\"kind\":", record.kind);
  PutNumberField(&cursor, ",\"kind_sent\":", record.kind_sent);
  PutNumberField(&cursor, ",\"message_length\":", record.message_length);
  PutNumberField(&cursor, ",\"result\":", record.result);
  PutNameField(&cursor, ",\"outcome\":", kOutcomeNames, AUTHLINK_OUTCOME_UNACKNOWLEDGED + 1,
               record.outcome);
  PutNumberField(&cursor, ",\"error_code\":", record.error_code);
  PutNameField(&cursor, ",\"reversal\":", kReversalNames, AUTHLINK_REVERSAL_EMPTY + 1,
               record.reversal);
  PutNumberField(&cursor, ",\"connect_attempts\":", timing.connect_attempts);
  PutMs(&cursor, ",\"ms\":{\"connect\":", timing.connect_us);
  PutMs(&cursor, ",\"key_exchange\":", timing.key_exchange_us);
  PutMs(&cursor, ",\"request\":", timing.request_us);
  PutMs(&cursor, ",\"reply\":", timing.reply_us);
  PutMs(&cursor, ",\"ack_eot\":", timing.ack_eot_us);
  PutMs(&cursor, ",\"reversal\":", record.reversal_us);
  PutMs(&cursor, ",\"total\":", record.total_us);
  PutNumberField(&cursor, "},\"bytes_sent\":", timing.bytes_sent);
  PutNumberField(&cursor, ",\"bytes_received\":", timing.bytes_received);
  Put(&cursor, ",\"library_version\":\"" AUTHLINK_VERSION_TEXT "\"}\n");
  return cursor.failed ? -1 : cursor.length;
}

}  // namespace authlink
