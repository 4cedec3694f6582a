#pragma once
// A priority backend that only records what it is asked for, in place of the system's for its
// lifetime.

#include <functional>
#include <vector>

#include "clock_services.h"
#include "module2.h"

namespace valomer::testing {

class RecordingPriority : public timing::PriorityServices {
 public:
  RecordingPriority() : installed_(Module2::UsePriorityServices(*this)) {}
  RecordingPriority(const RecordingPriority&) = delete;
  RecordingPriority& operator=(const RecordingPriority&) = delete;

  void SetRealtimeClass(bool on) override {
    calls.push_back(on);
    if (onSet) onSet(on);
  }

  std::vector<bool> calls;
  std::function<void(bool on)> onSet;

 private:
  Module2::ScopedPriorityServices installed_;
};

}  // namespace valomer::testing
