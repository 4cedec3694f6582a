#pragma once
// The one seam through which the window speaks to the operator outside its own controls:
// modal message boxes, sound cues and the questions where to save a file and which one to open. The program uses the
// desktop's; tests put in their own, which answers every box and question at once and records
// what was asked.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "scoped_seam.h"
#include "trigger.h"

namespace valomer::window {

// Message box styles, with the values of the Windows message box flags.
inline constexpr int kStyleOk = 0;                // OK button, no icon
inline constexpr int kStyleOkInformation = 64;    // OK button, information icon

// The devices COM1 and COM2 stand for, as the user's settings file gives them; empty for the
// platform's own port.
struct PortChoice {
  QString com1;
  QString com2;
};

// A device found to pick: what the field shows ("USB Serial Port (COM5)") and what picking it
// puts in the settings ("COM5"); the same text where the system has no other name for it.
struct PortOffer {
  QString label;  // with the word that the adapter keeps the 0.2 ms timing, where it does
  QString device;
  bool operator==(const PortOffer&) const = default;
};

// What the port dialog shows: the present choice, the devices found to pick from, the file the
// choice is kept in, the port variables set in the environment, which count instead, and each
// port's state ("COM1: ni na voljo — vrata drži drug program").
struct PortQuestion {
  PortChoice current;
  QList<PortOffer> candidates;
  QString settingsPath;
  QStringList overridingVariables;
  QStringList portStates;
};

// What a log is taken with: the interval between samples (1 ms to 60 s), how long it runs
// (none: until it is stopped) and the CSV file it is written to.
struct LogChoice {
  int intervalMs = 1000;
  std::optional<std::int64_t> durationMs;
  QString path;
  bool operator==(const LogChoice&) const = default;
};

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
  // Asks which file to open: a modal dialog starting in `folder`, offering the files of
  // `filter`. The chosen path, or empty when the operator cancelled.
  virtual QString AskOpenFileName(const QString& title, const QString& folder, const QString& filter) = 0;
  // Asks which devices COM1 and COM2 stand for: a modal dialog with the present choice, each
  // port's field offering the candidates. The choice, or none when the operator cancelled.
  virtual std::optional<PortChoice> AskPorts(const PortQuestion& question) = 0;
  // Asks for the trigger that Start waits for: a modal dialog showing `current`. The choice, or
  // none when the operator cancelled.
  virtual std::optional<scope::Trigger> AskTrigger(const scope::Trigger& current) = 0;
  // Asks what to log and where: a modal dialog showing `proposed`. The choice, or none when
  // the operator cancelled.
  virtual std::optional<LogChoice> AskLog(const LogChoice& proposed) = 0;
  // Closes a box or a dialog that is open, as if the operator had dismissed it (the
  // program is ending).
  virtual void DismissOpenBox() {}
};

// Puts back the seam that was in use when it was made.
using ScopedOperatorSeam = base::ScopedSeam<OperatorSeam>;

// The seam in use: the desktop's until something else is put in place, for as long as the
// guard is held.
[[nodiscard]] ScopedOperatorSeam UseOperatorSeam(OperatorSeam& seam);
OperatorSeam& CurrentOperatorSeam();

// The application title that boxes without a title of their own show.
inline const QString kApplicationTitle = QStringLiteral("Valomer");

}  // namespace valomer::window
