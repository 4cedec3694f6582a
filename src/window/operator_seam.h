#pragma once
// The one seam through which the window speaks to the operator outside its own controls:
// modal message boxes, sound cues and the question where to save a file. The program uses the
// desktop's; tests put in their own, which answers every box and question at once and records
// what was asked.

#include <QString>
#include <cstdint>
#include <optional>

namespace valomer::window {

// Message box styles, with the values of the Windows message box flags.
inline constexpr int kStyleOk = 0;                // OK button, no icon
inline constexpr int kStyleOkInformation = 64;    // OK button, information icon

class OperatorSeam {
 public:
  virtual ~OperatorSeam() = default;
  // Shows a modal box with an OK button and returns once the operator has dismissed it.
  // Without a title of its own the box shows the application title.
  virtual void ShowMessage(const QString& prompt, int style, const std::optional<QString>& title) = 0;
  // Starts a wave file playing and returns at once; a new cue cuts off the one still playing.
  // Non-zero when the sound was accepted.
  virtual std::int32_t PlaySound(const QString& path) = 0;
  // Asks the operator where to save a file: a modal dialog starting at `suggestedPath` (a
  // folder and a file name) and offering the files of `filter` (e.g. "CSV (*.csv)"). The
  // chosen path, or empty when the operator cancelled.
  virtual QString AskSaveFileName(const QString& title, const QString& suggestedPath,
                                  const QString& filter) = 0;
  // Closes a box or a file dialog that is open, as if the operator had dismissed it (the
  // program is ending).
  virtual void DismissOpenBox() {}
};

// The seam in use: the desktop's until something else is put in place. Returns the previous.
OperatorSeam& UseOperatorSeam(OperatorSeam& seam);
OperatorSeam& CurrentOperatorSeam();

// The application title that boxes without a title of their own show.
inline const QString kApplicationTitle = QStringLiteral("Valomer");

}  // namespace valomer::window
