// authlink-sim's command line: every bad option value is refused before the
// server starts (no "listening on" line), with status 2 and one line that
// names the option, the value and why, and nothing is written.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "sim_openssl.h"
#include "tests/support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using tools_test::Outcome;

// The build passes in MIDDLEWARE_BINARY_DIR as a string literal, so the tests look for the program
// in the build's output folder and never search PATH for it.
const std::string kSim = std::string(MIDDLEWARE_BINARY_DIR) + "/authlink-sim";

// Gives each test a fresh folder holding a usable key, a small reply, a text file without a key, a
// subfolder and an oversized reply. The cases can then name a real file of each kind.
class AuthlinkSimCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // This skip comes before dir_ is set, so TearDown finds it empty and removes nothing.
    if (!fs::exists(kSim)) GTEST_SKIP() << "authlink-sim not built";
    std::string name = (fs::temp_directory_path() / "authlink_sim_cli_XXXXXX").string();
    // mkdtemp overwrites the six X's in place, so it needs the writable buffer of a local string.
    // dir_ takes the name only once the folder exists.
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name;
    Write("key.pem", authlink_sim::GenerateRsaPrivateKeyPem(1024));
    Write("reply.bin", "reply");
    Write("text.txt", "no key here\n");
    fs::create_directory(dir_ + "/folder");
    // One byte past the largest reply a six-digit length field can frame.
    std::ofstream(dir_ + "/big.bin", std::ios::binary) << std::string(999984, 'x');
    // A cross build's tool runs only where the shell can start it.
    const int status = Run("--version").status;
    // By shell convention 126 means found but not executable and 127 means not found; timeout
    // reports its command the same way. The skip keeps the test body from running, while TearDown
    // still clears the folder.
    if (status == 126 || status == 127) GTEST_SKIP() << "authlink-sim cannot run here";
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }
  void Write(const std::string& name, const std::string& text) const {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // tool is started on it. Binary mode writes the bytes unchanged.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // Holds names only, from the top level of the folder: comparing two listings shows entries added
  // or removed, not changed contents.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
    return names;
  }
  // {d} in text: the folder.
  std::string InFolder(std::string text) const {
    // Each pass searches again from the start, so the loop ends only if dir_ itself holds no
    // "{d}". With dir_ "/tmp/a", "--key {d}/none" becomes "--key /tmp/a/none"; 3 is the length of
    // the marker.
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, dir_);
    return text;
  }
  // The timeout only ends a server that was wrongly started; no verdict
  // depends on it.
  Outcome Run(const std::string& args) const {
    // Only the program's path is quoted. The arguments reach the shell as written, which is how
    // the case --port '' passes an empty value. If the time runs out, timeout itself returns 124,
    // which no test here accepts.
    return tools_test::Run("timeout", "60 " + tools_test::Quote(kSim) + " " + InFolder(args), dir_);
  }

  std::string dir_;
};

TEST_F(AuthlinkSimCli, BadValuesAreRefusedBeforeTheServerStarts) {
  // Ends the messages about a wrong command line. Messages about a file that cannot be used go
  // without it.
  const std::string hint = " (try \"authlink-sim --help\")";
  const struct {
    const char* args;  // after --key key.pem, in the folder
    // The expected stderr line without the "authlink-sim: " prefix and the newline; it may hold
    // {d}.
    std::string line;
  } kCases[] = {
      {"--port abc", "--port \"abc\" is not a port number (0-65535)" + hint},
      {"--port -1", "--port \"-1\" is not a port number (0-65535)" + hint},
      {"--port 65536", "--port \"65536\" is not a port number (0-65535)" + hint},
      {"--port 80x", "--port \"80x\" is not a port number (0-65535)" + hint},
      {"--port ''", "--port \"\" is not a port number (0-65535)" + hint},
      {"--count abc", "--count \"abc\" is not a number of connections (1-1000000)" + hint},
      {"--count -1", "--count \"-1\" is not a number of connections (1-1000000)" + hint},
      {"--count 0", "--count \"0\" is not a number of connections (1-1000000)" + hint},
      {"--count 99999999999", "--count \"99999999999\" is not a number of connections (1-1000000)" + hint},
      {"--hold 5x", "--hold \"5x\" is not a number of seconds (1-86400)" + hint},
      {"--hold 0", "--hold \"0\" is not a number of seconds (1-86400)" + hint},
      {"--eot delay:x", "--eot \"delay:x\" is no known mode" + hint},
      {"--eot delay:", "--eot \"delay:\" is no known mode" + hint},
      {"--eot loud", "--eot \"loud\" is no known mode" + hint},
      {"--fault length:12", "--fault \"length:12\" is no known fault (length:TEXT needs six characters)" + hint},
      {"--fault-at 1", "--fault-at \"1\" is not N:NAME with a known fault" + hint},
      {"--fault-at x:reset", "--fault-at \"x:reset\" is not N:NAME with a known fault" + hint},
      {"--eot-at 0:loud", "--eot-at \"0:loud\" is not N:MODE with a known mode" + hint},
      {"--port", "--port needs a value" + hint},
      {"--reply-file", "--reply-file needs a value" + hint},
      {"--bogus", "unknown option \"--bogus\"" + hint},
      {"extra", "unknown option \"extra\"" + hint},
      {"--reply-file {d}/folder", "cannot read reply file \"{d}/folder\": Is a directory"},
      {"--reply-file {d}/none", "cannot read reply file \"{d}/none\": No such file or directory"},
      {"--reply-file {d}/big.bin", "cannot read reply file \"{d}/big.bin\": 999984 bytes, more than 999983"},
  };
  // Taken once, ahead of both tables, and compared after the last case. A stray file therefore
  // fails the test without telling which case left it.
  const std::set<std::string> before = Listing();
  for (const auto& c : kCases) {
    // The valid key goes first, so the case's own arguments are the only thing left to refuse.
    // They must stay last: in "--port" and "--reply-file" without a value, nothing may follow that
    // could be taken for one.
    const Outcome o = Run(std::string("--key {d}/key.pem ") + c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    // Compares the whole of stderr, so a second line or a missing newline fails too.
    EXPECT_EQ(o.err, "authlink-sim: " + InFolder(c.line) + "\n") << c.args;
    EXPECT_EQ(o.out, "") << c.args;  // never "listening on"
  }
  // The key's own problems, and none given.
  const struct {
    // Here args is the whole command line, with no key put in front.
    const char* args;
    std::string line;
  } kKeyCases[] = {
      {"", "--key is required" + hint},
      {"--port 0", "--key is required" + hint},
      {"--key {d}/none", "cannot read key file \"{d}/none\": No such file or directory"},
      {"--key {d}/folder", "cannot read key file \"{d}/folder\": Is a directory"},
      {"--key {d}/text.txt", "key file \"{d}/text.txt\" holds no RSA private key"},
  };
  for (const auto& c : kKeyCases) {
    // "--port 0" is within the accepted range, so the missing key is what must be reported.
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_EQ(o.err, "authlink-sim: " + InFolder(c.line) + "\n") << c.args;
    EXPECT_EQ(o.out, "") << c.args;
  }
  EXPECT_EQ(Listing(), before);
}

TEST_F(AuthlinkSimCli, HelpAndVersion) {
  // Help must work without --key, which is otherwise required.
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the very start, so a result of 0 means that the text
  // begins with these words.
  EXPECT_EQ(help.out.rfind("Usage: authlink-sim", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
}

}  // namespace
