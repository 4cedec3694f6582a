#pragma once
// The Win32 calls the Windows priority backend makes (clock_windows.cpp), as a table of function
// pointers: the system's by default, a test's own for as long as it holds the guard that
// `UseWin32PriorityCalls` hands back. A test under Wine so sees every call, its order and its
// undoing, and chooses what each call grants. Windows only.

#include <windows.h>

#include "scoped_seam.h"

namespace valomer::timing {

// The power-throttling state of a process (EcoQoS), as SetProcessInformation and
// GetProcessInformation take it for ProcessPowerThrottling. Defined here rather than taken from
// <processthreadsapi.h>: older mingw-w64 headers, and those built for an older _WIN32_WINNT,
// lack it.
struct PowerThrottlingState {
  ULONG version = 1;      // PROCESS_POWER_THROTTLING_CURRENT_VERSION
  ULONG controlMask = 0;  // which policies the process sets itself; 0: the system decides all
  ULONG stateMask = 0;    // for those: set throttles, clear opts out
};
// PROCESS_INFORMATION_CLASS's ProcessPowerThrottling, and the policy that slows a process's
// threads down (PROCESS_POWER_THROTTLING_EXECUTION_SPEED).
inline constexpr int kProcessPowerThrottling = 4;
inline constexpr ULONG kPowerThrottlingExecutionSpeed = 0x1;

struct Win32PriorityCalls {
  using GetPriorityClassFn = DWORD(WINAPI*)(HANDLE process);
  using SetPriorityClassFn = BOOL(WINAPI*)(HANDLE process, DWORD priorityClass);
  using GetThreadPriorityFn = int(WINAPI*)(HANDLE thread);
  using SetThreadPriorityFn = BOOL(WINAPI*)(HANDLE thread, int priority);
  // The information class is an enum in the system's headers, an int in the calling convention.
  using ProcessInformationFn = BOOL(WINAPI*)(HANDLE process, int informationClass, void* information,
                                             DWORD size);

  GetPriorityClassFn getPriorityClass = nullptr;
  SetPriorityClassFn setPriorityClass = nullptr;
  GetThreadPriorityFn getThreadPriority = nullptr;
  SetThreadPriorityFn setThreadPriority = nullptr;
  // Looked up in kernel32 at run time: Windows before 8 has neither (and no power throttling
  // to opt out of), so each may be null.
  ProcessInformationFn getProcessInformation = nullptr;
  ProcessInformationFn setProcessInformation = nullptr;
};

// The table the backend calls through: the system's, or the one a guard put in place.
const Win32PriorityCalls& PriorityCalls();

// The system's own functions (the two run-time ones looked up once).
const Win32PriorityCalls& SystemPriorityCalls();

using ScopedWin32PriorityCalls = base::ScopedSeam<const Win32PriorityCalls>;

// Puts `calls` in place until the guard ends; `calls` must outlive it.
[[nodiscard]] ScopedWin32PriorityCalls UseWin32PriorityCalls(const Win32PriorityCalls& calls);

}  // namespace valomer::timing
