#pragma once
// The system's ports as Module1 uses them by default. "COM1" and "COM2" go to the simulated
// converter module when VALOMER_COM1 / VALOMER_COM2 begins with "sim", to the device that the
// variable names otherwise. Without a variable, the user's settings file says the same for a
// program started from the desktop's menu, where no variable can be given; without either, the
// platform's own port of that name.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "port_services.h"
#include "simulated_port.h"

namespace valomer::link {

// The process-wide instance that Module1 starts with.
PortServices& SystemPorts();
// The simulated ports inside SystemPorts(), for tools and benchmarks that look at the module.
SimulatedPorts& SystemSimulatedPorts();

// Platform part, one file per platform (system_ports_linux.cpp, system_ports_windows.cpp):
// the real port services, and the device that a COM name stands for when no variable names one.
// The platform services' Open takes a device path (what DefaultDevicePath or a variable gives).
std::unique_ptr<PortServices> MakePlatformPorts();
// Empty when the platform has no port of that name.
std::string DefaultDevicePath(const std::string& comName);

// Reads an environment variable; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& variable)>;
// The process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& variable);

// ---- The settings file --------------------------------------------------------------------
// A user points COM1 and COM2 at their devices once, in a small text file:
//
//     # Valomer's ports
//     COM1 = /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
//     COM2 = /dev/ttyUSB0
//
// A value means what the variable's value means (a device path, "sim...", empty for no port).
// Blank lines and lines beginning with '#' are comments; spaces around the name and the value
// do not count, nor a CR before the line's end or a UTF-8 byte order mark before the first
// line (both as Windows' Notepad saves); names are COM1 and COM2 in any case; the last line
// for a name counts.

// The file's path (platform part): on Linux $XDG_CONFIG_HOME/valomer/ports.conf, by default
// ~/.config/valomer/ports.conf; on Windows %APPDATA%\valomer\ports.conf. Empty when the
// environment names no such folder.
std::string PortSettingsPath(const Environment& environment);
// What stands at the file's place. A file that is there but cannot be taken whole (no right to
// read it, a folder, a device or a pipe, a link that leads nowhere or in a circle, more than a
// settings file would ever hold) is refused with the reason: the ports then open nothing, since
// the user's choice is unknown (it may be "no port"), and the platform's default would toggle
// the lines of a port the user turned off. Only where nothing is at all do the defaults count.
struct PortSettingsFile {
  enum class State { Missing, Read, Refused };
  State state = State::Missing;
  std::string text;    // Read: the whole file
  std::string reason;  // Refused: why, e.g. "is a folder", "Permission denied"
};
PortSettingsFile LoadPortSettings(const std::string& path);
// The comment that a new settings file begins with (platform part): where the user reads
// more, and that the variables count first. Ends in a newline.
std::string_view NewSettingsComment();
// The file's text; nullopt when LoadPortSettings finds none or refuses it (a device or a pipe
// is never read).
std::optional<std::string> ReadPortSettings(const std::string& path);
// The value that `text` gives the port `comName`; nullopt when no line names it.
std::optional<std::string> PortSetting(std::string_view text, std::string_view comName);
// `text` with the lines of every port in `settings` replaced by one line "COM1 = value", where
// the first of them stood or else at the end, or taken out where the value is nullopt; every
// other line is kept as it was. An empty `text` gets a comment line first; a byte order mark
// stays first. nullopt when a value holds a control character, which would not stay on its line.
using PortValues = std::map<std::string, std::optional<std::string>>;
std::optional<std::string> WithPortSettings(std::string_view text, const PortValues& settings);
// A device a user may pick for a port: the value that names it, and how the system shows it.
struct PortCandidate {
  std::string device;  // "COM5", "/dev/ttyUSB0": what a settings line or a variable holds
  std::string label;   // "USB Serial Port (COM5)" as Device Manager shows it; else the device
  // An FTDI adapter whose own clock times each record (the ftdi: port kind): the 0.2 ms
  // schedule is kept whatever the USB latency, which a user choosing between adapters wants told.
  bool clockedByAdapter = false;
  bool operator==(const PortCandidate&) const = default;
};
// The devices a user may pick for a port (platform part), by name only: no device is opened.
// On Linux /dev/serial/by-id/... (the names that stay with a USB adapter), /dev/ttyUSB*,
// /dev/ttyACM*, and each /dev/ttyS* behind which the kernel found a UART, looked for under
// `root` ("/" for the machine itself) and given as /dev/... paths, each its own label. On
// Windows the COM ports of the Ports device class with their friendly names, and those of the
// registry's SERIALCOMM map (which every serial driver fills in) that the class did not give,
// in the order of their numbers; `root` is not used.
std::vector<PortCandidate> PortCandidates(const std::string& root = "/");

// Sends each Open to the simulated module or to the platform by the port's variable, and every
// later call to the backend that opened its handle. A handle that neither backend gave out,
// or one already closed, reaches no backend: no effect, and the status word is left alone.
class PortRouter : public PortServices {
 public:
  using Environment = link::Environment;

  // The settings file is the one PortSettingsPath finds through `environment`.
  PortRouter(std::unique_ptr<PortServices> platform, Environment environment);

  // "COM1" / "COM2": VALOMER_COM1 / VALOMER_COM2 beginning with "sim" opens the simulated
  // module with that signal text; any other value is a device path for the platform (an empty
  // one opens nothing); no variable means the settings file's line for the port, read afresh
  // at each open, and without one DefaultDevicePath; a file that is there but refused (see
  // LoadPortSettings) opens nothing. Other names: DefaultDevicePath.
  // A failed open writes one line to stderr: the router's own when it opens nothing, else the
  // backend's.
  Handle Open(const std::string& name) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;
  RecordStreaming* Streaming(Handle handle) override;

  SimulatedPorts& Simulated() { return simulated_; }

 private:
  Handle OpenOn(PortServices& backend, Handle handle);
  PortServices* BackendOf(Handle handle);

  std::unique_ptr<PortServices> platform_;
  Environment environment_;
  SimulatedPorts simulated_;
  std::map<Handle, PortServices*> owners_;
};

}  // namespace valomer::link
