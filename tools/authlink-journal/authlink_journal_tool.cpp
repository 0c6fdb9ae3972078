// authlink-journal: the reversal journal on an integrator's desk. Reads the
// same settings file as the library; lists and checks the journal without
// changing it (a bad file stays where it is: the library sets it aside on
// its next call), and sends through the library's own export. Never prints
// card data: of a reversal only its destination, kind, transaction code and
// length.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "authlink.h"
#include "authlink/client/client_settings.h"
#include "authlink/client/settings_cache.h"
#include "authlink/journal/journal_inspect.h"
#include "authlink_version.h"
#include "shared/settings_file.h"

namespace {

const char kUsage[] =
    "Usage: authlink-journal COMMAND\n"
    "\n"
    "  list     the pending reversals, oldest first: sequence, time stored (UTC),\n"
    "           server, message kind, transaction code and length\n"
    "  check    whether the journal is readable and authentic, and how many\n"
    "           reversals it holds\n"
    "  send     one delivery round now, as a request call makes before its\n"
    "           transaction: each pending reversal in turn, oldest first, until\n"
    "           one fails; exit status 0 when none stays pending\n"
    "  --help, --version\n"
    "\n"
    "The journal and its key come from the settings file named by AUTHLINK_CONFIG,\n"
    "else authlink.conf in the current directory (see authlink.h):\n"
    "    reversal_journal     = FILE     relative to the settings file's folder\n"
    "    reversal_journal_key = 32 hexadecimal digits\n"
    "list and check never change the journal. Exit status: 0 on success; 1 when\n"
    "the settings or the journal cannot be used (one line on stderr), or when\n"
    "reversals stay pending after send; 2 for a usage error.\n";

// One line on stderr behind the tool's name.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Complain(const char* format, ...) {
  std::fputs("authlink-journal: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// A usage error: its line, then exit status 2.
int UsageError(const std::string& what) {
  Complain("%s (try \"authlink-journal --help\")", what.c_str());
  return 2;
}

// Why a journal the library could not read cannot be read: the system's
// reason where opening or reading it fails.
std::string WhyUnreadable(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::strerror(errno);
  char byte;
  errno = 0;
  const bool failed = std::fread(&byte, 1, 1, file) == 0 && std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  return failed && error != 0 ? std::strerror(error) : "its records cannot be read";
}

// Opens the journal that the library's settings name, read by the library's
// own settings reader; false after one line on stderr.
bool OpenFromSettings(authlink::ReversalJournal* journal) {
  shared::SettingsError error;
  char path[shared::kSettingsPathCapacity];
  authlink::ClientSettings settings;
  authlink::JournalSettings opened;
  const bool ok = authlink::ResolveClientSettingsPath(path, sizeof path, &error) &&
                  authlink::ReadClientSettings(path, &settings, &error) &&
                  authlink::OpenSettingsJournal(&settings, &opened, &error);
  if (!ok) {
    char text[shared::kSettingsPathCapacity + shared::kSettingsProblemCapacity + 64];
    shared::FormatSettingsError(error, text, sizeof text);
    Complain("%s", text);
    return false;
  }
  if (!opened.configured) {
    Complain("settings file \"%s\": no reversal journal (reversal_journal) is set", path);
    return false;
  }
  *journal = opened.journal;
  return true;
}

// The reversal's transaction code where its kind keeps it ("-" elsewhere),
// printable characters only.
std::string TransactionCode(const authlink::JournalEntry& entry) {
  int at = 0, size = 0;
  switch (entry.message_kind) {
    case 1:
      at = 2, size = 2;
      break;
    case 2:
    case 4:
      at = 6, size = 2;
      break;
    case 3:
      at = 11, size = 4;
      break;
    default:
      return "-";
  }
  if (entry.length < at + size) return "-";
  std::string code;
  for (int i = at; i < at + size; ++i) {
    const unsigned char c = entry.reversal[i];
    code += std::isgraph(c) ? static_cast<char>(c) : '?';
  }
  return code;
}

struct Row {
  unsigned sequence;
  long long stored_at;
  std::string server, code;
  int kind, length;
};

void CollectRow(void* context, const authlink::JournalEntry& entry) {
  static_cast<std::vector<Row>*>(context)->push_back(
      {entry.sequence, entry.stored_at,
       std::string(entry.server_address) + ":" + std::to_string(entry.server_port),
       TransactionCode(entry), entry.message_kind, entry.length});
}

std::string UtcTime(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts;
  char text[32];
  if (gmtime_r(&time, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return std::to_string(seconds);
  }
  return text;
}

// list and check: the journal read whole, changing nothing.
int Inspect(bool list) {
  authlink::ReversalJournal journal;
  if (!OpenFromSettings(&journal)) return 1;
  std::vector<Row> rows;
  int count = 0;
  const char* problem = "";
  const authlink::JournalVerdict verdict = authlink::InspectReversalJournal(
      &journal, list ? &CollectRow : nullptr, &rows, &count, &problem);
  const std::string path = journal.path;
  authlink::CloseReversalJournal(&journal);
  switch (verdict) {
    case authlink::JournalVerdict::kAbsent:
      std::printf("journal \"%s\": no file yet, no reversals pending\n", path.c_str());
      return 0;
    case authlink::JournalVerdict::kBad:
      Complain("journal \"%s\" %s; it is left as it is (the library sets it aside on its next "
               "call)",
               path.c_str(), problem);
      return 1;
    case authlink::JournalVerdict::kUnreadable:
      Complain("cannot read journal \"%s\": %s", path.c_str(), WhyUnreadable(path.c_str()).c_str());
      return 1;
    case authlink::JournalVerdict::kAuthentic:
      break;
  }
  if (!list) {
    std::printf("journal \"%s\": readable and authentic, %d reversal%s pending\n", path.c_str(),
                count, count == 1 ? "" : "s");
    return 0;
  }
  if (!rows.empty()) {
    std::printf("%8s  %-19s  %-21s  %4s  %-4s  %6s\n", "sequence", "stored (UTC)", "server", "kind",
                "code", "length");
  }
  for (const Row& row : rows) {
    std::printf("%8u  %-19s  %-21s  %4d  %-4s  %6d\n", row.sequence, UtcTime(row.stored_at).c_str(),
                row.server.c_str(), row.kind, row.code.c_str(), row.length);
  }
  std::printf("%d reversal%s pending\n", count, count == 1 ? "" : "s");
  return 0;
}

// send: the library's own delivery round, through its export.
int Send() {
  authlink::ReversalJournal journal;
  if (!OpenFromSettings(&journal)) return 1;
  authlink::CloseReversalJournal(&journal);
  const int pending = AuthlinkSendPendingReversals();
  if (pending < 0) return 1;  // after the library's own line, which names the cause
  std::printf("%d reversal%s still pending\n", pending, pending == 1 ? "" : "s");
  return pending == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string command = argv[1];
  const bool known = command == "list" || command == "check" || command == "send" ||
                     command == "--help" || command == "-h" || command == "--version";
  if (!known) return UsageError("unknown command \"" + command + "\"");
  if (argc > 2) return UsageError("extra argument \"" + std::string(argv[2]) + "\" for " + command);
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("authlink-journal %s\n", AUTHLINK_VERSION_TEXT);
    return 0;
  }
  if (command == "list" || command == "check") return Inspect(command == "list");
  return Send();
}
