// Port selection: the check boxes "COM1" and "COM2" move the converter link to their port.
//
// The boxes keep no port state of their own; the open port is Module1's. A Click runs whenever
// a box's value changes, by hand or from code, and only a box that became checked acts; so
// unchecking the other box from here raises its Click, which stops at once. Each box's tooltip
// gives its port's state, and why its last open failed.

#include <QCheckBox>

#include "failure_report.h"
#include "main_form.h"
#include "module1.h"
#include "operator_seam.h"
#include "port_state_text.h"

namespace valomer::window {

void MainForm::Check1_Click() {
  SelectPort(*Check1, "COM1", QStringLiteral("COM1 not available"), *Check2);
}

void MainForm::Check2_Click() {
  SelectPort(*Check2, "COM2", QStringLiteral("COM2 not available"), *Check1);
}

void MainForm::SelectPort(QCheckBox& box, const char* port, const QString& failure, QCheckBox& other) {
  if (!box.isChecked()) return;
  StopRepeat();  // the run gives the port back before it changes
  StopLog();
  ClosePortInUse();
  // A port whose open failed just before for the same reason is not said to fail twice on
  // stderr (the start-up's fall-back to COM1 runs COM1's box right after its own open); the
  // box below still says it.
  const link::RepeatedReportsLeftOut once;
  if (OpenPortNamed(port) == 0) {
    Say(failure, kStyleOk);
    box.setChecked(false);  // after the box is dismissed: the operator sees which port failed
  }
  // Also after a failed open: the lines then act on no port, which is harmless.
  Module1::SetRts(0);
  Module1::SetDtr(0);
  other.setChecked(false);
}

std::int16_t MainForm::OpenPortNamed(const char* port) {
  const std::int16_t result = Module1::OpenPort(port);
  // A failed open leaves no port in use: every caller has closed the previous one first.
  portInUse_ = result != 0 ? port : "";
  ShowPortStates();
  return result;
}

void MainForm::ClosePortInUse() {
  Module1::ClosePort();
  portInUse_.clear();
  ShowPortStates();
}

// The box "COM1 not available" is the system's own and says no more; the reason is one pointer
// move away, on the box itself.
void MainForm::ShowPortStates() {
  Check1->setToolTip(PortStateLine("COM1"));
  Check2->setToolTip(PortStateLine("COM2"));
}

}  // namespace valomer::window
