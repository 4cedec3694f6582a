// The trigger dialog. The level and the time-out stay as they were while the trigger is off, so
// that switching it on again finds them; they are greyed out meanwhile.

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

namespace valomer::window {

using scope::Trigger;
using scope::TriggerEdge;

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
  level_->setRange(Trigger::kMinLevel, Trigger::kMaxLevel);
  level_->setValue(current.level);
  timeout_ = new QDoubleSpinBox(this);
  timeout_->setObjectName(QStringLiteral("timeout"));
  timeout_->setDecimals(1);
  timeout_->setRange(kMinTimeoutS, kMaxTimeoutS);
  timeout_->setSingleStep(1.0);
  timeout_->setSuffix(QStringLiteral(" s"));
  timeout_->setValue(std::clamp(current.timeoutS, kMinTimeoutS, kMaxTimeoutS));
  form->addRow(QStringLiteral("Proženje:"), edge_);
  form->addRow(QStringLiteral("Raven (1–254):"), level_);
  form->addRow(QStringLiteral("Najdaljše čakanje:"), timeout_);
  layout->addLayout(form);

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

Trigger TriggerDialog::Choice() const {
  return {static_cast<TriggerEdge>(edge_->currentIndex()), level_->value(), timeout_->value()};
}

}  // namespace valomer::window
