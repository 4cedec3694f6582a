// The recorder's help on Windows: cmd's way of setting a variable, the roaming application data
// folder, COM names, and the console's control events, with the statuses the recorder gives
// them (Ctrl+C as SIGINT, the others as SIGTERM; see base/stop_signals_windows.cpp).

#include "recorder_options.h"

namespace valomer::app {

std::string PortsAndStopsHelp() {
  return "Ports: VALOMER_COM1 and VALOMER_COM2 name the port behind COM1 and COM2 (a COM port\n"
         "as Device Manager lists it), or 'sim' for the simulated module, e.g.\n"
         "  set VALOMER_COM2=sim\n"
         "  valomer-record --timebase 10 > r.csv\n"
         "Where they are not set, the settings file counts, as the window's port dialog writes\n"
         "it: %APPDATA%\\valomer\\ports.conf, e.g. 'COM2 = COM5'. Without either, COM1 and COM2\n"
         "are the ports of those names.\n"
         "\n"
         "Ctrl+C, Ctrl+Break or closing the console window ends the recorder within a sample:\n"
         "the lines go to rest, the record in progress is dropped, and the records already\n"
         "complete stay written. A log ends with its file complete: every sample taken, then its\n"
         "last line.\n";
}

std::string StopStatusesHelp() {
  return "  130  ended by Ctrl+C\n"
         "  143  ended by Ctrl+Break, by closing the console, logging off or shutting down\n";
}

}  // namespace valomer::app
