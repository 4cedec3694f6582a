// The recorder's command line: a table of lines it takes, with what they mean, and of lines it
// refuses, with what the refusal says.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recorder_options.h"

namespace valomer::app {
namespace {

using Action = ParsedCommandLine::Action;

// Takes the arguments as a vector by value so that each row, or a call in place, can hand a brace
// list of string literals straight to the parser; the views point at literals that outlive the
// call.
ParsedCommandLine Parse(std::vector<std::string_view> arguments) {
  return ParseRecorderOptions(arguments);
}

// One accepted command line and the options it should give. For Help and Version rows only the
// action is checked, and the other fields are left at the defaults.
struct GoodLine {
  std::vector<std::string_view> arguments;
  Action action;
  std::string port;
  int msPerDivision;
  std::string output;
  RecordFormat format;
  int count;
};

// The first row fixes the defaults: port empty, 200 ms/div, output empty, csv and one record.
// "--port=com2" shows the port name folded to upper case. "--output --weird name" shows a value
// taken as it stands even when it begins with dashes. "-h --bogus" gives Help because the help
// comes before the unknown option. "--count 0" after "--version" still gives Version, so nothing
// after the version switch is checked.
TEST(RecorderOptions, TakesGoodLines) {
  const std::vector<GoodLine> lines = {
      {{}, Action::Record, "", 200, "", RecordFormat::Csv, 1},
      {{"--port", "COM1"}, Action::Record, "COM1", 200, "", RecordFormat::Csv, 1},
      {{"--port=com2"}, Action::Record, "COM2", 200, "", RecordFormat::Csv, 1},
      {{"--timebase", "10"}, Action::Record, "", 10, "", RecordFormat::Csv, 1},
      {{"--timebase=50", "--format=raw"}, Action::Record, "", 50, "", RecordFormat::Raw, 1},
      {{"--output", "r.csv", "--count", "12"}, Action::Record, "", 200, "r.csv", RecordFormat::Csv, 12},
      {{"--count=1000000"}, Action::Record, "", 200, "", RecordFormat::Csv, 1'000'000},
      {{"--output", "--weird name"}, Action::Record, "", 200, "--weird name", RecordFormat::Csv, 1},
      {{"--port", "COM1", "--timebase", "20", "--output", "a b.raw", "--format", "raw", "--count", "3"},
       Action::Record, "COM1", 20, "a b.raw", RecordFormat::Raw, 3},
      {{"--help"}, Action::Help, "", 200, "", RecordFormat::Csv, 1},
      {{"-h", "--bogus"}, Action::Help, "", 200, "", RecordFormat::Csv, 1},
      {{"--timebase", "10", "--version", "--count", "0"}, Action::Version, "", 10, "", RecordFormat::Csv, 1},
  };
  // The arguments joined with spaces go into the trace, so a failing row names its own line, for
  // example "--timebase 10 --version --count 0 ".
  for (const GoodLine& line : lines) {
    std::string text;
    for (const auto argument : line.arguments) text += std::string(argument) + " ";
    SCOPED_TRACE(text);
    const ParsedCommandLine parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.action, line.action);
    EXPECT_EQ(parsed.error, "");
    // A help or version line carries no options worth comparing, so only an empty error is
    // required of it.
    if (line.action != Action::Record) continue;
    EXPECT_EQ(parsed.options.port, line.port);
    EXPECT_EQ(parsed.options.msPerDivision, line.msPerDivision);
    EXPECT_EQ(parsed.options.output, line.output);
    EXPECT_EQ(parsed.options.format, line.format);
    EXPECT_EQ(parsed.options.count, line.count);
  }
}

// A refused command line and the exact message it must produce; the message is compared whole, not
// searched for.
struct BadLine {
  std::vector<std::string_view> arguments;
  std::string error;
};

// These rows pin the limits. The port accepts only COM1 and COM2, and the timebase only its five
// values, with no sign or unit. Unlike the port, the format is not case-folded, so "CSV" is
// refused. The count runs from 1 to 1000000, and a number too long for any integer still gets its
// own text quoted back. A repeat is refused even with the same value. A word with no dashes is an
// unknown option. An unknown option before "--help" wins over it.
TEST(RecorderOptions, RefusesBadLinesSayingWhy) {
  const std::vector<BadLine> lines = {
      {{"--port", "COM3"}, "--port takes COM1 or COM2, not 'COM3'"},
      {{"--port", "COM10"}, "--port takes COM1 or COM2, not 'COM10'"},
      {{"--port"}, "--port needs a value"},
      {{"--timebase", "30"}, "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not '30'"},
      {{"--timebase", "10ms"}, "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not '10ms'"},
      {{"--timebase="}, "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not ''"},
      {{"--timebase", "+10"}, "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not '+10'"},
      {{"--format", "CSV"}, "--format takes csv or raw, not 'CSV'"},
      {{"--count", "0"}, "--count takes a whole number from 1 to 1000000, not '0'"},
      {{"--count", "-3"}, "--count takes a whole number from 1 to 1000000, not '-3'"},
      {{"--count", "1000001"}, "--count takes a whole number from 1 to 1000000, not '1000001'"},
      {{"--count", "99999999999999999999"},
       "--count takes a whole number from 1 to 1000000, not '99999999999999999999'"},
      {{"--output="}, "--output needs a file name"},
      {{"--timebase", "10", "--timebase", "20"}, "--timebase is given twice"},
      {{"--port=COM1", "--port", "COM1"}, "--port is given twice"},
      {{"-p", "COM1"}, "unknown option '-p'"},
      {{"--ports", "COM1"}, "unknown option '--ports'"},
      {{"out.csv"}, "unknown option 'out.csv'"},
      {{"--help=yes"}, "unknown option '--help=yes'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      // What the user typed is shown escaped: one line, nothing for the terminal to act on.
      {{"--port", "COM1\nvalomer-record: forged"}, "--port takes COM1 or COM2, not 'COM1\\nvalomer-record: forged'"},
      {{"--format=\x1b]2;title\x07"}, "--format takes csv or raw, not '\\x1b]2;title\\x07'"},
      {{"--timebase", "1\r0"}, "--timebase takes 200, 100, 50, 20 or 10 (ms/div), not '1\\r0'"},
      {{"--count", "\t2"}, "--count takes a whole number from 1 to 1000000, not '\\t2'"},
      {{"--bo\ngus"}, "unknown option '--bo\\ngus'"},
      {{"--stats=yes"}, "--stats takes no value"},
      {{"--stats", "--count", "2", "--stats"}, "--stats is given twice"},
  };
  // Every row must end in Refuse, so no bad line can fall through to recording.
  for (const BadLine& line : lines) {
    std::string text;
    for (const auto argument : line.arguments) text += std::string(argument) + " ";
    SCOPED_TRACE(text);
    const ParsedCommandLine parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.action, Action::Refuse);
    EXPECT_EQ(parsed.error, line.error);
  }
}

// The trigger and its time-out: edge and level as given, the seconds read the same under
// every locale; a time-out alone, a level outside 1..254 or another edge is refused.
TEST(RecorderOptions, TakesATriggerAndItsTimeOut) {
  // Rows give the trigger the parser should build. Without "--trigger" it is the default
  // Trigger{}. A trigger without "--trigger-timeout" has a time-out of 0.0. The time-out may come
  // before the trigger. 86400 s is accepted, so the upper bound is inclusive.
  const struct {
    std::vector<std::string_view> arguments;
    scope::Trigger trigger;
  } good[] = {
      {{"--timebase", "10"}, {}},
      {{"--trigger", "rising:128"}, {scope::TriggerEdge::Rising, 128, 0.0}},
      {{"--trigger=falling:1", "--trigger-timeout", "2.5"}, {scope::TriggerEdge::Falling, 1, 2.5}},
      {{"--trigger-timeout=0.05", "--trigger", "rising:254"}, {scope::TriggerEdge::Rising, 254, 0.05}},
      {{"--trigger", "rising:128", "--trigger-timeout", "86400"}, {scope::TriggerEdge::Rising, 128, 86400.0}},
  };
  for (const auto& line : good) {
    const ParsedCommandLine parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.action, Action::Record) << parsed.error;
    EXPECT_EQ(parsed.options.trigger, line.trigger) << line.arguments.front();
  }
  // Both refusals share a fixed form of words, and the offending value follows in quotes. Building
  // the expected text from these prefixes keeps every row in step with one wording.
  const std::string triggerForm = "--trigger takes rising:LEVEL or falling:LEVEL, LEVEL 1 to 254, not ";
  const std::string timeoutForm = "--trigger-timeout takes seconds above 0 and up to 86400, not ";
  // The level must lie within 1..254, and the edge must be named as rising or falling with a
  // colon. The seconds take a full stop only: a comma, a unit or an exponent is refused whatever
  // the locale. Even 86400.000001 is over the bound. A time-out given without a trigger is refused
  // on its own.
  const std::vector<BadLine> bad = {
      {{"--trigger", "rising"}, triggerForm + "'rising'"},
      {{"--trigger", "rising:0"}, triggerForm + "'rising:0'"},
      {{"--trigger", "falling:255"}, triggerForm + "'falling:255'"},
      {{"--trigger", "up:128"}, triggerForm + "'up:128'"},
      {{"--trigger", "rising 128"}, triggerForm + "'rising 128'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "0"}, timeoutForm + "'0'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "-1"}, timeoutForm + "'-1'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "2,5"}, timeoutForm + "'2,5'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "5s"}, timeoutForm + "'5s'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "1e3"}, timeoutForm + "'1e3'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "86401"}, timeoutForm + "'86401'"},
      {{"--trigger", "rising:128", "--trigger-timeout", "86400.000001"}, timeoutForm + "'86400.000001'"},
      {{"--trigger-timeout", "5"}, "--trigger-timeout needs --trigger"},
      {{"--trigger", "rising:1", "--trigger=rising:2"}, "--trigger is given twice"},
  };
  for (const BadLine& line : bad) {
    const ParsedCommandLine parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.action, Action::Refuse);
    EXPECT_EQ(parsed.error, line.error);
  }
}

