// authlink-journal as an integrator runs it: list and check on absent, good
// and tampered journals (never changing them, never showing card data), and
// the settings problems every command reports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

const std::string kTool = std::string(MIDDLEWARE_BINARY_DIR) + "/authlink-journal";
constexpr char kKeyText[] = "3c9107e25a6b18f4c02d99417eb3660f";  // kTestKey
const std::string kCard = "4111111111111111";

struct Outcome {
  int status;
  std::string out, err;
};

class JournalTool : public JournalTest {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "authlink-journal not built";
    JournalTest::SetUp();
    WriteSettings("server_public_key = server.pem\nreversal_journal = reversals.journal\n" +
                  std::string("reversal_journal_key = ") + kKeyText + "\n");
  }

  void WriteSettings(const std::string& text) {
    const std::string conf = (folder_ / "authlink.conf").string();
    WriteBytes(conf, Bytes(text.begin(), text.end()));
  }

  // Runs the tool from another folder, so the journal is found beside the settings.
  Outcome Run(const std::string& args) const {
    const std::string out = (folder_ / "stdout").string(), err = (folder_ / "stderr").string();
    const std::string command = "cd / && AUTHLINK_CONFIG='" + (folder_ / "authlink.conf").string() +
                                "' " + kTool + " " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(command.c_str());
    const Bytes o = ReadBytes(out), e = ReadBytes(err);
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
  }

  // Three reversals of kinds 1, 2 and 3 carrying a card number; the second removed.
  void StoreThreeKinds() {
    const char* forms[] = {
        "2\x02"
        "ba;",
        "21234 NC;",
        "2\x02"
        "D1234abcd0400;"};
    for (int kind = 1; kind <= 3; ++kind) {
      JournalEntry entry = MakeEntry(kind, 60);
      entry.message_kind = kind;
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
  EXPECT_NE(o.out.find("usage: authlink-journal"), std::string::npos);
  o = Run("--version");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out.rfind("authlink-journal ", 0), 0u) << o.out;
  for (const char* args : {"", "lists", "list check"}) {
    o = Run(args);
    EXPECT_EQ(o.status, 2) << args;
    EXPECT_NE(o.err.find("usage:"), std::string::npos) << args;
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
  EXPECT_NE(o.out.find("127.0.0.2:9001            1  ba        60"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("127.0.0.4:9003            3  0400      60"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(":9002"), std::string::npos) << "a removed entry listed";
  EXPECT_NE(o.out.find("2 reversals pending"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(kCard), std::string::npos) << "card data shown";
  EXPECT_EQ(o.out.find(kCard.substr(0, 6)), std::string::npos) << "card data shown";

  o = Run("check");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("readable and authentic, 2 reversals pending"), std::string::npos) << o.out;
  EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(JournalTool, TamperedJournalIsReportedAndLeftAlone) {
  StoreThreeKinds();
  Bytes bytes = ReadBytes(path_);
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
  const Case cases[] = {
      {"server_public_key = server.pem\n", "reversal_journal is missing"},
      {"reversal_journal = reversals.journal\n", "reversal_journal_key is missing"},
      {"reversal_journal = x\nreversal_journal_key = 3c91\n",
       "reversal_journal_key is not 32 hexadecimal digits"},
      {"reversal_journal = x\nreversal_journal = y\n", "reversal_journal is given twice"},
      {std::string("reversal_journal = missing/x\nreversal_journal_key = ") + kKeyText + "\n",
       "reversal_journal names a folder that does not exist"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.settings);
    for (const char* command : {"check", "list", "send"}) {
      const Outcome o = Run(command);
      EXPECT_EQ(o.status, 1) << command << ": " << c.problem;
      EXPECT_NE(o.err.find(c.problem), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find(kKeyText), std::string::npos) << "the key printed";
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
  }
}

}  // namespace
}  // namespace authlink
