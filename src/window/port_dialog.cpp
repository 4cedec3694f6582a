// The port dialog. Each port has an editable field that offers the devices found: a USB
// adapter's stable /dev/serial/by-id name stays with the adapter whichever socket it is in,
// where /dev/ttyUSB0 may become /dev/ttyUSB1 after the next plug-in.

#include "port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace valomer::window {
namespace {

QComboBox* PortField(const QString& name, const QStringList& candidates, const QString& current, QWidget* parent) {
  auto* field = new QComboBox(parent);
  field->setObjectName(name);
  field->setEditable(true);
  field->setInsertPolicy(QComboBox::NoInsert);
  field->addItems(candidates);
  field->setEditText(current);
  field->setMinimumContentsLength(36);
  field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return field;
}

QLabel* Note(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

}  // namespace

PortDialog::PortDialog(const PortQuestion& question, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Vrata COM1 in COM2"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Note(QStringLiteral("Napravi, na katerih sta COM1 in COM2, na primer USB-serijski vmesnik. "
                                        "Prazno polje pomeni privzeta vrata, »sim« simulirani modul."),
                         this));
  auto* form = new QFormLayout;
  com1_ = PortField(QStringLiteral("com1"), question.candidates, question.current.com1, this);
  com2_ = PortField(QStringLiteral("com2"), question.candidates, question.current.com2, this);
  form->addRow(QStringLiteral("COM1:"), com1_);
  form->addRow(QStringLiteral("COM2:"), com2_);
  layout->addLayout(form);
  for (const QString& variable : question.overridingVariables) {
    auto* overriding = Note(QStringLiteral("Spremenljivka okolja %1 je nastavljena in velja namesto te nastavitve.")
                                .arg(variable),
                            this);
    overriding->setObjectName(QStringLiteral("overriding"));
    layout->addWidget(overriding);
  }
  layout->addWidget(Note(QStringLiteral("Za dostop do vrat mora biti uporabnik v skupini dialout. "
                                        "Nastavitev se shrani v %1.")
                             .arg(question.settingsPath),
                         this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Shrani"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Prekliči"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

PortChoice PortDialog::Choice() const {
  return {com1_->currentText().trimmed(), com2_->currentText().trimmed()};
}

}  // namespace valomer::window
