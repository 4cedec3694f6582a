// Valomer: a one-window oscilloscope for slow signals on a serial-line converter module.
//
// The program has no start routine of its own: it creates the window, whose Load runs the
// start-up before the window is shown, and then lives in the event loop until the window is
// unloaded (the power switch's delayed exit, or the platform ending it).
//
// --help and --version are answered before the application object exists, so that they work
// where no display is (an SSH session, a package check): the toolkit ends a program it cannot
// connect to a display.

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string_view>

#include "diagnostics.h"
#include "main_form.h"
#include "platform_end.h"
#include "qt_texts.h"
#include "running_mark.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: valomer [--help | --version]\n"
    "Opens Valomer's window: a one-channel oscilloscope for slow signals on an 8-bit converter\n"
    "module driven through the control lines of serial port COM1 or COM2.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "Ports: VALOMER_COM1 and VALOMER_COM2 name the device behind COM1 and COM2, or 'sim' for\n"
    "the simulated module. Where they are not set, the settings file counts:\n"
    "$XDG_CONFIG_HOME/valomer/ports.conf (by default ~/.config/valomer/ports.conf), with lines\n"
    "such as 'COM2 = /dev/ttyUSB0', written also from the plot area's context menu, \"Vrata COM1\n"
    "in COM2\". Without either, COM1 and COM2 are /dev/ttyS0 and /dev/ttyS1. See valomer(1).\n";

// The text to print for an information option, or none when the window is to open. Any other
// argument is left to the toolkit, which takes its own (-platform, -style, ...).
std::optional<std::string_view> InformationAsked(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") return kHelp;
    if (argument == "--version") return "Valomer " VALOMER_VERSION "\n";
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<std::string_view> text = InformationAsked(argc, argv)) {
    std::fwrite(text->data(), 1, text->size(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
  }
  // Every line on stderr starts "valomer: ", the port's and the realtime class's too, and the
  // toolkit's own warnings (with their category where they have one).
  valomer::base::SetDiagnosticsSink({"valomer", stderr});
  // Windows: the installer waits for the window to close rather than replace half its files.
  valomer::base::MarkProgramRunning();
  qSetMessagePattern(QStringLiteral("valomer: %{if-category}%{category}: %{endif}%{message}"));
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
