// What the programs tell a Windows user in their own terms: the recorder's help (cmd's "set",
// %APPDATA%, COM names, the console's Ctrl+Break) and the comment a new settings file begins
// with. Nothing of Linux's (a shell's one-line variable, $XDG_CONFIG_HOME, /dev, POSIX signals,
// a manual page) reaches them.

#include <gtest/gtest.h>

#include <string>

#include "recorder_options.h"
#include "system_ports.h"

namespace {

TEST(PlatformTextsOnWindows, TheRecordersHelpSpeaksWindows) {
  const std::string help = valomer::app::UsageText();
  for (const char* part : {"set VALOMER_COM2=sim\n", "%APPDATA%\\valomer\\ports.conf", "'COM2 = COM5'", "Ctrl+Break",
                           "\n  130  ended by Ctrl+C\n", "\n  143  ended by Ctrl+Break"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  for (const char* linux :
       {"$XDG_CONFIG_HOME", "/dev/", "SIGHUP", "SIGTERM", "SIGINT", "\n  129 ", "VALOMER_COM2=sim valomer-record"}) {
    EXPECT_EQ(help.find(linux), std::string::npos) << linux;
  }
}

TEST(PlatformTextsOnWindows, ANewSettingsFileSaysWhatAPortIsCalledHere) {
  const std::string comment(valomer::link::NewSettingsComment());
  EXPECT_NE(comment.find("Device Manager"), std::string::npos) << comment;
  EXPECT_NE(comment.find("COM2 = COM5"), std::string::npos) << comment;
  EXPECT_EQ(comment.find("valomer(1)"), std::string::npos) << comment;
  EXPECT_EQ(comment.find("/dev/"), std::string::npos) << comment;
}

}  // namespace
