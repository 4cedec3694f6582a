/*
 * Implements MarkProgramRunning for Linux as a call that does nothing.
 */
#include "running_mark.h"

namespace valomer::base {

// Callers can call it unconditionally, on either platform.
void MarkProgramRunning() {}

}  // namespace valomer::base
