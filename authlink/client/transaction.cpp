#include "authlink/client/transaction.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/automatic_reversal.h"
#include "authlink/client/client_settings.h"
#include "authlink/client/journal_delivery.h"
#include "authlink/client/server_key_cache.h"
#include "authlink/client/settings_cache.h"
#include "authlink/client/trace_log.h"
#include "authlink/platform/clock.h"

namespace authlink {

namespace {

// The one place the caller's texts are written (CP949); "%d" is the code.
constexpr char kSendErrorText[] = "send error!!";
struct FaultText {
  Fault fault;
  const char* format;
};
constexpr FaultText kFaultTexts[] = {
    {Fault::kSocket, "Winsock \xbf\xc0\xb7\xf9 : %d"},
    {Fault::kConnect, "\xbf\xac\xb0\xe1 \xbd\xc7\xc6\xd0 : %d"},
    {Fault::kSend, "Winsock \xc0\xfc\xbc\xdb \xbf\xc0\xb7\xf9 : %d"},
    {Fault::kReceive, "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9 : %d"},
    {Fault::kPeerClosed, "Winsock \xbc\xf6\xbd\xc5 \xbf\xc0\xb7\xf9(EOF \xbc\xf6\xbd\xc5)"},
};
// "LX" and the longest text with the longest code.
constexpr int kLocalErrorSize = 64;

}  // namespace

int WriteFailureReply(ExchangeStep stopped_at, const StepResult& error,
                      unsigned char* reply_buffer) {
  if (stopped_at == ExchangeStep::kSealMessage || stopped_at == ExchangeStep::kSendMessage) {
    std::memcpy(reply_buffer, kSendErrorText, sizeof kSendErrorText - 1);
    return -1;
  }
  const char* format = "";
  for (const FaultText& row : kFaultTexts) {
    if (row.fault == error.fault) format = row.format;
  }
  char text[kLocalErrorSize] = "LX";
  std::snprintf(text + 2, sizeof text - 2, format, error.code);
  std::memcpy(reply_buffer, text, std::strlen(text));
  return 0;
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

  const bool traced = TraceOn();
  RunExchange(endpoint, server_key, &kRequestMark, 1, message, message_length,
              Acknowledgement::kAckAndEot, &exchange, traced ? &trace->steps : nullptr);
  outcome->outcome = OutcomeOf(exchange.stopped_at);
  outcome->error_code = exchange.error.code;

  int result = 0;
  if (exchange.stopped_at == ExchangeStep::kDone) {
    result = exchange.reply_frame_length;
    std::memcpy(reply_buffer, exchange.reply, static_cast<std::size_t>(result));
  } else {
    result = WriteFailureReply(exchange.stopped_at, exchange.error, reply_buffer);
    if (outcome->outcome == AUTHLINK_OUTCOME_UNACKNOWLEDGED) {
      const std::int64_t started = traced ? SteadyMicroseconds() : 0;
      outcome->reversal = ReverseAfterFailedAck(endpoint, server_key, message_kind, message,
                                                message_length,
                                                journal.configured ? &journal.journal : nullptr,
                                                &exchange);
      if (traced && outcome->reversal != AUTHLINK_REVERSAL_NONE) {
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
    // No key, no key frame: the local error reply without a text.
    return WriteFailureReply(ExchangeStep::kPrepareKey, kStepDone, reply_buffer);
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
