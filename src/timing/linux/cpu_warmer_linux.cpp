#include "cpu_warmer_linux.h"

#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <system_error>

namespace valomer::timing {

bool CpuWarmer::Start() {
  if (Running()) return true;
  wanted_.store(kAsleep, std::memory_order_relaxed);
  readyCpu_.store(kAsleep, std::memory_order_relaxed);
  tid_.store(0, std::memory_order_relaxed);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  // Until the helper has taken the idle class it runs at the class it inherited.
  tid_.wait(0, std::memory_order_acquire);
  return true;
}

void CpuWarmer::Stop() {
  if (!Running()) return;
  wanted_.store(kQuit, std::memory_order_release);
  wanted_.notify_one();
  thread_.join();
  tid_.store(0, std::memory_order_relaxed);
  wanted_.store(kAsleep, std::memory_order_relaxed);
  readyCpu_.store(kAsleep, std::memory_order_relaxed);
}

// A woken thread is queued where it last ran unless its affinity says otherwise. The moves go
// back and forth, so the helper last ran where the realtime thread spins now, and there a
// thread of the idle class waits behind it for good. So it is sent to the target before it is
// woken: it wakes there, and the kernel wakes that CPU for it.
void CpuWarmer::Warm(int cpu) {
  const int tid = Tid();
  if (tid == 0) return;  // no helper; and tid 0 would name the caller
  cpu_set_t one{};
  CPU_SET(static_cast<std::size_t>(cpu), &one);
  sched_setaffinity(tid, sizeof one, &one);
  wanted_.store(cpu, std::memory_order_release);
  wanted_.notify_one();
}

void CpuWarmer::Release() { wanted_.store(kAsleep, std::memory_order_release); }

void CpuWarmer::Run() {
  // The lowest class first, before anything else: the helper must never hold a CPU that any
  // other thread wants.
  const sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  tid_.store(static_cast<int>(gettid()), std::memory_order_release);
  tid_.notify_all();
  for (;;) {
    const int cpu = wanted_.load(std::memory_order_acquire);
    if (cpu == kQuit) return;
    if (cpu == kAsleep) {
      wanted_.wait(kAsleep, std::memory_order_acquire);
      continue;
    }
    // Warm has put the helper there by the time `wanted_` names the CPU. Not there (the CPU
    // is not allowed), the helper spins where it is, which does no harm and warms nothing.
    if (sched_getcpu() == cpu) readyCpu_.store(cpu, std::memory_order_release);
    while (wanted_.load(std::memory_order_acquire) == cpu) {
    }
    readyCpu_.store(kAsleep, std::memory_order_release);
  }
}

}  // namespace valomer::timing
