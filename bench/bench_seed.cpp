// SEED-CBC beside OpenSSL's alone, in a program that links the SEED code
// and nothing else of ours: the same benchmarks as bench_crypto's under a
// different code layout. Their ratios should agree within noise.
#include "bench/seed_cbc_benchmarks.h"

namespace {

[[maybe_unused]] const bool kSeedCbc = seed_cbc_benchmarks::RegisterSeedCbc();

}  // namespace

int main(int argc, char** argv) {
  return ratio_reporter::RunRatioBenchmarks(
      argc, argv, ratio_reporter::Repeat::kFive, [](const ratio_reporter::RatioReporter& reporter) {
        ratio_reporter::PrintRatios(reporter, seed_cbc_benchmarks::kSeedPairs, true);
      });
}
