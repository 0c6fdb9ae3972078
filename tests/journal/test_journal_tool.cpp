// authlink-journal as an integrator runs it: list and check on absent, good
// and tampered journals (never changing them, never showing card data), send
// against the reference server, and the settings problems every command
// reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/journal/journal_fixture.h"
#include "tools/authlink-sim/sim_server.h"

namespace authlink {
namespace {

// Runs the built authlink-journal program through the shell and judges it by exit status, output
// and the journal's bytes. SetUp skips a test where the program is absent or cannot start, then
// writes settings that Run hands over in AUTHLINK_CONFIG; the tests fill the same journal through
// the library. The statuses expected are 0 for success, 1 for a journal, settings or delivery
// problem, and 2 for a wrong command line. Tests that need other settings write them before
// calling Run.
const std::string kTool = std::string(MIDDLEWARE_BINARY_DIR) + "/authlink-journal";
constexpr char kKeyText[] = "3c9107e25a6b18f4c02d99417eb3660f";  // kTestKey
const std::string kCard = "4111111111111111";
// The library's settings need a server key; the tool never uses it.
constexpr char kServerKey[] =
    "server_public_key_modulus = C0FFEE0123456789ABCDEF0123456789ABCDEF0123456789\n"
    "server_public_key_exponent = 010001\n";

// The status is -1 when the shell did not exit normally.
struct Outcome {
  int status;
  std::string out, err;
};

class JournalTool : public JournalTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "authlink-journal not built";
    JournalTest::SetUp();
    // A cross build's tool runs only where the shell can start it.
    const int status = Run("--version").status;
    // The shell gives 126 for a file it cannot execute and 127 for a command it cannot find.
    if (status == 126 || status == 127) GTEST_SKIP() << "authlink-journal cannot run here";
    WriteSettings(std::string(kServerKey) + "reversal_journal = reversals.journal\n" +
                  "reversal_journal_key = " + kKeyText + "\n");
  }

  // Replaces the whole settings file, so a test's own text must repeat each setting it still
  // needs.
  void WriteSettings(const std::string& text) {
    const std::string conf = (folder_ / "authlink.conf").string();
    WriteBytes(conf, Bytes(text.begin(), text.end()));
  }

  // Runs the tool from another folder, so the journal is found beside the settings.
  Outcome Run(const std::string& args) const {
    const std::string out = (folder_ / "stdout").string(), err = (folder_ / "stderr").string();
    // Paths stand in single quotes, while args goes in bare so that the shell splits "list extra"
    // into two arguments.
    const std::string command = "cd / && AUTHLINK_CONFIG='" + (folder_ / "authlink.conf").string() +
                                "' " + kTool + " " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    const Bytes o = ReadBytes(out), e = ReadBytes(err);
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
  }

  // Three reversals of kinds 1, 2 and 3 carrying a card number; the second removed.
  void StoreThreeKinds() {
    // The literals are split after \x02 because a hex escape takes in every hex digit that
    // follows: "\x02ba" would be read as one character.
    const char* forms[] = {
        "2\x02"
        "ba;",
        "21234 NC;",
        "2\x02"
        "D1234abcd0400;"};
    for (int kind = 1; kind <= 3; ++kind) {
      JournalEntry entry = MakeEntry(kind, 60);
      entry.message_kind = kind;
      // The text overwrites the start of the 60-byte reversal and the rest stays as MakeEntry left
      // it. The longest form has 16 characters, so with the card number 32 bytes are used.
      const std::string text = std::string(forms[kind - 1]) + kCard;
      std::memcpy(entry.reversal, text.data(), text.size());
      ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
    }
    ASSERT_TRUE(RemoveReversal(&journal_, 2));
  }
};

