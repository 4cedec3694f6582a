// The Windows services under Module2: the performance counter and the process priority class.

#include <windows.h>

#include <cstdint>

#include "platform_clock.h"

namespace valomer::timing {

namespace {

// LARGE_INTEGER is signed; the counter and its frequency are used as the unsigned 64-bit
// quantities they are (the counter never runs negative).
std::uint64_t Unsigned(const LARGE_INTEGER& value) {
  return static_cast<std::uint64_t>(value.QuadPart);
}

class PerformanceCounter final : public CounterServices {
 public:
  std::uint64_t Frequency() override {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return Unsigned(frequency);
  }

  std::uint64_t Counter() override {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return Unsigned(counter);
  }
};

class ProcessPriorityClass final : public PriorityServices {
 public:
  // The class covers every thread of the process. Without the privilege to raise it to
  // realtime, Windows grants the high class instead, which the capture accepts.
  void SetRealtimeClass(bool on) override {
    SetPriorityClass(GetCurrentProcess(), on ? REALTIME_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
  }
};

}  // namespace

CounterServices& DefaultCounter() {
  static PerformanceCounter counter;
  return counter;
}

PriorityServices& DefaultPriority() {
  static ProcessPriorityClass priority;
  return priority;
}

}  // namespace valomer::timing
