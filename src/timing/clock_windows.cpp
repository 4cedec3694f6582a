// The Windows services under Module2: the performance counter, and the priorities a record
// runs at (the process's class, the capturing thread's priority, no power throttling).

#include <windows.h>

#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "platform_clock.h"
#include "win32_priority_calls.h"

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

// The whole process at the high class and the capturing thread (the one that asks) at
// THREAD_PRIORITY_TIME_CRITICAL for a record, out of power throttling, each put back at the
// end to what it was before. Not the realtime class: a process there runs above the system's
// own input and disk threads, so a capture that spins for seconds would freeze the mouse and
// keyboard; and an ordinary user is not granted it anyway (Windows gives the high class
// instead, silently). High class and time-critical is base priority 15, above every ordinary
// thread of the system. What was granted is read back, and one line says when it is less.
class ProcessPriorityClass final : public PriorityServices {
 public:
  void SetRealtimeClass(bool on) override {
    if (on) {
      Raise();
    } else {
      PutBack();
    }
  }
  RealtimeOutcome LastRealtimeOutcome() const override { return outcome_; }

 private:
  void Raise();
  void PutBack();
  bool OptOutOfThrottling(const Win32PriorityCalls& calls, HANDLE process);
  void Report(DWORD grantedClass, bool timeCritical) const;

  bool raised_ = false;
  // What was there before the record, and whether this backend changed it (and so puts it
  // back): a refused call has nothing to undo.
  DWORD savedClass_ = 0;  // 0: GetPriorityClass failed
  bool classChanged_ = false;
  int savedThreadPriority_ = THREAD_PRIORITY_ERROR_RETURN;
  bool threadChanged_ = false;
  PowerThrottlingState savedThrottling_{};
  bool throttlingChanged_ = false;
  RealtimeOutcome outcome_ = RealtimeOutcome::NotAsked;
};

void ProcessPriorityClass::Raise() {
  // Already raised: what was saved is what comes back; read again now, it would be the raised
  // state, and the end of the record would leave the process there.
  if (raised_) return;
  const Win32PriorityCalls& calls = PriorityCalls();
  const HANDLE process = GetCurrentProcess();
  const HANDLE thread = GetCurrentThread();
  savedClass_ = calls.getPriorityClass(process);
  savedThreadPriority_ = calls.getThreadPriority(thread);
  throttlingChanged_ = OptOutOfThrottling(calls, process);
  // A process that was started at the realtime class (by an administrator who meant it) is
  // left there rather than lowered.
  classChanged_ = savedClass_ != REALTIME_PRIORITY_CLASS &&
                  calls.setPriorityClass(process, HIGH_PRIORITY_CLASS) != FALSE;
  threadChanged_ = calls.setThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL) != FALSE;
  raised_ = true;

  // A call that succeeds can still leave less than asked (a job object's limit, say): only
  // reading back tells what the capture runs at.
  const DWORD grantedClass = calls.getPriorityClass(process);
  const bool highClass = grantedClass == HIGH_PRIORITY_CLASS || grantedClass == REALTIME_PRIORITY_CLASS;
  const bool timeCritical = calls.getThreadPriority(thread) == THREAD_PRIORITY_TIME_CRITICAL;
  outcome_ = !highClass     ? RealtimeOutcome::HighClassRefused
             : timeCritical ? RealtimeOutcome::HighClassGranted
                            : RealtimeOutcome::TimeCriticalRefused;
  if (outcome_ != RealtimeOutcome::HighClassGranted) Report(grantedClass, timeCritical);
}

// In the reverse order of raising. The thread is the calling one: the capture puts back from
// the thread that raised (its guard is a scope around the record).
void ProcessPriorityClass::PutBack() {
  if (!raised_) return;
  raised_ = false;
  const Win32PriorityCalls& calls = PriorityCalls();
  const HANDLE process = GetCurrentProcess();
  if (threadChanged_) {
    calls.setThreadPriority(GetCurrentThread(), savedThreadPriority_ != THREAD_PRIORITY_ERROR_RETURN
                                                    ? savedThreadPriority_
                                                    : THREAD_PRIORITY_NORMAL);
  }
  if (classChanged_) {
    calls.setPriorityClass(process, savedClass_ != 0 ? savedClass_ : NORMAL_PRIORITY_CLASS);
  }
  if (throttlingChanged_) {
    calls.setProcessInformation(process, kProcessPowerThrottling, &savedThrottling_,
                                sizeof savedThrottling_);
  }
  classChanged_ = threadChanged_ = throttlingChanged_ = false;
}

// Windows 10 and later slow down a process they judge to be in the background (its window
// covered or minimised), more so on battery: the spin would fall behind its slots. The process
// says it wants full speed; every other policy it has set stays as it was. Where the state
// cannot be read (Windows 10 reads it only from 11 on), what comes back at the end is the
// system's default, which is what this program has otherwise: nothing else in it sets one.
// Windows without the call, or without power throttling, refuses it: there is nothing to opt
// out of then, so nothing is said.
bool ProcessPriorityClass::OptOutOfThrottling(const Win32PriorityCalls& calls, HANDLE process) {
  if (calls.setProcessInformation == nullptr) return false;
  PowerThrottlingState before{};
  if (calls.getProcessInformation == nullptr ||
      calls.getProcessInformation(process, kProcessPowerThrottling, &before, sizeof before) == FALSE) {
    before = PowerThrottlingState{};
  }
  savedThrottling_ = before;
  PowerThrottlingState fullSpeed = before;
  fullSpeed.controlMask |= kPowerThrottlingExecutionSpeed;
  fullSpeed.stateMask &= ~kPowerThrottlingExecutionSpeed;
  return calls.setProcessInformation(process, kProcessPowerThrottling, &fullSpeed, sizeof fullSpeed) !=
         FALSE;
}

// The class a process runs at, as the line names it.
std::string ClassName(DWORD priorityClass) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS:
      return "the idle class";
    case BELOW_NORMAL_PRIORITY_CLASS:
      return "the below-normal class";
    case NORMAL_PRIORITY_CLASS:
      return "the normal class";
    case ABOVE_NORMAL_PRIORITY_CLASS:
      return "the above-normal class";
    case HIGH_PRIORITY_CLASS:
      return "the high class";
    case REALTIME_PRIORITY_CLASS:
      return "the realtime class";
    default:
      return "the class the process has";
  }
}

// One line for the operator: a capture below what it asked for can start samples late. The
// phrase of a thread refused its priority says all; a class refused says which class the run
// has instead.
void ProcessPriorityClass::Report(DWORD grantedClass, bool timeCritical) const {
  std::string line(RealtimeOutcomeText(outcome_));
  if (outcome_ == RealtimeOutcome::HighClassRefused) {
    line += "; the run goes on at " + ClassName(grantedClass);
    if (timeCritical) line += ", the capturing thread time-critical";
  }
  base::Diagnose(line);
}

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
