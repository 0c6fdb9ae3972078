// The seeded generator of the codec tests' fixed inputs: splitmix64, the
// same sequence on every target.
#ifndef TESTS_INKCODEC_CASE_DRAW_H
#define TESTS_INKCODEC_CASE_DRAW_H

#include <cstdint>
#include <vector>

namespace inkcodec_test {

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  unsigned char Byte() { return static_cast<unsigned char>(Next()); }
  std::vector<unsigned char> Random(int n) {
    std::vector<unsigned char> b(static_cast<std::size_t>(n));
    for (auto& x : b) x = Byte();
    return b;
  }

 private:
  std::uint64_t state_;
};

}  // namespace inkcodec_test

#endif
