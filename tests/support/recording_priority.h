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
  RecordingPriority() : previous_(&Module2::UsePriorityServices(*this)) {}
  ~RecordingPriority() override { Module2::UsePriorityServices(*previous_); }
  RecordingPriority(const RecordingPriority&) = delete;
  RecordingPriority& operator=(const RecordingPriority&) = delete;

  void SetRealtimeClass(bool on) override {
    calls.push_back(on);
    if (onSet) onSet(on);
  }

  std::vector<bool> calls;
  std::function<void(bool on)> onSet;

 private:
  timing::PriorityServices* previous_;
};

}  // namespace valomer::testing
