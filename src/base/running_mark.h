#pragma once
// Both programs say that they run, for the Windows installer and uninstaller: Windows keeps a
// running program's file, and an installer that copied over it would stop midway with half
// the files replaced. The installer looks for the mark before it changes anything and asks
// for the programs to be closed. Linux replaces a running program's file without harm: there
// the mark is nothing.

namespace valomer::base {

// From the call until the process ends; the system takes the mark away with the process, also
// when it is killed.
void MarkProgramRunning();

}  // namespace valomer::base
