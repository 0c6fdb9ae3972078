// The journal at rest on Linux: the file read by OpenSSL after its
// documented format (so a removed entry is shown gone from the plaintext,
// not merely from our own reading), mode 0600 whatever the umask, a folder
// that cannot be written, a small stack, and two processes sharing a file.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "tests/journal/journal_fixture.h"

namespace authlink {
namespace {

// Checks journal files from outside the library. Label derives the two keys, OpenSslPlaintext
// checks the tag and decrypts, and the first two tests search or compare the result, so a format
// mistake shared by the library's writer and reader would still show. The other tests lean on the
// system: file modes under several umasks, a child running as an ordinary user, a thread with a
// small stack, and two forked writers on one journal. A child reports through a pipe or its exit
// status, since a gtest failure recorded there never reaches the parent.
Bytes Label(const char* label) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // HMAC-MD5 of the label under the test key gives 16 bytes, the key length SEED takes. The
  // label's terminating zero is not hashed.
  HMAC(EVP_md5(), kTestKey, sizeof kTestKey, reinterpret_cast<const unsigned char*>(label),
       std::strlen(label), out, &n);
  return Bytes(out, out + n);
}

// The records of a journal file in the clear, after checking its tag, all
// with OpenSSL's HMAC-MD5 and SEED-CBC; false when the tag is wrong.
bool OpenSslPlaintext(const Bytes& file, Bytes* plain) {
  // SEED lives in the legacy provider; unloaded at exit so leak checkers stay quiet.
  static const struct Providers {
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Once a provider is loaded by name, OpenSSL no longer loads the default one by itself, and
    // HMAC-MD5 would not be found.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    ~Providers() {
      if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
      if (standard != nullptr) OSSL_PROVIDER_unload(standard);
    }
  } providers;
  // An empty journal is 48 bytes: 16 in front, a 16-byte IV and a 16-byte tag. With less, the
  // sizes computed below would wrap or go negative.
  if (file.size() < 48) return false;
  const Bytes cipher_key = Label("authlink reversal journal cipher key");
  const Bytes tag_key = Label("authlink reversal journal tag key");
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The tag covers everything before it, the leading 16 bytes and the IV included.
  HMAC(EVP_md5(), tag_key.data(), static_cast<int>(tag_key.size()), file.data(), file.size() - 16,
       tag, &n);
  if (!std::equal(tag, tag + 16, file.end() - 16)) return false;
  EVP_CIPHER* seed = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const int body = static_cast<int>(file.size()) - 48;
  // EVP_DecryptUpdate may write up to a block more than it is given, hence the spare 16 bytes.
  plain->assign(static_cast<std::size_t>(body) + 16, 0);
  int out = 0;
  // Records fill whole cipher blocks, so padding is off; with it on, OpenSSL would hold back the
  // last block for a final call and out would fall short of body.
  const bool ok =
      seed != nullptr &&
      EVP_DecryptInit_ex(context, seed, nullptr, cipher_key.data(), file.data() + 16) == 1 &&
      EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
      EVP_DecryptUpdate(context, plain->data(), &out, file.data() + 32, body) == 1;
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(seed);
  plain->resize(static_cast<std::size_t>(out));
  return ok && out == body;
}

