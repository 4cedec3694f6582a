#pragma once
// The one line on stderr that says why a port did not open, and the kind of reason behind it,
// which the window words for a user who never sees stderr (port_state.h keeps it per port). A
// port value comes from the environment and a device path may hold any byte, so both parts of
// the line are made printable first: a reason never spans two lines, and nothing in it reaches
// the terminal as a control sequence.

#include <string>
#include <string_view>

namespace valomer::link {

// Why a port did not open, in the kinds a user can act on; each backend sorts its system's
// errors into them.
enum class OpenFailure {
  Unknown,          // an error the kinds below do not cover (the line on stderr has it)
  NoSuchPort,       // nothing of that name, or the platform has no port of it
  HeldElsewhere,    // another program has the port open
  AccessDenied,     // the user may not open it
  NotASerialPort,   // it opens, but has no modem lines (a file, a terminal without a UART)
  NoPortChosen,     // the port's variable or settings line is empty: no port, by choice
  SettingsRefused,  // the settings file is there but cannot be read
  BadSetting,       // the port's value cannot be used as it stands (a simulated signal's text)
};

// `text` with every character that is not printable written as an escape, so that the result
// is one line of plain text: "\n", "\r", "\t", "\\" for the backslash itself, "\xHH" for any
// other control byte, DEL and every byte that is not part of valid UTF-8, and "\uHHHH" for the
// C1 controls, the line and paragraph separators and the marks that reorder text on screen.
// Printable UTF-8 (the Slovene letters, say) is kept as it is.
std::string Printable(std::string_view text);
// `path` as Printable gives it, except on Windows, where the backslash separates the folders and
// a name holds no control character: there each backslash stays single, so that a path reads as
// it was typed (C:\nope\x.csv, \\.\COM2).
std::string PrintablePath(std::string_view path);

// Reports "<what>: <why>" through the program's diagnostics sink (diagnostics.h), both parts
// made printable (`what`, a port's name or a device's path, by PrintablePath), and keeps `kind`
// as the last failure's (also where the line itself is left out as a repeat).
void ReportOpenFailure(std::string_view what, std::string_view why, OpenFailure kind);
// The kind of the last failure reported since the last call, Unknown when none was; the call
// forgets it. Module1 asks before and after each open.
OpenFailure TakeLastOpenFailure();

// While one lives, a report that repeats the last one written, word for word, is left out. The
// window's start-up opens COM1 twice in a row when COM2 is refused (its fall-back, then the COM1
// check box's own open): a missing COM1 is said to be missing once.
class RepeatedReportsLeftOut {
 public:
  RepeatedReportsLeftOut();
  ~RepeatedReportsLeftOut();
  RepeatedReportsLeftOut(const RepeatedReportsLeftOut&) = delete;
  RepeatedReportsLeftOut& operator=(const RepeatedReportsLeftOut&) = delete;

 private:
  bool outer_;
};

}  // namespace valomer::link
