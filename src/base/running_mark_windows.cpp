#include "running_mark.h"

#include <windows.h>

namespace valomer::base {

// A named mutex in the session's namespace: the same user's installer finds it with
// OpenMutexW (packaging/windows/valomer.nsi names it too). Never owned, only held open: the
// name lives while any program holds a handle, and the handle is closed by the system at the
// process's end, however it ends.
void MarkProgramRunning() {
  static const HANDLE mark = CreateMutexW(nullptr, FALSE, L"Local\\Valomer.Running");
  static_cast<void>(mark);
}

}  // namespace valomer::base