// Needles must be ASCII: the bytes are unsigned, so where char is signed a needle character of
// 0x80 or more is negative and would never match.
bool Contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST_F(JournalTest, RemovedEntryIsGoneFromTheFileInTheClear) {
  const std::string removed = "CARD 4111111111111111 EXP 2912";
  const std::string kept = "CARD 5500005555555559 EXP 3001";
  JournalEntry first = MakeEntry(1), second = MakeEntry(2);
  std::memcpy(first.reversal + 7, removed.data(), removed.size());
  std::memcpy(second.reversal + 7, kept.data(), kept.size());
  ASSERT_EQ(StoreReversal(&journal_, &first), JournalStore::kStored);
  ASSERT_EQ(StoreReversal(&journal_, &second), JournalStore::kStored);

  Bytes file = ReadBytes(path_), plain;
  ASSERT_TRUE(OpenSslPlaintext(file, &plain));
  EXPECT_TRUE(Contains(plain, removed));
  EXPECT_TRUE(Contains(plain, kept));
  EXPECT_FALSE(Contains(file, removed)) << "card data in the clear";
  // The documented record layout: sequence 1, port, length, address.
  ASSERT_GE(plain.size(), 48u);
  // Numbers lie high byte first: the sequence's low byte is at offset 3, and port 9001 reads as
  // 0x23 and 0x29 at offsets 14 and 15.
  EXPECT_EQ(plain[3], 1);
  EXPECT_EQ((plain[14] << 8) | plain[15], first.server_port);
  EXPECT_EQ((plain[26] << 8) | plain[27], first.length);
  EXPECT_STREQ(reinterpret_cast<const char*>(plain.data() + 28), first.server_address);

  ASSERT_TRUE(RemoveReversal(&journal_, first.sequence));
  file = ReadBytes(path_);
  ASSERT_TRUE(OpenSslPlaintext(file, &plain));
  EXPECT_FALSE(Contains(plain, removed));
  EXPECT_TRUE(Contains(plain, kept));
  EXPECT_FALSE(Contains(file, kept));
  for (const auto& item : std::filesystem::directory_iterator(folder_)) {
    EXPECT_FALSE(Contains(ReadBytes(item.path().string()), removed)) << item.path();
  }
  // A leftover .new file could still hold the removed entry, so none may outlast the removal.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".new"));
}

// A journal larger than the buffer it is written through: OpenSSL finds one
// CBC stream and one tag across every piece, and each record where the
// layout puts it.
TEST_F(JournalTest, JournalPastOneBufferIsOneStreamUnderOpenSsl) {
  constexpr int kEntries = 5;  // 10,528 bytes: three pieces of at most 4 KB
  // The longest reversal is 2048 bytes, so a record is 48 + 2048 = 2096 bytes, a whole number of
  // blocks, and the file is 48 + 5 * 2096 = 10,528.
  constexpr std::size_t kRecord = 48 + kMessageBufferSize - 1;
  StoreTagged(1, kEntries, kMessageBufferSize - 1);
  const Bytes file = ReadBytes(path_);
  ASSERT_EQ(file.size(), 48 + kEntries * kRecord);
  Bytes plain;
  ASSERT_TRUE(OpenSslPlaintext(file, &plain));
  for (int i = 0; i < kEntries; ++i) {
    const unsigned char* record = plain.data() + static_cast<std::size_t>(i) * kRecord;
    EXPECT_EQ(record[3], i + 1);
    const JournalEntry entry = MakeEntry(i + 1, kMessageBufferSize - 1);
    EXPECT_EQ(std::memcmp(record + 48, entry.reversal, kRecord - 48), 0) << i;
  }
}

TEST_F(JournalTest, FilesAreTheOwnersAloneWhateverTheUmask) {
  // The mask 0277 is the telling one: creation with mode 0600 alone would leave 0400. Both files
  // are removed first because a umask acts only on creation.
  for (mode_t mask : {0000, 0022, 0277}) {
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + ".lock");
    const mode_t saved = umask(mask);
    StoreTagged(1, 1);
    umask(saved);
    for (const std::string& name : {path_, path_ + ".lock"}) {
      struct stat info;
      ASSERT_EQ(stat(name.c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << name << " umask " << mask;
    }
  }
}

// Runs check in a child process, as user nobody when this one is root (whom
// file modes do not stop); the child's failure text comes back.
std::string InChild(const std::function<std::string()>& check) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string failure;
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) failure = "setuid failed";
    if (failure.empty()) failure = check();
    if (write(pipe_ends[1], failure.data(), failure.size()) < 0) _exit(2);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or print a second time.
    _exit(0);
  }
  // While the parent keeps its copy of the write end open, read never sees the end of the pipe.
  close(pipe_ends[1]);
  std::string failure;
  char piece[256];
  ssize_t n;
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write
  // while the parent waited for it.
  while ((n = read(pipe_ends[0], piece, sizeof piece)) > 0)
    failure.append(piece, static_cast<std::size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failure += " (child died)";
  return failure;
}

