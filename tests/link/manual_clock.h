#pragma once
// A clock for the simulated module that moves only when the test moves it.

#include <chrono>
#include <memory>

#include "simulated_module.h"

namespace valomer::testing {

class ManualClock {
 public:
  using TimePoint = link::SimulatedModule::TimePoint;

  // The module's view of this clock; copies all follow the same time.
  link::SimulatedModule::Clock Source() const {
    return [now = now_] { return *now; };
  }
  void Set(std::chrono::duration<double> sinceStart) {
    *now_ = TimePoint{} + std::chrono::duration_cast<std::chrono::steady_clock::duration>(sinceStart);
  }
  TimePoint Now() const { return *now_; }

 private:
  std::shared_ptr<TimePoint> now_ = std::make_shared<TimePoint>();
};

}  // namespace valomer::testing
