// The log dialog. A duration is a whole number of seconds, minutes or hours: a log is set for
// a stretch of the clock, and the samples it takes are as many as fall inside it.

#include "log_dialog.h"

#include <QMessageBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <iterator>

#include "data_log.h"
#include "shown_numbers.h"

namespace valomer::window {

// Builds the name from the local time at the call, to the second, so two calls within the same
// second give the same name.
QString ProposedLogFileName() {
  return QStringLiteral("valomer-log-%1.csv")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

// Fills the widgets from `proposed`. The widgets then hold the choice until Choice() reads them
// back.
LogDialog::LogDialog(const LogChoice& proposed, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Beleženje"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Vsak vzorec se zapiše v datoteko, ko je zajet, in sled se pomika kot "
                                         "pri pisalniku: najnovejši vzorec je na desni. Beleženje ustavi gumb "
                                         "»Ustavi«, tipka Esc ali stikalo."),
                          this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* form = new QFormLayout;
  interval_ = new QSpinBox(this);
  interval_->setObjectName(QStringLiteral("interval"));
  interval_->setLocale(ShownNumberLocale());
  // QSpinBox clamps the proposed interval into this range when it is set just below.
  interval_->setRange(scope::kMinLogIntervalMs, scope::kMaxLogIntervalMs);
  interval_->setSuffix(QStringLiteral(" ms"));
  interval_->setValue(proposed.intervalMs);
  form->addRow(QStringLiteral("Razmik med vzorci (1 ms–60 s):"), interval_);

  untilStopped_ = new QRadioButton(QStringLiteral("do ustavitve"), this);
  untilStopped_->setObjectName(QStringLiteral("untilStopped"));
  forDuration_ = new QRadioButton(QStringLiteral("trajanje:"), this);
  forDuration_->setObjectName(QStringLiteral("forDuration"));
  duration_ = new QSpinBox(this);
  duration_->setObjectName(QStringLiteral("duration"));
  duration_->setLocale(ShownNumberLocale());
  duration_->setRange(1, 100'000);
  durationUnit_ = new QComboBox(this);
  durationUnit_->setObjectName(QStringLiteral("durationUnit"));
  durationUnit_->addItems({QStringLiteral("s"), QStringLiteral("min"), QStringLiteral("h")});
  // The largest unit the duration is a whole number of.
  int unit = 0;
  std::int64_t amount = 10;
  durationUnit_->setCurrentIndex(1);
  if (proposed.durationMs) {
    // Goes from hours down to seconds and stops at the first unit that divides the duration. For
    // example, 5,400,000 ms leaves 1,800,000 over an hour but divides by 60,000, so it is shown as
    // 90 min.
    for (int k = static_cast<int>(std::size(kLogDurationUnitsMs)) - 1; k >= 0; --k) {
      if (*proposed.durationMs % kLogDurationUnitsMs[k] == 0) {
        unit = k;
        break;
      }
    }
    amount = *proposed.durationMs / kLogDurationUnitsMs[unit];
    durationUnit_->setCurrentIndex(unit);
  }
  // setValue clamps the amount into the 1–100,000 range set above.
  duration_->setValue(static_cast<int>(amount));
  (proposed.durationMs ? forDuration_ : untilStopped_)->setChecked(true);
  auto* durationRow = new QHBoxLayout;
  durationRow->addWidget(untilStopped_);
  durationRow->addWidget(forDuration_);
  durationRow->addWidget(duration_);
  durationRow->addWidget(durationUnit_);
  form->addRow(QStringLiteral("Koliko časa:"), durationRow);

  // The field shows native separators. Browse, accept and Choice turn them back into '/' before
  // the path is used.
  path_ = new QLineEdit(QDir::toNativeSeparators(proposed.path), this);
  path_->setObjectName(QStringLiteral("path"));
  path_->setMinimumWidth(320);
  auto* browse = new QPushButton(QStringLiteral("Prebrskaj …"), this);
  browse->setObjectName(QStringLiteral("browse"));
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(path_);
  fileRow->addWidget(browse);
  form->addRow(QStringLiteral("Datoteka (CSV):"), fileRow);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Začni beležiti"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Prekliči"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // FollowDuration runs once here because `toggled` only fires on a change. Without that call, the
  // duration fields would start enabled for "do ustavitve".
  connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
  connect(forDuration_, &QRadioButton::toggled, this, [this] { FollowDuration(); });
  FollowDuration();
}

// The amount and unit can be edited only while "trajanje:" is checked. Choice also ignores them
// otherwise.
void LogDialog::FollowDuration() {
  duration_->setEnabled(forDuration_->isChecked());
  durationUnit_->setEnabled(forDuration_->isChecked());
}

void LogDialog::Browse() {
  const QString chosen =
      CurrentOperatorSeam().AskSaveFileName(QStringLiteral("Beleži v datoteko"), QDir::fromNativeSeparators(path_->text()),
                                            QStringLiteral("CSV (*.csv)"));
  // An empty answer means the save dialog was cancelled, so the typed path stays as it was.
  if (chosen.isEmpty()) return;
  path_->setText(QDir::toNativeSeparators(chosen));
  // The file dialog has asked already whether to replace it.
  confirmed_ = path_->text();
}

bool LogDialog::MayReplace(const QString& path) {
  // No question is asked for a file that does not exist, or for text unchanged since the user
  // agreed. Any edit to the field after that agreement brings the question back.
  if (!QFileInfo::exists(path) || path_->text() == confirmed_) return true;
  QMessageBox box(QMessageBox::Warning, windowTitle(),
                  QStringLiteral("Datoteka %1 že obstaja. Beleženje bi jo izpraznilo. Jo želite zamenjati?")
                      .arg(QDir::toNativeSeparators(path)),
                  QMessageBox::NoButton, this);
  box.setObjectName(QStringLiteral("replaceQuestion"));
  QPushButton* replace = box.addButton(QStringLiteral("Zamenjaj"), QMessageBox::AcceptRole);
  // "Prekliči" is the default, so Enter alone does not empty an existing file.
  box.setDefaultButton(box.addButton(QStringLiteral("Prekliči"), QMessageBox::RejectRole));
  box.exec();
  // Closing the box with Esc or its frame leaves clickedButton() other than `replace`, so it
  // counts as a refusal.
  if (box.clickedButton() != replace) return false;
  confirmed_ = path_->text();
  return true;
}

void LogDialog::accept() {
  // Commits text still being typed in the spin boxes, so that Choice reads what the user sees.
  interval_->interpretText();
  duration_->interpretText();
  // A blank or whitespace-only name keeps the dialog open, with the cursor in the file field.
  if (path_->text().trimmed().isEmpty()) {
    path_->setFocus();
    return;
  }
  // A log empties its file as it starts: a typed name of a file that holds something, perhaps
  // yesterday's log, is not replaced unasked.
  if (!MayReplace(QDir::fromNativeSeparators(path_->text().trimmed()))) {
    path_->setFocus();
    return;
  }
  QDialog::accept();
}

LogChoice LogDialog::Choice() const {
  LogChoice choice;
  choice.intervalMs = interval_->value();
  if (forDuration_->isChecked()) {
    // The int amount is multiplied by an int64 unit, so even 100,000 h (360,000,000,000 ms) does
    // not overflow. For example, 90 min gives 90 × 60,000 = 5,400,000 ms.
    choice.durationMs = duration_->value() * kLogDurationUnitsMs[durationUnit_->currentIndex()];
  }
  // Trimmed and given '/' separators, as in accept's check, so the file checked is the file logged
  // to.
  choice.path = QDir::fromNativeSeparators(path_->text().trimmed());
  return choice;
}

}  // namespace valomer::window
