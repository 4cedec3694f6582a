// The conversion cycle. Every step always runs: the module is clocked through all eight bits
// whatever it answers, so a cycle takes the same number of line calls (26) every time and the
// capture run's sample slots stay evenly filled.

#include "converter.h"

#include <cstdint>

#include "module1.h"
#include "module2.h"

namespace valomer::link {

namespace {
// How long RTS is held to start a conversion.
constexpr double kStartPulseMs = 0.01;
}  // namespace

float AD() {
  Module1::SetRts(1);
  Module2::WaitMs(kStartPulseMs);
  Module1::SetRts(0);

  float value = 0.0f;
  for (int weight = 128; weight >= 1; weight /= 2) {
    const std::int16_t bit = Module1::ReadDsr();
    value += static_cast<float>(bit * weight);
    Module1::SetDtr(1);  // the module shifts the next bit out on the falling edge
    Module1::SetDtr(0);
  }
  return value;
}

}  // namespace valomer::link