TEST_F(JournalTool, HelpVersionAndUsage) {
  Outcome o = Run("--help");
  EXPECT_EQ(o.status, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(o.out.rfind("Usage: authlink-journal", 0), 0u) << o.out;
  o = Run("--version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("authlink-journal ", 0), 0u) << o.out;
  // A usage error: status 2, the one line that says what was wrong, and the
  // journal not touched (it does not exist before nor after).
  const struct {
    const char* args;
    const char* line;
  } kUsageErrors[] = {
      {"", "no command given"},
      {"bogus", "unknown command \"bogus\""},
      {"lists", "unknown command \"lists\""},
      {"--list", "unknown command \"--list\""},
      {"list extra", "extra argument \"extra\" for list"},
      {"list check", "extra argument \"check\" for list"},
      {"send now", "extra argument \"now\" for send"},
      {"--help more", "extra argument \"more\" for --help"},
  };
  for (const auto& c : kUsageErrors) {
    o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    // The whole of stderr is compared, so a second line or a stray warning fails too.
    EXPECT_EQ(o.err, std::string("authlink-journal: ") + c.line +
                         " (try \"authlink-journal --help\")\n") << c.args;
    EXPECT_EQ(o.out, "") << c.args;
    EXPECT_FALSE(std::filesystem::exists(path_)) << c.args;
  }
}

TEST_F(JournalTool, ListAndCheckAChangelessJournal) {
  Outcome o = Run("check");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("no file yet"), std::string::npos) << o.out;

  StoreThreeKinds();
  const Bytes before = ReadBytes(path_);
  o = Run("list");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("       1  "), std::string::npos) << o.out;
  // Kind 1 was made with tag 1, hence port 9001. The "ba" column comes from inside the message, so
  // the tool reads the reversal, yet it may not print what follows.
  EXPECT_NE(o.out.find("127.0.0.2:9001            1  ba        60"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("127.0.0.4:9003            3  0400      60"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(":9002"), std::string::npos) << "a removed entry listed";
  EXPECT_NE(o.out.find("2 reversals pending"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(kCard), std::string::npos) << "card data shown";
  // The first six digits are searched for as well, since a shortened or masked number would slip
  // past the search for the whole one.
  EXPECT_EQ(o.out.find(kCard.substr(0, 6)), std::string::npos) << "card data shown";

  o = Run("check");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("readable and authentic, 2 reversals pending"), std::string::npos) << o.out;
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(JournalTool, TamperedJournalIsReportedAndLeftAlone) {
  StoreThreeKinds();
  Bytes bytes = ReadBytes(path_);
  // The first 32 bytes are header and IV, so byte 40 lies in the first record's ciphertext. One
  // flipped bit there is enough for the tag to fail.
  bytes[40] ^= 1;
  WriteBytes(path_, bytes);
  for (const char* command : {"check", "list"}) {
    const Outcome o = Run(command);
    EXPECT_EQ(o.status, 1) << command;
    EXPECT_NE(o.err.find("fails authentication"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(o.out, "") << command;
  }
  EXPECT_EQ(ReadBytes(path_), bytes);
  EXPECT_TRUE(AsideNames().empty());
}

TEST_F(JournalTool, SettingsProblemsAreOneLine) {
  struct Case {
    std::string settings;
    const char* problem;
  };
  const std::string key = std::string("reversal_journal_key = ") + kKeyText + "\n";
  // Each case has one thing wrong, so the expected text cannot be hidden behind another complaint.
  // The last one lacks the server key.
  const Case cases[] = {
      {kServerKey, "no reversal journal (reversal_journal) is set"},
      {std::string(kServerKey) + "reversal_journal = reversals.journal\n",
       "reversal_journal_key is missing"},
      {std::string(kServerKey) + "reversal_journal = x\nreversal_journal_key = 3c91\n",
       "reversal_journal_key is not 32 hexadecimal digits"},
      {std::string(kServerKey) + "reversal_journal = x\nreversal_journal = y\n" + key,
       "reversal_journal is set twice"},
      {std::string(kServerKey) + "reversal_journal = missing/x\n" + key,
       "names a folder that does not exist"},
      {"reversal_journal = x\n" + key, "server_public_key"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    for (const char* command : {"check", "list", "send"}) {
      // The three commands must report a settings problem alike, send included, before they do any
      // work of their own.
      const Outcome o = Run(command);
      EXPECT_EQ(o.status, 1) << command << ": " << c.problem;
      EXPECT_NE(o.err.find(c.problem), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find(kKeyText), std::string::npos) << "the key printed";
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

TEST_F(JournalTool, SendDeliversOldestFirstAndStopsAtAFailure) {
  const std::string pem = authlink_sim::GenerateRsaPrivateKeyPem(1024);
  std::string modulus, exponent, error;
  ASSERT_TRUE(authlink_sim::PublicNumbersHexOf(pem, &modulus, &exponent));
  // The settings need the public half of the key this server holds, so the fixed server key from
  // SetUp will not do here.
  WriteSettings(
      "server_public_key_modulus = " + modulus + "\nserver_public_key_exponent = " + exponent +
      "\nreversal_journal = reversals.journal\nreversal_journal_key = " + kKeyText + "\n");
  authlink_sim::Server server(pem);
  // Port 0 lets the system pick a free port. The server stays bound to it between the two rounds,
  // so the entries stored with that port still reach it once it listens.
  ASSERT_TRUE(server.Bind(0, &error)) << error;  // bound, not listening: refused
  std::vector<JournalEntry> stored;
  for (int tag = 1; tag <= 2; ++tag) {
    JournalEntry entry = MakeEntry(tag, 40);
    std::snprintf(entry.server_address, sizeof entry.server_address, "127.0.0.1");
    entry.server_port = server.port();
    entry.receive_timeout = 5;
    ASSERT_EQ(StoreReversal(&journal_, &entry), JournalStore::kStored);
    stored.push_back(entry);
  }
  // Taken after both stores: the failed round must leave the file as it is, byte for byte.
  const Bytes before = ReadBytes(path_);
  Outcome o = Run("send");
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_NE(o.out.find("2 reversals still pending"), std::string::npos) << o.out;
  EXPECT_EQ(ReadBytes(path_), before) << "a failed round changed the journal";

  ASSERT_TRUE(server.Listen(&error)) << error;
  o = Run("send");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("0 reversals still pending"), std::string::npos) << o.out;
  EXPECT_EQ(CountPendingReversals(&journal_), 0);
  // The tool may exit before the server has noted the last record, so the test waits for both
  // before reading them.
  ASSERT_TRUE(server.WaitForRecords(2, 60000));
  const std::vector<authlink_sim::Record> records = server.Records();
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Built with an explicit length, since a reversal is raw bytes and may hold a zero.
    const std::string sent(reinterpret_cast<const char*>(stored[i].reversal),
                           static_cast<std::size_t>(stored[i].length));
    // Records are compared by position, so delivery in the wrong order fails even if both arrive.
    EXPECT_EQ(records[i].request, sent) << i;
  }
  server.Stop();
}

}  // namespace
}  // namespace authlink
