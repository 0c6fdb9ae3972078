// The client's settings over arbitrary files, loaded as a call loads them
// (the server key, then the journal and the trace): the first two bytes
// give the length of the settings file, the rest is "server.pem" beside it.
// A load that succeeds gives a key of 1..1024 bits; one that fails writes
// exactly one stderr line naming the settings file; the key record is
// written only when the key loads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "authlink/client/server_key_cache.h"
#include "authlink/client/settings_cache.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::PointAtScratchFile("AUTHLINK_CONFIG", "client.conf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 20000) return 0;
  std::size_t settings_length = static_cast<std::size_t>(data[0] << 8 | data[1]);
  if (settings_length > size - 2) settings_length = size - 2;
  const char* path = std::getenv("AUTHLINK_CONFIG");
  static const std::string pem = fuzzing::ScratchPath("server.pem");
  FUZZ_CHECK(fuzzing::WriteWholeFile(path, data + 2, settings_length));
  FUZZ_CHECK(fuzzing::WriteWholeFile(pem.c_str(), data + 2 + settings_length,
                                      size - 2 - settings_length));

  authlink::ServerKey key;
  fuzzing::FillSentinel(&key, sizeof key);
  bool ok, key_ok;
  std::string complaint;
  {
    fuzzing::StderrCapture capture;
    shared::SettingsError error;
    authlink::JournalSettings journal;
    authlink::TraceSettings trace;
    key_ok = authlink::LoadServerKey(path, &key, &error);
    ok = key_ok && authlink::LoadCallSettings(path, &journal, &trace, &error);
    if (!ok) shared::ReportSettingsError("authlink", error);
    if (ok && journal.configured) authlink::CloseReversalJournal(&journal.journal);
    complaint = capture.Text();
  }
  if (ok) {
    FUZZ_CHECK(complaint.empty());
    FUZZ_CHECK(key.prepared.key.bits >= 1 && key.prepared.key.bits <= 1024);
  } else {
    FUZZ_CHECK(!complaint.empty() && complaint.find('\n') == complaint.size() - 1);
    FUZZ_CHECK(complaint.find(path) != std::string::npos);
    if (!key_ok) FUZZ_CHECK(fuzzing::IsSentinel(&key, sizeof key));
  }
  return 0;
}
