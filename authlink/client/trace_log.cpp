#include "authlink/client/trace_log.h"

#include <cstdio>
#include <cstring>

#include "authlink/platform/clock.h"
#include "authlink/platform/owned_file.h"
#include "shared/bounded_lock.h"
#include "shared/stderr_line.h"

namespace authlink {
namespace {

constexpr char kRotatedSuffix[] = ".1";

// A line that finds the file rotated under it follows onto the new one; so
// many rotations by others in a row that it never gets written are a failure.
constexpr int kLineAttempts = 32;
// How long an append or a rotation waits for the file's lock.
constexpr int kFileLockWaitMs = 2000;

struct TraceLog {
  char path[shared::kSettingsPathCapacity];
  char rotated[shared::kSettingsPathCapacity + sizeof kRotatedSuffix];
  int max_bytes;
  OwnedFile file;  // open on path, or closed
  bool failure_reported;
  bool refused;  // the trace is off until the settings name another file
};

// Under g_trace_lock; g_trace_on says whether path is set, for a look
// without the lock.
TraceLog g_trace = {{}, {}, 0, kClosedFile, false, false};
shared::BoundedLock g_trace_lock;
bool g_trace_on = false;  // read and written with __atomic builtins

// The process's one line about the trace on stderr.
void ReportFailure(const char* what) {
  CloseOwnedFile(&g_trace.file);
  if (g_trace.failure_reported) return;
  g_trace.failure_reported = true;
  shared::WriteStderrLine("authlink",
                          "the trace file \"%s\" could not be %s; calls go on, and later trace "
                          "failures are not reported",
                          g_trace.path, what);
}

// A file the trace must not write: the trace is off, with the process's
// one line.
void Refuse(const char* name, const char* why) {
  CloseOwnedFile(&g_trace.file);
  g_trace.refused = true;
  if (g_trace.failure_reported) return;
  g_trace.failure_reported = true;
  shared::WriteStderrLine("authlink", "the trace file \"%s\" %s; the trace is off", name, why);
}

const char* RefusalOf(FileOpen opened) {
  switch (opened) {
    case FileOpen::kNotRegular:
      return "is not a regular file (a FIFO, device, socket, folder or link)";
    case FileOpen::kNotOurs:
      return "is owned by another user";
    case FileOpen::kShared:
      return "may be read or written by group or others";
    default:
      return "has more than one hard link";
  }
}

// The file open on path; false after its line.
bool Open() {
  if (g_trace.file.handle != kNoOwnedFile) return true;
  const FileOpen opened = OpenOwnedFile(g_trace.path, FileUse::kAppend, &g_trace.file);
  if (opened == FileOpen::kOpened) return true;
  if (opened == FileOpen::kFailed) {
    ReportFailure("opened");
  } else {
    Refuse(g_trace.path, RefusalOf(opened));
  }
  return false;
}

// Renames the full file to PATH.1 and closes it. Under the file's exclusive
// lock, so that of several processes reaching the limit together one renames
// and the others find the file renamed and follow onto the new one, and no
// appender is between its check and its write. False after its line.
bool Rotate(int length) {
  if (!PlaceTakesFile(g_trace.rotated)) {
    Refuse(g_trace.rotated, "(where the trace rotates to) is not a regular file");
    return false;
  }
  if (LockOwnedFile(g_trace.file, true, kFileLockWaitMs) != FileLock::kHeld) {
    ReportFailure("locked to be rotated");
    return false;
  }
  long long size = 0;
  bool same = false;
  const bool due = ExamineFile(g_trace.path, g_trace.file, &size, &same) && same &&
                   size + length > g_trace.max_bytes;
  const bool renamed = due && RenameOwnedFile(g_trace.path, g_trace.rotated);
  UnlockOwnedFile(g_trace.file);
  CloseOwnedFile(&g_trace.file);
  // Rather than grow past the limit, the trace stops.
  if (due && !renamed) Refuse(g_trace.path, "could not be rotated");
  return !due || renamed;
}

// Appends the line to the file that stands at path, under the file's shared
// lock: rotated away meanwhile, the file is closed and the one there now
// taken; full, it is rotated first.
void Append(const char* line, int length) {
  for (int attempt = 0; attempt < kLineAttempts; ++attempt) {
    if (!Open()) return;
    if (LockOwnedFile(g_trace.file, false, kFileLockWaitMs) != FileLock::kHeld) {
      return ReportFailure("locked");
    }
    long long size = 0;
    bool same = false;
    if (!ExamineFile(g_trace.path, g_trace.file, &size, &same) || !same) {
      UnlockOwnedFile(g_trace.file);
      CloseOwnedFile(&g_trace.file);
      continue;
    }
    // A line longer than the limit still goes into a file of its own.
    if (size == 0 || size + length <= g_trace.max_bytes) {
      const bool written = AppendFileBytes(g_trace.file, line, length);
      UnlockOwnedFile(g_trace.file);
      if (!written) ReportFailure("written");
      return;
    }
    UnlockOwnedFile(g_trace.file);
    if (!Rotate(length)) return;
  }
  ReportFailure("written");
}

}  // namespace

void UseTraceSettings(const TraceSettings& settings) {
  const shared::LockHold hold(&g_trace_lock);
  if (!hold.held()) return;
  g_trace.max_bytes = settings.max_bytes;
  if (std::strcmp(settings.path, g_trace.path) == 0) return;
  CloseOwnedFile(&g_trace.file);
  g_trace.refused = false;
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
  if (!hold.held() || g_trace.path[0] == '\0' || g_trace.refused) return;
  Append(line, length);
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

void TraceJournalDelivery(TraceRecord* record, int outcome, int error_code, int length,
                          bool delivered) {
  if (!TraceOn()) return;
  record->message_length = length;
  record->result = delivered ? 1 : 0;
  record->outcome = outcome;
  record->error_code = error_code;
  record->reversal = delivered ? AUTHLINK_REVERSAL_DELIVERED : AUTHLINK_REVERSAL_PENDING;
  record->total_us = SteadyMicroseconds() - record->started_us;
  WriteTraceLine(*record);
}

}  // namespace authlink
