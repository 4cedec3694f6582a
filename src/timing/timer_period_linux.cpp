// Linux: sleeps already wake on high-resolution timers (timer_period.h tells why nothing is
// asked for here).

#include "timer_period.h"

namespace valomer::timing {

FineTimerPeriod::FineTimerPeriod() = default;
FineTimerPeriod::~FineTimerPeriod() = default;

double SleepOvershootMs() { return 0.0; }

}  // namespace valomer::timing
