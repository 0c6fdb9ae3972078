#include "authlink/client/trace_log.h"

#include <cstdio>
#include <cstring>

#include "authlink/client/transaction.h"
#include "authlink/platform/append_file.h"
#include "shared/bounded_lock.h"

namespace authlink {
namespace {

constexpr char kRotatedSuffix[] = ".1";

struct TraceLog {
  char path[shared::kSettingsPathCapacity];
  char rotated[shared::kSettingsPathCapacity + sizeof kRotatedSuffix];
  int max_bytes;
  AppendFile file;  // open on path, or closed
  bool failure_reported;
};

// Under g_trace_lock; g_trace_on says whether path is set, for a look
// without the lock.
TraceLog g_trace = {{}, {}, 0, {kNoAppendFile, 0}, false};
shared::BoundedLock g_trace_lock;
bool g_trace_on = false;  // read and written with __atomic builtins

// The process's one line about the trace on stderr.
void ReportFailure(const char* what) {
  if (g_trace.failure_reported) return;
  g_trace.failure_reported = true;
  std::fprintf(stderr,
               "authlink: the trace file \"%s\" could not be %s; calls go on, and later trace "
               "failures are not reported\n",
               g_trace.path, what);
}

bool Reopen() {
  AppendClose(&g_trace.file);
  return AppendOpen(g_trace.path, &g_trace.file);
}

// Renames the full file to PATH.1 and opens a new one. Under the file's own
// lock, so that of several processes reaching the limit together one renames
// and the others find the file renamed and follow onto the new one.
bool Rotate(int length) {
  if (!AppendLock(g_trace.file)) return false;
  long long size = 0;
  bool same = false;
  const bool due = AppendExamine(g_trace.path, g_trace.file, &size, &same) && same &&
                   size + length > g_trace.max_bytes;
  const bool renamed = due && AppendRename(g_trace.path, g_trace.rotated);
  AppendUnlock(g_trace.file);
  if (due && !renamed) ReportFailure("rotated");
  return Reopen();
}

// The file open on path, with room for length bytes more.
bool ReadyFor(int length) {
  if (g_trace.file.handle == kNoAppendFile && !AppendOpen(g_trace.path, &g_trace.file)) {
    return false;
  }
  long long size = 0;
  bool same = false;
  if (!AppendExamine(g_trace.path, g_trace.file, &size, &same) || !same) {
    // Rotated or removed by someone else: go on with what stands there now.
    if (!Reopen() || !AppendExamine(g_trace.path, g_trace.file, &size, &same)) return false;
  }
  // A line longer than the limit still goes into a file of its own.
  if (size == 0 || size + length <= g_trace.max_bytes) return true;
  return Rotate(length);
}

}  // namespace

void UseTraceSettings(const TraceSettings& settings) {
  const shared::LockHold hold(&g_trace_lock);
  if (!hold.held()) return;
  g_trace.max_bytes = settings.max_bytes;
  if (std::strcmp(settings.path, g_trace.path) == 0) return;
  AppendClose(&g_trace.file);
  std::snprintf(g_trace.path, sizeof g_trace.path, "%s", settings.path);
  std::snprintf(g_trace.rotated, sizeof g_trace.rotated, "%s%s", settings.path, kRotatedSuffix);
  __atomic_store_n(&g_trace_on, g_trace.path[0] != '\0', __ATOMIC_RELAXED);
}

bool TraceOn() { return __atomic_load_n(&g_trace_on, __ATOMIC_RELAXED); }

void WriteTraceLine(const TraceRecord& record) {
  if (!TraceOn()) return;
  char line[kTraceLineCapacity];
  const int length = FormatTraceLine(record, line, sizeof line);
  if (length < 0) return;
  const shared::LockHold hold(&g_trace_lock);
  if (!hold.held() || g_trace.path[0] == '\0') return;
  if (!ReadyFor(length)) {
    AppendClose(&g_trace.file);
    return ReportFailure("opened");
  }
  if (!AppendWrite(g_trace.file, line, length)) {
    AppendClose(&g_trace.file);
    ReportFailure("written");
  }
}

void TraceRequestCall(TraceRecord* record, const AuthlinkOutcome& outcome, int result) {
  if (!TraceOn()) return;
  record->kind_sent = outcome.message_kind;
  record->message_length = outcome.message_length;
  record->result = result;
  record->outcome = outcome.outcome;
  record->error_code = outcome.error_code;
  record->reversal = outcome.reversal;
  record->total_us = SteadyMicroseconds() - record->started_us;
  WriteTraceLine(*record);
}

void TraceJournalDelivery(TraceRecord* record, const Exchange& exchange, int length,
                          bool delivered) {
  if (!TraceOn()) return;
  record->message_length = length;
  record->result = delivered ? 1 : 0;
  record->outcome = OutcomeOf(exchange.stopped_at);
  record->error_code = exchange.error_code;
  record->reversal = delivered ? AUTHLINK_REVERSAL_DELIVERED : AUTHLINK_REVERSAL_PENDING;
  record->timing = exchange.timing;
  record->total_us = SteadyMicroseconds() - record->started_us;
  WriteTraceLine(*record);
}

}  // namespace authlink