TEST_F(JournalTest, FolderThatCannotBeWritten) {
  const std::filesystem::path folder = folder_ / "locked";
  std::filesystem::create_directory(folder);
  // A child running as nobody has to pass through the outer folder to reach the inner one.
  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  }
  const std::string path = (folder / "reversals.journal").string();
  EXPECT_EQ(InChild([&]() -> std::string {
              ReversalJournal journal;
              char problem[128] = "";
              if (!OpenReversalJournal(path.c_str(), kTestKey, &journal, problem, sizeof problem)) {
                return std::string("open: ") + problem;
              }
              JournalEntry entry = MakeEntry(1);
              if (StoreReversal(&journal, &entry) != JournalStore::kStored) return "first store";
              // Without write permission nothing can be created or renamed in the folder, but
              // existing files stay readable, so the first entry must survive the refused store.
              chmod(folder.c_str(), 0500);
              entry = MakeEntry(2);
              if (StoreReversal(&journal, &entry) != JournalStore::kUnwritable)
                return "second store";
              if (CountPendingReversals(&journal) != 1) return "entry lost";
              if (!ReadPendingReversal(&journal, 0, &entry) || !SameReversal(entry, MakeEntry(1))) {
                return "entry unreadable";
              }
              ReversalJournal again;
              if (OpenReversalJournal(path.c_str(), kTestKey, &again, problem, sizeof problem)) {
                return "opened in a read-only folder";
              }
              if (std::string(problem) != "names a folder that cannot be written") return problem;
              chmod(folder.c_str(), 0700);
              return "";
            }),
            "");
}

// Passing a 130 KB journal through the store takes no large buffers.
TEST_F(JournalTest, FullJournalOnASmallStack) {
  // 64 records of 2096 bytes plus 48 make 134,192 bytes, more than twice the thread's 65,536-byte
  // stack, so a copy of the file there would overrun it.
  StoreTagged(1, kJournalCapacity, kMessageBufferSize - 1);
  struct Work {
    ReversalJournal* journal;
    bool ok;
  } work{&journal_, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  Work* w = static_cast<Work*>(argument);
                  JournalEntry entry = MakeEntry(99);
                  // Each step builds on the one before: the store is refused while 64 are pending,
                  // the read fills entry with the newest, and removing sequence 1 makes room to
                  // store that entry again.
                  w->ok = CountPendingReversals(w->journal) == kJournalCapacity &&
                          StoreReversal(w->journal, &entry) == JournalStore::kFull &&
                          ReadPendingReversal(w->journal, kJournalCapacity - 1, &entry) &&
                          RemoveReversal(w->journal, 1) &&
                          StoreReversal(w->journal, &entry) == JournalStore::kStored;
                  return nullptr;
                },
                &work),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(work.ok);
}

// Two processes store 16 entries each and remove every second: all that
// should stay stays, and nothing else.
TEST_F(JournalTest, TwoProcessesLoseNothing) {
  constexpr int kRounds = 16;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      int failures = 0;
      unsigned previous = 0;
      for (int round = 0; round < kRounds; ++round) {
        JournalEntry entry = MakeEntry(p * 100 + round);
        if (StoreReversal(&journal_, &entry) != JournalStore::kStored) ++failures;
        // An odd round removes the entry of the even round before it, so rounds 1, 3 and on to 15
        // remain, 8 for each process.
        if (round % 2 == 1 && !RemoveReversal(&journal_, previous)) ++failures;
        previous = entry.sequence;
      }
      // At most 16 stores and 8 removals can fail, and 24 fits the 8 bits an exit status keeps.
      _exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::set<int> expected, found;
  for (int p = 0; p < 2; ++p) {
    for (int round = 1; round < kRounds; round += 2) expected.insert(p * 100 + round);
  }
  for (const JournalEntry& entry : PendingEntries(&journal_)) {
    // The port is 9000 plus the tag, so 9103 means process 1, round 3.
    const int tag = entry.server_port - 9000;
    EXPECT_TRUE(SameReversal(entry, MakeEntry(tag))) << tag;
    found.insert(tag);
  }
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(AsideNames().empty());
}

}  // namespace
}  // namespace authlink
