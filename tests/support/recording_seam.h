#pragma once
// The operator seam for tests: answers every message box at once and records every box and
// every cue, in order.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "operator_seam.h"

namespace valomer::testing {

class RecordingSeam : public window::OperatorSeam {
 public:
  struct Box {
    QString prompt;
    int style;
    std::optional<QString> title;
  };

  RecordingSeam() : previous_(&window::UseOperatorSeam(*this)) {}
  ~RecordingSeam() override { window::UseOperatorSeam(*previous_); }
  RecordingSeam(const RecordingSeam&) = delete;
  RecordingSeam& operator=(const RecordingSeam&) = delete;

  void ShowMessage(const QString& prompt, int style, const std::optional<QString>& title) override {
    boxes.push_back({prompt, style, title});
    if (onBox) onBox(boxes.back());
  }
  std::int32_t PlaySound(const QString& path) override {
    cues.push_back(path);
    return 1;
  }

  std::vector<Box> boxes;
  std::vector<QString> cues;
  // Runs while a box is "open", before it is dismissed: lets a test look at the state then.
  std::function<void(const Box&)> onBox;

 private:
  window::OperatorSeam* previous_;
};

}  // namespace valomer::testing