// A log: the interval in whole ms from 1ms to 60s, with ms or s; the duration in s, min or h;
// read exactly from the digits under every locale. Nothing that shapes records goes with it.
TEST(RecorderOptions, TakesALogIntervalAndDuration) {
  // The durations here are read from the digits into whole milliseconds. "0.5s" gives 500,
  // "0.001s" gives 1 and "1.5min" gives 90000. "8784h" gives 8784 × 3600000 = 31622400000 ms,
  // which is beyond a 32-bit int, hence the 64-bit duration. The last row shows that csv, --stats,
  // --port and --output may go with a log.
  const struct {
    std::vector<std::string_view> arguments;
    int intervalMs;
    std::optional<std::int64_t> durationMs;
  } good[] = {
      {{"--interval", "100ms"}, 100, std::nullopt},
      {{"--interval=1ms"}, 1, std::nullopt},
      {{"--interval", "60s"}, 60'000, std::nullopt},
      {{"--interval", "0.5s"}, 500, std::nullopt},
      {{"--interval", "0.001s"}, 1, std::nullopt},
      {{"--interval", "1.000s"}, 1000, std::nullopt},
      {{"--interval", "60000ms", "--duration", "2h"}, 60'000, 7'200'000},
      {{"--duration=1.5min", "--interval", "10ms"}, 10, 90'000},
      {{"--interval", "1s", "--duration", "0.001s"}, 1000, 1},
      {{"--interval", "1s", "--duration", "8784h"}, 1000, 8784LL * 3'600'000},
      {{"--interval", "1s", "--format", "csv", "--stats", "--port", "COM1", "--output", "log.csv"}, 1000,
       std::nullopt},
  };
  // Only the first and last argument go into the trace, which is enough to tell these rows apart.
  for (const auto& line : good) {
    const ParsedCommandLine parsed = Parse(line.arguments);
    SCOPED_TRACE(std::string(line.arguments.front()) + " " + std::string(line.arguments.back()));
    EXPECT_EQ(parsed.action, Action::Record) << parsed.error;
    EXPECT_EQ(parsed.options.logIntervalMs, line.intervalMs);
    EXPECT_EQ(parsed.options.logDurationMs, line.durationMs);
  }
  // Without "--interval" the interval reads as false, marking a record run rather than a log.
  EXPECT_FALSE(Parse({"--timebase", "10"}).options.logIntervalMs) << "records, not a log";

  // Interval refusals share this wording; the quoted value is appended.
  const std::string intervalForm = "--interval takes whole milliseconds from 1ms to 60s, e.g. 100ms, 1s or 0.5s, not ";
  const std::string durationForm =
      "--duration takes a time above 0 and up to 8784h in s, min or h, e.g. 90s, 30min or 2h, not ";
  // The interval must be a whole number of milliseconds between 1ms and 60s, written in ms or s.
  // That rules out "0.5ms" and "0.0005s", which come to less than 1 ms, as well as a bare number,
  // min, a capital S, a space, a sign, a comma, an exponent, and "1.s" or "1..5s". The duration
  // must have a unit and takes no ms. Anything that shapes records is refused with a log whichever
  // comes first, and raw is refused because a log is csv.
  const std::vector<BadLine> bad = {
      {{"--interval", "100"}, intervalForm + "'100'"},
      {{"--interval", "0ms"}, intervalForm + "'0ms'"},
      {{"--interval", "0.5ms"}, intervalForm + "'0.5ms'"},
      {{"--interval", "0.0005s"}, intervalForm + "'0.0005s'"},
      {{"--interval", "60001ms"}, intervalForm + "'60001ms'"},
      {{"--interval", "61s"}, intervalForm + "'61s'"},
      {{"--interval", "1min"}, intervalForm + "'1min'"},
      {{"--interval", "100 ms"}, intervalForm + "'100 ms'"},
      {{"--interval", "0,5s"}, intervalForm + "'0,5s'"},
      {{"--interval", "-1s"}, intervalForm + "'-1s'"},
      {{"--interval", "+1s"}, intervalForm + "'+1s'"},
      {{"--interval", "1e2ms"}, intervalForm + "'1e2ms'"},
      {{"--interval", "1.s"}, intervalForm + "'1.s'"},
      {{"--interval", "1..5s"}, intervalForm + "'1..5s'"},
      {{"--interval", "ms"}, intervalForm + "'ms'"},
      {{"--interval", "1S"}, intervalForm + "'1S'"},
      {{"--interval", "99999999999999999999ms"}, intervalForm + "'99999999999999999999ms'"},
      {{"--interval="}, intervalForm + "''"},
      {{"--interval", "1s", "--duration", "10"}, durationForm + "'10'"},
      {{"--interval", "1s", "--duration", "0s"}, durationForm + "'0s'"},
      {{"--interval", "1s", "--duration", "100ms"}, durationForm + "'100ms'"},
      {{"--interval", "1s", "--duration", "0.0001s"}, durationForm + "'0.0001s'"},
      {{"--interval", "1s", "--duration", "2d"}, durationForm + "'2d'"},
      {{"--interval", "1s", "--duration", "8784.001h"}, durationForm + "'8784.001h'"},
      {{"--interval", "1s", "--duration", "999999999999999h"}, durationForm + "'999999999999999h'"},
      {{"--duration", "2h"}, "--duration needs --interval"},
      {{"--interval", "1s", "--interval", "2s"}, "--interval is given twice"},
      {{"--interval", "1s", "--timebase", "10"}, "--interval (a log) does not go with --timebase"},
      {{"--count", "2", "--interval", "1s"}, "--interval (a log) does not go with --count"},
      {{"--interval", "1s", "--trigger", "rising:128"}, "--interval (a log) does not go with --trigger"},
      {{"--interval", "1s", "--format", "raw"}, "--interval (a log) is written as csv, not raw"},
  };
  // The expected message is also printed with a wrong action, so the failing row shows which
  // refusal was meant.
  for (const BadLine& line : bad) {
    const ParsedCommandLine parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.action, Action::Refuse) << line.error;
    EXPECT_EQ(parsed.error, line.error);
  }
}

// --stats is a switch: it takes no value and leaves the next argument to itself.
TEST(RecorderOptions, StatsIsASwitch) {
  // With no options, --stats is off by default.
  EXPECT_FALSE(Parse({}).options.stats);
  const ParsedCommandLine parsed = Parse({"--stats", "--count", "3"});
  EXPECT_EQ(parsed.action, Action::Record);
  EXPECT_TRUE(parsed.options.stats);
  EXPECT_EQ(parsed.options.count, 3);
  // After "--output" the next argument is the file name even when it spells a switch, so the
  // switch stays off.
  const ParsedCommandLine named = Parse({"--output", "--stats"});
  EXPECT_FALSE(named.options.stats) << "a file may be called so";
  EXPECT_EQ(named.options.output, "--stats");
}

// --check-adapter takes no record: a switch that goes with --port alone.
TEST(RecorderOptions, CheckAdapterGoesWithThePortAlone) {
  // The adapter check is off unless asked for; with "--port" it still parses as Record, carrying
  // the switch.
  EXPECT_FALSE(Parse({}).options.checkAdapter);
  const ParsedCommandLine parsed = Parse({"--check-adapter", "--port", "COM1"});
  EXPECT_EQ(parsed.action, Action::Record);
  EXPECT_TRUE(parsed.options.checkAdapter);
  EXPECT_EQ(parsed.options.port, "COM1");
  // The adapter check refuses a value, a repeat, and every option that belongs to recording or
  // logging, whichever order they come in.
  const struct {
    std::vector<std::string_view> line;
    const char* error;
  } refused[] = {
      {{"--check-adapter=yes"}, "--check-adapter takes no value"},
      {{"--check-adapter", "--check-adapter"}, "--check-adapter is given twice"},
      {{"--check-adapter", "--count", "2"}, "--check-adapter does not go with --count"},
      {{"--output", "x.csv", "--check-adapter"}, "--check-adapter does not go with --output"},
      {{"--check-adapter", "--stats"}, "--check-adapter does not go with --stats"},
      {{"--interval", "1s", "--check-adapter"}, "--check-adapter does not go with --interval"},
  };
  for (const auto& c : refused) {
    const ParsedCommandLine refusal = Parse(c.line);
    EXPECT_EQ(refusal.action, Action::Refuse) << c.error;
    EXPECT_EQ(refusal.error, c.error);
  }
}

// Each option's usage form must appear in the help text, including the simulated-port variable.
TEST(RecorderOptions, HelpListsEveryOptionAndExitStatus) {
  const std::string usage = UsageText();
  for (const char* part : {"--port COM1|COM2", "--timebase", "--output FILE", "--format csv|raw",
                           "--count N", "--trigger rising:LEVEL|falling:LEVEL", "--trigger-timeout S",
                           "--stats", "--interval T", "--duration D", "--check-adapter", "--help", "--version", "VALOMER_COM2=sim"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  // Each status is searched for at the start of an indented line and followed by a space, so "2"
  // cannot match inside "129". kExitSignalBase + 2 and + 15 are the statuses for SIGINT and
  // SIGTERM, signals 2 and 15; the Linux help shows them as 130 and 143.
  for (const int status : {int{kExitOk}, int{kExitWriteFailed}, int{kExitBadOption},
                           int{kExitPortUnavailable}, int{kExitTriggerTimeout}, int{kExitRecordFailed}, kExitSignalBase + 2, kExitSignalBase + 15}) {
    EXPECT_NE(usage.find("\n  " + std::to_string(status) + " "), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace valomer::app
