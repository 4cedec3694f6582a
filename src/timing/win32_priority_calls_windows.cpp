// The system's Win32 priority calls, and the seam that lets a test put its own in their place.

#include "win32_priority_calls.h"

namespace valomer::timing {

namespace {

// A function that kernel32 may not export; null when it does not. GetProcAddress hands back a
// generic pointer, cast through `void (*)()` to the function's own type.
Win32PriorityCalls::ProcessInformationFn Kernel32Export(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  const FARPROC found = GetProcAddress(kernel32, name);
  if (found == nullptr) return nullptr;
  return reinterpret_cast<Win32PriorityCalls::ProcessInformationFn>(
      reinterpret_cast<void (*)()>(found));
}

// Taken on first use rather than at static initialisation, like Module2's services.
const Win32PriorityCalls* active = nullptr;

void PutBack(const Win32PriorityCalls& previous, const std::monostate&) { active = &previous; }

}  // namespace

const Win32PriorityCalls& SystemPriorityCalls() {
  static const Win32PriorityCalls calls = [] {
    Win32PriorityCalls system;
    system.getPriorityClass = &GetPriorityClass;
    system.setPriorityClass = &SetPriorityClass;
    system.getThreadPriority = &GetThreadPriority;
    system.setThreadPriority = &SetThreadPriority;
    system.getProcessInformation = Kernel32Export("GetProcessInformation");
    system.setProcessInformation = Kernel32Export("SetProcessInformation");
    return system;
  }();
  return calls;
}

const Win32PriorityCalls& PriorityCalls() {
  if (active == nullptr) active = &SystemPriorityCalls();
  return *active;
}

ScopedWin32PriorityCalls UseWin32PriorityCalls(const Win32PriorityCalls& calls) {
  ScopedWin32PriorityCalls guard(PriorityCalls(), {}, &PutBack);
  active = &calls;
  return guard;
}

}  // namespace valomer::timing
