// A pretend clock for the platform's waits (authlink::SetWaitClock), so that
// tests check a wait by what it asked for instead of by how long it took.
// Time moves only when a wait lets it pass; each pass is kept. With a step,
// a pass moves at most that far and the real thread sleeps a little, so a
// socket can get on while pretend time goes by. on_pass runs after each pass
// with the pretend time elapsed so far. The time starts just short of the
// tick counter's wrap, so every wait also crosses it.
#ifndef TESTS_SUPPORT_PRETEND_WAIT_CLOCK_H
#define TESTS_SUPPORT_PRETEND_WAIT_CLOCK_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

#include "authlink/platform/wait.h"

namespace authlink_test {

class PretendWaitClock {
 public:
  explicit PretendWaitClock(std::uint32_t step_ms = 0,
                            std::function<void(std::uint32_t elapsed)> on_pass = nullptr)
      : step_ms_(step_ms), on_pass_(std::move(on_pass)) {
    current_ = this;
    authlink::SetWaitClock(&clock_);
  }
  ~PretendWaitClock() {
    authlink::SetWaitClock(nullptr);
    current_ = nullptr;
  }
  PretendWaitClock(const PretendWaitClock&) = delete;
  PretendWaitClock& operator=(const PretendWaitClock&) = delete;

  std::uint32_t elapsed() const { return now_ - kStart; }
  // What each pass was asked to let pass (the wait's time left then).
  const std::vector<std::uint32_t>& asked() const { return asked_; }
  std::uint32_t asked_in_all() const {
    return std::accumulate(asked_.begin(), asked_.end(), std::uint32_t{0});
  }

 private:
  static constexpr std::uint32_t kStart = 0xFFFFFFFFu - 700;

  static std::uint32_t Ticks() { return current_->now_; }
  static void Pass(std::uint32_t milliseconds) {
    PretendWaitClock& self = *current_;
    self.asked_.push_back(milliseconds);
    if (self.step_ms_ > 0 && milliseconds > self.step_ms_) {
      milliseconds = self.step_ms_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    self.now_ += milliseconds;
    if (self.on_pass_) self.on_pass_(self.elapsed());
  }

  static inline PretendWaitClock* current_ = nullptr;
  const authlink::WaitClock clock_{&Ticks, &Pass};
  std::uint32_t step_ms_;
  std::function<void(std::uint32_t)> on_pass_;
  std::uint32_t now_ = kStart;
  std::vector<std::uint32_t> asked_;
};

}  // namespace authlink_test

#endif
