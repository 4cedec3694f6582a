// The trigger dialog. The level and the time-out stay as they were while the trigger is off, so
// that switching it on again finds them; they are greyed out meanwhile.
//
// The wait reads as the window's other numbers do, with a decimal comma ("10,0 s"), and the
// range it may take stands beside it. A wait typed outside that range (0,0 s, or nothing at
// all) would otherwise be put back to the wait before as the field loses the focus: "V redu"
// would then close on a wait the person never saw. It is brought to the nearest wait allowed
// instead, shown, and told; the dialog stays open until it is confirmed.

#include "trigger_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "shown_numbers.h"

namespace valomer::window {

using scope::Trigger;
using scope::TriggerEdge;

namespace {

// The wait in seconds, in Slovene form whatever the desktop's language. A full stop typed is
// taken for the decimal comma, as a person used to either means it (Slovene's own number
// format would read it as a thousands separator).
class TimeoutBox : public QDoubleSpinBox {
 public:
  TimeoutBox(std::function<void()> corrected, QWidget* parent)
      : QDoubleSpinBox(parent), corrected_(std::move(corrected)) {
    setLocale(ShownNumberLocale());
  }

  QValidator::State validate(QString& input, int& pos) const override {
    input.replace(u'.', u',');
    return QDoubleSpinBox::validate(input, pos);
  }

  // Called on a text that is no wait allowed, when the field is read (focus lost, Enter, "V
  // redu"): the nearest wait allowed, or for a text that is no number the wait it held.
  void fixup(QString& input) const override {
    QString number = input;
    if (number.endsWith(suffix())) number.chop(suffix().size());
    bool isNumber = false;
    const double typed = locale().toDouble(number.trimmed().replace(u'.', u','), &isNumber);
    input = textFromValue(isNumber ? std::clamp(typed, minimum(), maximum()) : value()) + suffix();
    corrected_();
  }

 private:
  std::function<void()> corrected_;
};

}  // namespace

TriggerDialog::TriggerDialog(const Trigger& current, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Proženje"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Start počaka, da signal prečka raven na izbranem robu, in zajame meritev "
                                         "tako, da je rob na desetini zapisa. Kar je pred robom, je zajeto med "
                                         "čakanjem."),
                          this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  layout->addWidget(note);

  auto* form = new QFormLayout;
  edge_ = new QComboBox(this);
  edge_->setObjectName(QStringLiteral("edge"));
  // In the order of TriggerEdge.
  edge_->addItems({QStringLiteral("izključeno"), QStringLiteral("naraščajoči rob"), QStringLiteral("padajoči rob")});
  edge_->setCurrentIndex(static_cast<int>(current.edge));
  level_ = new QSpinBox(this);
  level_->setObjectName(QStringLiteral("level"));
  level_->setLocale(ShownNumberLocale());
  level_->setRange(Trigger::kMinLevel, Trigger::kMaxLevel);
  level_->setValue(current.level);
  timeout_ = new TimeoutBox([this] { NoteCorrection(); }, this);
  timeout_->setObjectName(QStringLiteral("timeout"));
  timeout_->setDecimals(1);
  timeout_->setRange(kMinTimeoutS, kMaxTimeoutS);
  timeout_->setSingleStep(1.0);
  timeout_->setSuffix(QStringLiteral(" s"));
  timeout_->setValue(std::clamp(current.timeoutS, kMinTimeoutS, kMaxTimeoutS));
  form->addRow(QStringLiteral("Proženje:"), edge_);
  form->addRow(QStringLiteral("Raven (1–254):"), level_);
  form->addRow(QStringLiteral("Najdaljše čakanje (%1–%2 s):").arg(Decimal(kMinTimeoutS, 1), Decimal(kMaxTimeoutS, 0)),
               timeout_);
  layout->addLayout(form);
  correction_ = new QLabel(QStringLiteral("Čakanje je lahko od %1 do %2 s: v polju je zdaj najbližje dovoljeno. "
                                          "Potrdite ga z »V redu«.")
                               .arg(Decimal(kMinTimeoutS, 1), Decimal(kMaxTimeoutS, 0)),
                           this);
  correction_->setObjectName(QStringLiteral("correction"));
  correction_->setTextFormat(Qt::PlainText);
  correction_->setWordWrap(true);
  correction_->hide();
  layout->addWidget(correction_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("V redu"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Prekliči"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(edge_, &QComboBox::currentIndexChanged, this, [this] { FollowEdge(); });
  FollowEdge();
}

void TriggerDialog::FollowEdge() {
  const bool on = edge_->currentIndex() != static_cast<int>(TriggerEdge::Off);
  level_->setEnabled(on);
  timeout_->setEnabled(on);
}

void TriggerDialog::NoteCorrection() {
  correctionUnseen_ = true;
  correction_->show();
}

void TriggerDialog::accept() {
  // "V redu" pressed without the field having lost the focus reads it here.
  timeout_->interpretText();
  // With the trigger off the wait is only kept for later: nothing to confirm now.
  const bool confirm = correctionUnseen_ && timeout_->isEnabled();
  correctionUnseen_ = false;
  if (confirm) {
    timeout_->setFocus();
    timeout_->selectAll();
    return;
  }
  QDialog::accept();
}

Trigger TriggerDialog::Choice() const {
  return {static_cast<TriggerEdge>(edge_->currentIndex()), level_->value(), timeout_->value()};
}

}  // namespace valomer::window
