// The reversal journal's costs beside their bare counterparts, in one run:
// - the check a transaction makes when the journal is on but empty (absent
//   or emptied) beside one stat() of the same path: one stamp check;
// - a store and a removal with N other entries pending beside the same
//   durable rewrites done with OpenSSL and bare system calls (read the old
//   file, check its HMAC-MD5, SEED-CBC decrypt; encrypt, tag, write, fsync,
//   rename, fsync the folder), twice per iteration like ours.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "authlink/journal/reversal_journal.h"
#include "bench/ratio_reporter.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned char kKey[authlink::kJournalKeySize] = {1, 2,  3,  4,  5,  6,  7,  8,
                                                           9, 10, 11, 12, 13, 14, 15, 16};
constexpr int kReversalLength = 300;  // a typical kind-1 reversal

std::string Folder() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bench_journal_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return std::string(mkdtemp(name.data()) != nullptr ? name.data() : "/tmp");
  }();
  return folder;
}

authlink::JournalEntry Entry(int tag) {
  authlink::JournalEntry entry;
  std::memset(&entry, 0, sizeof entry);
  std::snprintf(entry.server_address, sizeof entry.server_address, "10.0.0.%d", tag % 200 + 1);
  entry.server_port = 7000;
  entry.message_kind = 1;
  entry.receive_timeout = 30;
  entry.length = kReversalLength;
  std::memset(entry.reversal, 'A' + tag % 26, kReversalLength);
  return entry;
}

// A journal at a fresh path holding `pending` entries.
bool OpenWith(const std::string& name, int pending, authlink::ReversalJournal* journal) {
  const std::string path = Folder() + "/" + name;
  std::filesystem::remove(path);
  char problem[128];
  if (!authlink::OpenReversalJournal(path.c_str(), kKey, journal, problem, sizeof problem)) {
    return false;
  }
  for (int i = 0; i < pending; ++i) {
    authlink::JournalEntry entry = Entry(i);
    if (authlink::StoreReversal(journal, &entry) != authlink::JournalStore::kStored) return false;
  }
  return true;
}

// ---- the empty-journal check --------------------------------------------------

// An absent journal (emptied 0) or one emptied by removing its only entry,
// which leaves the 48-byte file (emptied 1).
bool OpenEmpty(const benchmark::State& state, authlink::ReversalJournal* journal) {
  const bool emptied = state.range(0) == 1;
  return OpenWith(emptied ? "empty.journal" : "absent.journal", emptied ? 1 : 0, journal) &&
         (!emptied || authlink::RemoveReversal(journal, 1));
}

void BM_EmptyCheck_Ours(benchmark::State& state) {
  authlink::ReversalJournal journal;
  if (!OpenEmpty(state, &journal)) return state.SkipWithError("open");
  for (auto _ : state) {
    if (authlink::CountPendingReversals(&journal) != 0) state.SkipWithError("not empty");
  }
  authlink::CloseReversalJournal(&journal);
}

void BM_EmptyCheck_Stat(benchmark::State& state) {
  authlink::ReversalJournal journal;
  if (!OpenEmpty(state, &journal)) return state.SkipWithError("open");
  struct stat info;
  for (auto _ : state) benchmark::DoNotOptimize(stat(journal.path, &info));
  authlink::CloseReversalJournal(&journal);
}

// ---- a store and a removal ----------------------------------------------------

void BM_StoreRemove_Ours(benchmark::State& state) {
  authlink::ReversalJournal journal;
  if (!OpenWith("ours.journal", state.range(0), &journal)) return state.SkipWithError("open");
  for (auto _ : state) {
    authlink::JournalEntry entry = Entry(99);
    if (authlink::StoreReversal(&journal, &entry) != authlink::JournalStore::kStored ||
        !authlink::RemoveReversal(&journal, entry.sequence)) {
      state.SkipWithError("store or remove failed");
      break;
    }
  }
  authlink::CloseReversalJournal(&journal);
}

struct BareJournal {
  EVP_CIPHER* seed;
  Bytes cipher_key = Bytes(16), tag_key = Bytes(16);
  std::string path, fresh, folder;
};

