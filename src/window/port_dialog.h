#pragma once
// The port dialog: which devices COM1 and COM2 stand for, chosen from the devices found or
// typed, with a word on where the choice is kept and what else counts.

#include <QDialog>

#include "operator_seam.h"

class QComboBox;

namespace valomer::window {

class PortDialog : public QDialog {
 public:
  PortDialog(const PortQuestion& question, QWidget* parent);
  // The two fields as they stand, each without spaces around it; a device picked from the list
  // as its device name, not as the label shown.
  PortChoice Choice() const;

 private:
  QComboBox* com1_;
  QComboBox* com2_;
};

// The platform's word on what a user needs to reach a port (port_dialog_linux.cpp,
// port_dialog_windows.cpp).
QString PortAccessNote();

}  // namespace valomer::window
