// The recorder's help on Linux: a shell's variables, the XDG settings folder, the tty devices
// and the POSIX signals with the statuses a shell shows for them (128 + the signal's number).

#include "recorder_options.h"

namespace valomer::app {

std::string PortsAndStopsHelp() {
  return "Ports: VALOMER_COM1 and VALOMER_COM2 name the device behind COM1 and COM2, or 'sim'\n"
         "for the simulated module, e.g.\n"
         "  VALOMER_COM2=sim valomer-record --timebase 10 > r.csv\n"
         "Where they are not set, the settings file counts, as the window's port dialog writes\n"
         "it: $XDG_CONFIG_HOME/valomer/ports.conf (~/.config/valomer/ports.conf), e.g.\n"
         "'COM2 = /dev/ttyUSB0'. Without either, COM1 and COM2 are /dev/ttyS0 and /dev/ttyS1.\n"
         "\n"
         "Ctrl+C (SIGINT), SIGTERM or a hang-up (SIGHUP) ends the recorder within a sample: the\n"
         "lines go to rest, the record in progress is dropped, and the records already complete\n"
         "stay written. A log ends with its file complete: every sample taken, then its last line.\n";
}

std::string StopStatusesHelp() {
  return "  129  ended by a hang-up (SIGHUP)\n"
         "  130  ended by Ctrl+C (SIGINT)\n"
         "  143  ended by SIGTERM\n";
}

}  // namespace valomer::app