Bytes Tag(const BareJournal& bare, const unsigned char* data, std::size_t size) {
  Bytes tag(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  HMAC(EVP_md5(), bare.tag_key.data(), 16, data, size, tag.data(), &n);
  tag.resize(n);
  return tag;
}

// Reads, checks and decrypts the file, then writes `records` bytes of
// records as a new file and renames it into place. False on any failure.
bool BareRewrite(const BareJournal& bare, std::size_t records) {
  Bytes old(200000);
  int fd = open(bare.path.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? 0 : read(fd, old.data(), old.size());
  if (fd >= 0) close(fd);
  Bytes plain(std::max(records, old.size()) + 32), file(32 + records + 16);
  int n = 0;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  bool ok = true;
  if (got >= 48) {
    ok = Tag(bare, old.data(), static_cast<std::size_t>(got) - 16) ==
             Bytes(old.begin() + got - 16, old.begin() + got) &&
         EVP_DecryptInit_ex(context, bare.seed, nullptr, bare.cipher_key.data(), old.data() + 16) &&
         EVP_CIPHER_CTX_set_padding(context, 0) &&
         EVP_DecryptUpdate(context, plain.data(), &n, old.data() + 32, static_cast<int>(got) - 48);
  }
  ok = ok && RAND_bytes(file.data() + 16, 16) == 1 &&
       EVP_EncryptInit_ex(context, bare.seed, nullptr, bare.cipher_key.data(), file.data() + 16) &&
       EVP_CIPHER_CTX_set_padding(context, 0) &&
       EVP_EncryptUpdate(context, file.data() + 32, &n, plain.data(), static_cast<int>(records));
  EVP_CIPHER_CTX_free(context);
  const Bytes tag = Tag(bare, file.data(), 32 + records);
  std::memcpy(file.data() + 32 + records, tag.data(), 16);
  fd = open(bare.fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ok = ok && fd >= 0 && write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()) &&
       fsync(fd) == 0;
  if (fd >= 0) close(fd);
  ok = ok && rename(bare.fresh.c_str(), bare.path.c_str()) == 0;
  fd = open(bare.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

void BM_StoreRemove_Bare(benchmark::State& state) {
  BareJournal bare;
  bare.seed = EVP_CIPHER_fetch(nullptr, "SEED-CBC", nullptr);
  if (bare.seed == nullptr) return state.SkipWithError("no SEED-CBC in OpenSSL");
  bare.folder = Folder();
  bare.path = bare.folder + "/bare.journal";
  bare.fresh = bare.path + ".new";
  const std::size_t record = 48 + (kReversalLength + 15) / 16 * 16;
  const std::size_t pending = static_cast<std::size_t>(state.range(0)) * record;
  std::filesystem::remove(bare.path);
  if (!BareRewrite(bare, pending)) return state.SkipWithError("bare rewrite failed");
  for (auto _ : state) {
    if (!BareRewrite(bare, pending + record) || !BareRewrite(bare, pending)) {
      state.SkipWithError("bare rewrite failed");
      break;
    }
  }
  EVP_CIPHER_free(bare.seed);
}

BENCHMARK(BM_EmptyCheck_Ours)->Arg(0)->Arg(1)->ArgName("emptied");
BENCHMARK(BM_EmptyCheck_Stat)->Arg(0)->Arg(1)->ArgName("emptied");
BENCHMARK(BM_StoreRemove_Ours)->Arg(0)->Arg(16)->Arg(63)->ArgName("pending");
BENCHMARK(BM_StoreRemove_Bare)->Arg(0)->Arg(16)->Arg(63)->ArgName("pending");

// The fastest repetition of each run, in wall and in CPU time: a change's
// wall time is mostly the two fsyncs, which a loaded machine makes noisy, so
// the CPU ratio says more about the code.
void PrintRatios(const ratio_reporter::RatioReporter& reporter) {
  std::printf("\nratio = our time / the bare counterpart's, fastest repetition of each\n");
  std::printf("%-36s %6s %6s\n", "", "wall", "cpu");
  const char* pairs[][2] = {
      {"BM_EmptyCheck_Ours/emptied:0", "BM_EmptyCheck_Stat/emptied:0"},
      {"BM_EmptyCheck_Ours/emptied:1", "BM_EmptyCheck_Stat/emptied:1"},
      {"BM_StoreRemove_Ours/pending:0", "BM_StoreRemove_Bare/pending:0"},
      {"BM_StoreRemove_Ours/pending:16", "BM_StoreRemove_Bare/pending:16"},
      {"BM_StoreRemove_Ours/pending:63", "BM_StoreRemove_Bare/pending:63"},
  };
  for (const auto& pair : pairs) {
    ratio_reporter::RatioReporter::Times ratio;
    if (reporter.Ratios(pair[0], pair[1], &ratio)) {
      std::printf("ratio %-30s %6.2f %6.2f\n", pair[0], ratio.wall, ratio.cpu);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int result =
      ratio_reporter::RunRatioBenchmarks(argc, argv, ratio_reporter::Repeat::kFiveInterleaved, PrintRatios);
  std::filesystem::remove_all(Folder());
  return result;
}
