#pragma once
// Time that moves only when a test's doubles say so: a clock that the counter and any simulated
// module share, and the counter over it, put in place as Module2's for its lifetime. Every
// instant of a run is then exact, however busy the machine is.

#include <chrono>
#include <cstdint>

#include "clock_services.h"
#include "module2.h"

namespace valomer::testing {

struct VirtualTime {
  std::int64_t now = 1'000'000'000;  // ns; well away from 0, like a real counter
  std::chrono::steady_clock::time_point Point() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now));
  }
};

// A counter of ns that moves the clock kReadNs with each read. On a clock of its own nothing
// else moves it: line calls then take no time, so every conversion fits its slot.
class VirtualCounter : public timing::CounterServices {
 public:
  static constexpr std::int64_t kReadNs = 50;

  VirtualCounter() : VirtualCounter(own_) {}
  explicit VirtualCounter(VirtualTime& time) : time_(time), installed_(Module2::UseCounterServices(*this)) {}
  VirtualCounter(const VirtualCounter&) = delete;
  VirtualCounter& operator=(const VirtualCounter&) = delete;

  std::uint64_t Frequency() override { return 1'000'000'000; }
  std::uint64_t Counter() override {
    time_.now += kReadNs;
    return static_cast<std::uint64_t>(time_.now);
  }

 private:
  VirtualTime own_;  // the clock when none is given
  VirtualTime& time_;
  Module2::ScopedCounterServices installed_;
};

}  // namespace valomer::testing
