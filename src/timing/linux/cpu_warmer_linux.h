#pragma once
// Keeps one CPU awake ahead of a move of the spinning thread to it (Linux).
//
// A CPU with nothing to run halts; on a virtual machine its virtual CPU is descheduled by the
// host, and waking it for an incoming thread takes 70 to 250 microseconds here, all of which
// the moving thread waits. A helper thread at SCHED_IDLE, the lowest class there is, spinning
// on the target CPU from shortly before the move keeps that CPU running: the realtime thread
// then arrives on a CPU that only has to preempt the helper. The helper never competes with
// the realtime thread: SCHED_IDLE gives way to every other thread, it spins only on a CPU that
// the realtime thread has not reached yet, and between moves it sleeps on a futex.
//
// The helper exists from Start to Stop (the realtime part of a run); the owner must call Stop
// before it goes, and keep the helper's thread out of any change of class it makes to the
// process's threads (Tid()).

#include <atomic>
#include <thread>

namespace valomer::timing {

class CpuWarmer {
 public:
  CpuWarmer() = default;
  ~CpuWarmer() { Stop(); }
  CpuWarmer(const CpuWarmer&) = delete;
  CpuWarmer& operator=(const CpuWarmer&) = delete;

  // Starts the helper, asleep; waits until it has taken the idle class. false: no helper
  // (the system refused the thread), and moves are made cold.
  bool Start();
  // Ends the helper and waits for it. Nothing runs afterwards.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // The helper's thread id (0 when none).
  int Tid() const { return tid_.load(std::memory_order_acquire); }

  // Asks the helper to go to `cpu` and spin there: its affinity set to that CPU, then one futex
  // wake, two system calls of a few microseconds.
  void Warm(int cpu);
  // Whether the helper is spinning on `cpu` now.
  bool Ready(int cpu) const { return readyCpu_.load(std::memory_order_acquire) == cpu; }
  // The move is made (or given up): the helper stops spinning and sleeps at its next look.
  void Release();

 private:
  static constexpr int kAsleep = -1;
  static constexpr int kQuit = -2;

  void Run();

  std::thread thread_;
  std::atomic<int> tid_{0};
  std::atomic<int> wanted_{kAsleep};  // the CPU to spin on, kAsleep or kQuit
  std::atomic<int> readyCpu_{kAsleep};
};

}  // namespace valomer::timing
