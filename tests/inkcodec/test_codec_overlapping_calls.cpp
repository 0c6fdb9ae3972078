// Overlapping codec calls: 16 threads, each with signatures of its own, call
// all five exports at once, and every result must equal what the same call
// gave alone, before the threads started. TORVA_PRYNE_MAKE's text is each
// thread's own: it stays intact while the other threads make theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "inkcodec.h"
#include "tests/inkcodec/codec_cases.h"

namespace {

using inkcodec_test::Bytes;
using inkcodec_test::CodecCase;
using inkcodec_test::CodecExport;
using inkcodec_test::CodecOutcome;

constexpr int kThreads = 16;
constexpr int kCallsPerThread = 6400;  // 102,400 calls in all

struct ThreadWork {
  std::vector<CodecCase> cases;
  std::vector<CodecOutcome> alone;
  int calls = 0;
  int wrong = 0;   // a result or output other than alone
  int failed = 0;  // of those, -1 (or null) where alone succeeded
  const char* text = nullptr;  // the thread's TORVA_PRYNE_MAKE text
  bool text_kept = true;
};

void CallInTurn(ThreadWork* work, std::atomic<int>* ready) {
  ready->fetch_add(1);
  while (ready->load() < kThreads) std::this_thread::yield();
  const std::size_t n = work->cases.size();
  for (int i = 0; i < kCallsPerThread; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) % n;
    const CodecCase& c = work->cases[at];
    const CodecOutcome o = inkcodec_test::CallCodec(c);
    ++work->calls;
    if (!(o == work->alone[at])) {
      ++work->wrong;
      if (o.result <= 0 && work->alone[at].result > 0) ++work->failed;
    }
    if (c.call == CodecExport::kPryneMake && o.result > 0) work->text = TORVA_PRYNE_MAKE();
    // The text made before must still be there after this thread's other
    // calls, whatever the other threads made meanwhile.
    if (work->text != nullptr && c.call != CodecExport::kPryneMake &&
        c.call != CodecExport::kPryneMake2 && c.call != CodecExport::kKepaMake) {
      const Bytes& made = work->alone[0].output;  // case 0 is the thread's TORVA_PRYNE_MAKE
      if (std::memcmp(work->text, made.data(), made.size()) != 0) work->text_kept = false;
    }
  }
}

TEST(CodecOverlappingCalls, EveryThreadGetsWhatItsCallsGiveAlone) {
  inkcodec_test::FixedSettings settings;
  settings.PutSignBitmap(Bytes(INKCODEC_BMP_SIZE, 0x3C));
  const auto groups = inkcodec_test::CodecCaseGroups(settings);

  // Each thread its own share of the table: distinct containers, key
  // indexes, bodies and strokes; the one sign.bmp for the makers.
  std::vector<ThreadWork> work(kThreads);
  for (auto& w : work) w.cases.push_back({CodecExport::kPryneMake, "", {}});
  int next = 0;
  for (const auto& g : groups) {
    for (const auto& c : g.cases) {
      if (c.call == CodecExport::kPryneMake || c.call == CodecExport::kPryneMake2) continue;
      work[static_cast<std::size_t>(next++ % kThreads)].cases.push_back(c);
    }
  }
  for (auto& w : work) {
    w.cases.push_back({CodecExport::kPryneMake2, "", {}});
    for (const auto& c : w.cases) w.alone.push_back(inkcodec_test::CallCodec(c));
    ASSERT_GT(w.alone[0].result, 0) << "TORVA_PRYNE_MAKE alone";
  }

  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& w : work) threads.emplace_back(CallInTurn, &w, &ready);
  for (auto& t : threads) t.join();

  int calls = 0, wrong = 0, failed = 0;
  std::vector<const char*> texts;
  for (const auto& w : work) {
    calls += w.calls;
    wrong += w.wrong;
    failed += w.failed;
    EXPECT_TRUE(w.text_kept) << "a thread's TORVA_PRYNE_MAKE text changed under it";
    texts.push_back(w.text);
  }
  std::printf("%d threads, %d calls: %d wrong, %d of them failed\n", kThreads, calls, wrong, failed);
  EXPECT_EQ(wrong, 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_NE(texts[i], texts[j]) << "threads " << i << " and " << j << " share one text area";
    }
  }
}

}  // namespace
