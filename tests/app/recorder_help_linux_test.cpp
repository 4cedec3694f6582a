// The recorder's help as a Linux user reads it: a shell's one-line variable, the XDG settings
// folder, tty devices, and the POSIX signals with the statuses a shell shows; nothing of
// Windows (cmd's "set", %APPDATA%, COM names as values, Ctrl+Break).

#include <gtest/gtest.h>

#include <string>

#include "recorder_options.h"

namespace valomer::app {
namespace {

TEST(RecorderHelpOnLinux, SpeaksLinux) {
  const std::string help = UsageText();
  for (const char* part :
       {"  VALOMER_COM2=sim valomer-record --timebase 10 > r.csv\n", "$XDG_CONFIG_HOME/valomer/ports.conf",
        "'COM2 = /dev/ttyUSB0'", "/dev/ttyS0 and /dev/ttyS1", "\n  129  ended by a hang-up (SIGHUP)\n",
        "\n  130  ended by Ctrl+C (SIGINT)\n", "\n  143  ended by SIGTERM\n"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  for (const char* windows : {"%APPDATA%", "set VALOMER", "Ctrl+Break", "\\\\.\\COM", "Device Manager"}) {
    EXPECT_EQ(help.find(windows), std::string::npos) << windows;
  }
}

}  // namespace
}  // namespace valomer::app
