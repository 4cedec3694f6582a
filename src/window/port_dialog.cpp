// The port dialog. Each port has an editable field that offers the devices found: a USB
// adapter's stable /dev/serial/by-id name stays with the adapter whichever socket it is in,
// where /dev/ttyUSB0 may become /dev/ttyUSB1 after the next plug-in; on Windows the ports by
// the names Device Manager gives them ("USB Serial Port (COM5)"), kept as their COM names.
// Below the fields each port's state: why its last open failed is said here, where a user
// looks after the box "COM1 not available".

#include "port_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace valomer::window {
namespace {

QComboBox* PortField(const QString& name, const QList<PortOffer>& candidates, const QString& current, QWidget* parent) {
  auto* field = new QComboBox(parent);
  field->setObjectName(name);
  field->setEditable(true);
  field->setInsertPolicy(QComboBox::NoInsert);
  for (const PortOffer& offer : candidates) field->addItem(offer.label, offer.device);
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

// What a field names: the device behind a label picked from the list, else the text typed.
QString FieldValue(const QComboBox& field) {
  const QString text = field.currentText().trimmed();
  const int offered = field.findText(text, Qt::MatchExactly);
  return offered >= 0 ? field.itemData(offered).toString() : text;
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
  if (!question.portStates.isEmpty()) {
    auto* states = Note(question.portStates.join(u'\n'), this);
    states->setObjectName(QStringLiteral("states"));
    layout->addWidget(states);
  }
  layout->addWidget(
      Note(PortAccessNote() + QStringLiteral(" Nastavitev se shrani v %1.").arg(question.settingsPath), this));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Shrani"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Prekliči"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

PortChoice PortDialog::Choice() const {
  return {FieldValue(*com1_), FieldValue(*com2_)};
}

}  // namespace valomer::window
