#include "authlink/client/transaction.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/automatic_reversal.h"
#include "authlink/client/client_settings.h"
#include "authlink/client/journal_delivery.h"
#include "authlink/client/server_key_cache.h"
#include "authlink/client/settings_cache.h"
#include "authlink/client/trace_log.h"

namespace authlink {

int OutcomeOf(ExchangeStep step) {
  switch (step) {
    case ExchangeStep::kConnect:
      return AUTHLINK_OUTCOME_NOT_CONNECTED;
    case ExchangeStep::kPrepareKey:
    case ExchangeStep::kSealMessage:
    case ExchangeStep::kSendKey:
    case ExchangeStep::kSendMessage:
      return AUTHLINK_OUTCOME_NOT_SENT;
    case ExchangeStep::kReceiveReply:
      return AUTHLINK_OUTCOME_NO_REPLY;
    case ExchangeStep::kSendAck:
    case ExchangeStep::kWaitEot:
      return AUTHLINK_OUTCOME_UNACKNOWLEDGED;
    case ExchangeStep::kDone:
      break;
  }
  return AUTHLINK_OUTCOME_COMPLETED;
}

namespace {

void WriteLocalError(unsigned char* reply_buffer, const char* error_text) {
  char local_error[kLocalErrorSize];
  MakeLocalError(local_error, error_text);
  std::memcpy(reply_buffer, local_error, std::strlen(local_error));
}

}  // namespace

void MakeLocalError(char* target, const char* error_text) {
  std::snprintf(target, kLocalErrorSize, "%s%s", kLocalErrorMark, error_text);
}

namespace {

// The transaction once its settings and key are loaded. A frame of its own,
// so the exchange's record is not on the stack while the settings are read.
__attribute__((noinline)) int RunLoaded(const Endpoint& endpoint, const ServerKey& server_key,
                                        JournalSettings& journal, int message_kind,
                                        const unsigned char* message, int message_length,
                                        unsigned char* reply_buffer, AuthlinkOutcome* outcome,
                                        TraceRecord* trace) {
  // What earlier calls could not deliver goes first; the transaction runs
  // whatever the round gave.
  Exchange exchange;
  int pending = -1;
  if (journal.configured) pending = DeliverPendingReversals(server_key, &journal.journal, &exchange);

  RunExchange(endpoint, server_key, &kRequestMark, 1, message, message_length,
              Acknowledgement::kAckAndEot, &exchange);
  outcome->outcome = OutcomeOf(exchange.stopped_at);
  outcome->error_code = exchange.error_code;
  trace->timing = exchange.timing;  // before the reversal's exchange uses the record

  int result = 0;
  if (exchange.stopped_at == ExchangeStep::kDone) {
    result = exchange.reply_frame_length;
    std::memcpy(reply_buffer, exchange.reply, static_cast<std::size_t>(result));
  } else if (exchange.stopped_at == ExchangeStep::kSealMessage ||
             exchange.stopped_at == ExchangeStep::kSendMessage) {
    std::memcpy(reply_buffer, kSendErrorText, sizeof kSendErrorText - 1);
    result = -1;
  } else {
    WriteLocalError(reply_buffer, exchange.error_text);
    if (outcome->outcome == AUTHLINK_OUTCOME_UNACKNOWLEDGED) {
      const std::int64_t started = SteadyMicroseconds();
      outcome->reversal = ReverseAfterFailedAck(endpoint, server_key, message_kind, message,
                                                message_length,
                                                journal.configured ? &journal.journal : nullptr,
                                                &exchange);
      if (outcome->reversal != AUTHLINK_REVERSAL_NONE) {
        trace->reversal_us = SteadyMicroseconds() - started;
      }
    }
  }
  WipeExchange(&exchange);
  if (journal.configured) {
    // Counted without reading the journal again: the round's count and the
    // reversal kept by this call.
    if (pending >= 0 && outcome->reversal == AUTHLINK_REVERSAL_PENDING) ++pending;
    outcome->pending_reversals = pending;
    CloseReversalJournal(&journal.journal);
  }
  return result;
}

// The settings a call runs under: the server key and the journal, each
// kept while its files hold, and the trace set from them. A frame of its
// own, gone before the exchange runs.
__attribute__((noinline)) bool LoadSettings(ServerKey* key, JournalSettings* journal) {
  shared::SettingsError error;
  char path[shared::kSettingsPathCapacity];
  TraceSettings trace;
  if (!ResolveClientSettingsPath(path, sizeof path, &error) ||
      !LoadServerKey(path, key, &error) || !LoadCallSettings(path, journal, &trace, &error)) {
    shared::ReportSettingsError("authlink", error);
    return false;
  }
  UseTraceSettings(trace);
  return true;
}

}  // namespace

int RunTransaction(const Endpoint& endpoint, int message_kind, const unsigned char* message,
                   int message_length, unsigned char* reply_buffer, AuthlinkOutcome* outcome,
                   TraceRecord* trace) {
  outcome->error_code = 0;
  outcome->reversal = AUTHLINK_REVERSAL_NONE;
  outcome->pending_reversals = -1;
  // The settings and the server key come first: without them nothing is
  // sent, and no connection is made.
  ServerKey server_key;
  JournalSettings journal;
  if (!LoadSettings(&server_key, &journal)) {
    outcome->outcome = AUTHLINK_OUTCOME_NOT_SENT;
    WriteLocalError(reply_buffer, "");
    return 0;
  }
  return RunLoaded(endpoint, server_key, journal, message_kind, message, message_length,
                   reply_buffer, outcome, trace);
}

int SendPendingReversals() {
  ServerKey server_key;
  JournalSettings journal;
  if (!LoadSettings(&server_key, &journal)) return -1;
  if (!journal.configured) {
    shared::SettingsError error;
    char path[shared::kSettingsPathCapacity];
    if (ResolveClientSettingsPath(path, sizeof path, &error)) {
      shared::SetSettingMissing(&error, kJournalSetting);
    }
    shared::ReportSettingsError("authlink", error);
    return -1;
  }
  Exchange exchange;
  const int pending = DeliverPendingReversals(server_key, &journal.journal, &exchange);
  CloseReversalJournal(&journal.journal);
  return pending;
}

}  // namespace authlink
