// Valomer: a one-window oscilloscope for slow signals on a serial-line converter module.
//
// The program has no start routine of its own: it creates the window, whose Load runs the
// start-up before the window is shown, and then lives in the event loop until the window is
// unloaded (the power switch's delayed exit, or the platform ending it).

#include <QApplication>

#include "main_form.h"
#include "platform_end.h"
#include "qt_texts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Valomer"));
  valomer::window::InstallQtSloveneTexts();  // the file dialog and the boxes as the window speaks
  valomer::window::MainForm form;
  // Before Load: a signal that comes while a start-up box is open must end the program too.
  // Declared after the form, so it is gone (and its exit hook with it) before the form is.
  const valomer::window::PlatformEnd platformEnd([&form] { form.UnloadForm(); },
                                                 [&form] { form.UnloadAtExit(); });
  form.Form_Load();
  if (form.IsUnloaded()) return 0;  // ended while the start-up was waiting for the operator
  form.ShowCentred();
  QApplication::exec();  // ends with the window; the loop quitting unloads it too
  return 0;
}
