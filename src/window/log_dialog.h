#pragma once
// The log dialog ("Beleži …"): the interval between samples, a duration or "do ustavitve", and
// the CSV file, typed or found with "Prebrskaj …" (the save dialog, which asks before a file is
// replaced). Its button "Začni beležiti" starts the log at once.

#include <QDialog>
#include <QString>
#include <cstdint>

#include "operator_seam.h"

class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace valomer::window {

// The file name a new log is offered under: valomer-log-YYYYMMDD-HHMMSS.csv, the local time now.
QString ProposedLogFileName();

// The duration's units in the dialog, in its order: seconds, minutes, hours.
inline constexpr std::int64_t kLogDurationUnitsMs[] = {1000, 60'000, 3'600'000};

class LogDialog : public QDialog {
 public:
  LogDialog(const LogChoice& proposed, QWidget* parent);
  // The fields as they stand.
  LogChoice Choice() const;

  // Refuses an empty file name, and a file that exists unless the user agrees to replace it,
  // the dialog staying open.
  void accept() override;

 private:
  void Browse();
  bool MayReplace(const QString& path);
  void FollowDuration();

  QSpinBox* interval_;
  QRadioButton* untilStopped_;
  QRadioButton* forDuration_;
  QSpinBox* duration_;
  QComboBox* durationUnit_;
  QLineEdit* path_;
  // The path whose replacing the user has agreed to (in the file dialog or our question).
  QString confirmed_;
};

}  // namespace valomer::window
