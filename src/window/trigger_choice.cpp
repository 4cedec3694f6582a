// The trigger from the window: an entry of the plot area's context menu asks for it, and the
// next Start waits for it (capture.cpp). It is the window's own; nothing keeps it past the
// program's end.

#include "main_form.h"
#include "operator_seam.h"

namespace valomer::window {

void MainForm::ChooseTrigger() {
  if (const std::optional<scope::Trigger> choice = CurrentOperatorSeam().AskTrigger(trigger_)) {
    trigger_ = *choice;
    FollowRepeatSettings();  // a run waits for it from its next record
  }
}

}  // namespace valomer::window
