/*
 * Turns the recorder's arguments into one ParsedCommandLine: help, version, a refusal with its
 * one-line message, or a run with its RecorderOptions filled in. ParseRecorderOptions walks the
 * arguments once, splits each into name and value (after '=' or as the next argument), refuses
 * unknown and repeated names, and hands each value to Apply. Apply checks it with the small
 * readers above it: a whole number, seconds, a time with a unit, or a port name. Rules that join
 * options are checked only after the loop, so they hold whatever order the options come in.
 */
#include "recorder_options.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>
#include <set>

#include "data_log.h"
#include "failure_report.h"
#include "time_bases.h"

namespace valomer::app {

namespace {

using Action = ParsedCommandLine::Action;

// The options stay at their defaults. The caller prints only the error and the usage hint.
ParsedCommandLine Refuse(std::string error) {
  ParsedCommandLine parsed;
  parsed.action = Action::Refuse;
  parsed.error = std::move(error);
  return parsed;
}

// A whole decimal number and nothing else: no sign, no spaces, no "10ms".
std::optional<int> WholeNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text: for "10ms" from_chars stops after "10", short of the end.
  // A value too large for int comes back as result_out_of_range and is refused here too.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A decimal number of seconds above 0 ("5", "0.5", "2.25"), read the same under every locale.
std::optional<double> Seconds(std::string_view text) {
  double value = 0.0;
  // With chars_format::fixed no exponent is read. "1e3" parses as 1 and stops at 'e', so the end
  // check below refuses it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as !(value > 0.0) so that zero, negatives and a NaN, which compares false, all fail
  // alike.
  if (!(value > 0.0) || value > kMaxTriggerTimeoutS) return std::nullopt;
  return value;
}

// A time with its unit ("100ms", "0.5s", "2h"; no space, no sign, no exponent) in whole
// milliseconds, read exactly from its digits: nothing when the unit is none of `units` (each
// with its ms) or the time is no whole number of ms.
std::optional<std::int64_t> TimeMs(std::string_view text, std::initializer_list<std::pair<std::string_view, std::int64_t>> units) {
  std::size_t digits = 0;
  std::int64_t mantissa = 0;
  std::int64_t divisor = 1;
  bool point = false;
  std::size_t at = 0;
  // Reads digits with at most one point into an exact integer mantissa and a power-of-ten divisor,
  // with no floating point. "0.5s" gives mantissa 5 and divisor 10. A second '.' ends the number
  // and becomes part of the unit, which then matches nothing.
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    // Beyond 15 digits no time we take is meant.
    if (++digits > 15) return std::nullopt;
    mantissa = mantissa * 10 + (c - '0');
    if (point) divisor *= 10;
  }
  // Refuses "" and ".", and also "5." with nothing after the point. ".5" is taken.
  if (digits == 0 || (point && text[at - 1] == '.')) return std::nullopt;
  // The unit is the whole rest of the text, so "100ms" has unit "ms", and a space or sign before
  // it makes it unknown.
  const std::string_view unit = text.substr(at);
  for (const auto& [name, ms] : units) {
    if (unit != name) continue;
    // mantissa x ms / divisor, whole: mantissa < 10^15 and ms <= 3.6 x 10^6 would overflow, so
    // the division goes first where it can.
    const std::int64_t common = std::gcd(ms, divisor);
    const std::int64_t scaledMs = ms / common;
    const std::int64_t scaledDivisor = divisor / common;
    // Worked case "0.5s": gcd(1000, 10) = 10, so scaledMs is 100 and scaledDivisor is 1, giving 5
    // * 100 = 500 ms. For "1.5ms": gcd(1, 10) = 1 and 15 % 10 != 0, so it is refused as no whole
    // number of ms.
    if (mantissa % scaledDivisor != 0) return std::nullopt;
    const std::int64_t whole = mantissa / scaledDivisor;
    // whole can reach about 10^15 and scaledMs 3.6 x 10^6, which is well past int64's range, so
    // the product is checked before it is formed.
    if (whole > std::numeric_limits<std::int64_t>::max() / scaledMs) return std::nullopt;
    return whole * scaledMs;
  }
  return std::nullopt;
}

// Port names as the window shows them; lower case is taken too, as shells make it easy to type.
std::optional<std::string> PortName(std::string_view text) {
  // Only these exact spellings are taken: "Com1" is refused.
  if (text == "COM1" || text == "com1") return "COM1";
  if (text == "COM2" || text == "com2") return "COM2";
  return std::nullopt;
}

// Applies one option with its value; the error text when the value is refused.
std::optional<std::string> Apply(std::string_view name, std::string_view value, RecorderOptions& options) {
  // What the user typed may hold control bytes or a newline: quoted, it is shown escaped, so a
  // refusal stays one line and sends nothing to the terminal.
  const std::string quoted = "'" + link::Printable(value) + "'";
  // Called only for names TakesValue accepts, and once per name. That is why the last branch can
  // take any other name as --count.
  if (name == "--port") {
    const auto port = PortName(value);
    if (!port) return "--port takes COM1 or COM2, not " + quoted;
    options.port = *port;
  } else if (name == "--timebase") {
    const auto ms = WholeNumber(value);
    // The number must be one of the listed time bases, not just any whole number.
    if (!ms || !scope::TimeBaseIndexAt(*ms)) {
      return "--timebase takes " + scope::MsPerDivisionList(" or ") + " (ms/div), not " + quoted;
    }
    options.msPerDivision = *ms;
  } else if (name == "--output") {
    // An empty value is refused here. Other names, "-" included, are stored as given and
    // classified later.
    if (value.empty()) return std::string("--output needs a file name");
    options.output = value;
  } else if (name == "--format") {
    if (value == "csv") {
      options.format = RecordFormat::Csv;
    } else if (value == "raw") {
      options.format = RecordFormat::Raw;
    } else {
      return "--format takes csv or raw, not " + quoted;
    }
  } else if (name == "--trigger") {
    const auto trigger = scope::ParseTrigger(value, ':');
    if (!trigger) return "--trigger takes rising:LEVEL or falling:LEVEL, LEVEL 1 to 254, not " + quoted;
    // Only edge and level are copied, so a --trigger-timeout given before --trigger keeps its
    // timeoutS.
    options.trigger.edge = trigger->edge;
    options.trigger.level = trigger->level;
  } else if (name == "--trigger-timeout") {
    const auto seconds = Seconds(value);
    if (!seconds) return "--trigger-timeout takes seconds above 0 and up to 86400, not " + quoted;
    options.trigger.timeoutS = *seconds;
  } else if (name == "--interval") {
    const auto ms = TimeMs(value, {{"ms", 1}, {"s", 1000}});
    // The bounds come from the scope layer's constants. A time finer than whole ms, such as
    // "0.0005s", already failed in TimeMs.
    if (!ms || *ms < scope::kMinLogIntervalMs || *ms > scope::kMaxLogIntervalMs) {
      return "--interval takes whole milliseconds from 1ms to 60s, e.g. 100ms, 1s or 0.5s, not " + quoted;
    }
    // The value is already bounded by kMaxLogIntervalMs, so it is narrowed to int here.
    options.logIntervalMs = static_cast<int>(*ms);
  } else if (name == "--duration") {
    // The duration has no "ms" unit, so "1500ms" finds no match and is refused.
    const auto ms = TimeMs(value, {{"s", 1000}, {"min", 60'000}, {"h", 3'600'000}});
    if (!ms || *ms < 1 || *ms > kMaxLogDurationMs) {
      return "--duration takes a time above 0 and up to 8784h in s, min or h, e.g. 90s, 30min or 2h, not " + quoted;
    }
    options.logDurationMs = *ms;
  } else {  // --count
    const auto count = WholeNumber(value);
    if (!count || *count < 1 || *count > kMaxCount) {
      return "--count takes a whole number from 1 to " + std::to_string(kMaxCount) + ", not " + quoted;
    }
    options.count = *count;
  }
  return std::nullopt;
}

// Must list exactly the names Apply handles. A name added here without its own branch in Apply
// would be read as --count.
bool TakesValue(std::string_view name) {
  return name == "--port" || name == "--timebase" || name == "--output" || name == "--format" ||
         name == "--count" || name == "--trigger" || name == "--trigger-timeout" || name == "--interval" ||
         name == "--duration";
}

}  // namespace

ParsedCommandLine ParseRecorderOptions(std::span<const std::string_view> arguments) {
  ParsedCommandLine parsed;
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Help and version answer where they stand: "--help --bogus" shows help, while "--bogus
    // --help" is refused at the first argument.
    if (argument == "--help" || argument == "-h") {
      parsed.action = Action::Help;
      return parsed;
    }
    if (argument == "--version") {
      parsed.action = Action::Version;
      return parsed;
    }
    const auto equals = argument.find('=');
    // "--port=COM1" splits into "--port" and "COM1". Without '=', name is the whole argument.
    const std::string_view name = argument.substr(0, equals);
    if (name == "--stats") {
      if (equals != std::string_view::npos) return Refuse("--stats takes no value");
      if (!seen.insert(name).second) return Refuse("--stats is given twice");
      parsed.options.stats = true;
      continue;
    }
    if (name == "--check-adapter") {
      if (equals != std::string_view::npos) return Refuse("--check-adapter takes no value");
      if (!seen.insert(name).second) return Refuse("--check-adapter is given twice");
      parsed.options.checkAdapter = true;
      continue;
    }
    // Anything not starting "--", such as "-x", or any name not known, ends the parse.
    if (!argument.starts_with("--") || !TakesValue(name)) {
      return Refuse("unknown option '" + link::Printable(argument) + "'");
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken as the value whatever it looks like: "--output --stats" writes
      // to a file named "--stats".
      value = arguments[++i];
    } else {
      return Refuse(std::string(name) + " needs a value");
    }
    // The repeat check comes after the value is taken, so "--port COM1 --port COM2" is refused as
    // given twice.
    if (!seen.insert(name).second) return Refuse(std::string(name) + " is given twice");
    if (auto error = Apply(name, value, parsed.options)) return Refuse(*error);
  }
  // These pairings are checked after the loop, so "--trigger-timeout 5 --trigger rising:100"
  // passes like the reverse order.
  if (seen.contains("--trigger-timeout") && !seen.contains("--trigger")) {
    return Refuse("--trigger-timeout needs --trigger");
  }
  if (seen.contains("--duration") && !seen.contains("--interval")) return Refuse("--duration needs --interval");
  if (seen.contains("--check-adapter")) {
    // The check takes no record and writes no file: only the port has a meaning for it.
    for (const std::string_view other : {"--timebase", "--output", "--format", "--count", "--trigger",
                                         "--trigger-timeout", "--stats", "--interval", "--duration"}) {
      if (seen.contains(other)) return Refuse("--check-adapter does not go with " + std::string(other));
    }
  }
  if (seen.contains("--interval")) {
    // A log is one file of single conversions: what shapes records has no meaning for it.
    for (const std::string_view other : {"--timebase", "--count", "--trigger", "--trigger-timeout"}) {
      if (seen.contains(other)) return Refuse("--interval (a log) does not go with " + std::string(other));
    }
    // format becomes Raw only through --format raw, so this refuses exactly that pairing with
    // --interval.
    if (parsed.options.format == RecordFormat::Raw) return Refuse("--interval (a log) is written as csv, not raw");
  }
  return parsed;
}

// Printed after every refusal, below the error line.
std::string UsageHint() { return "Try 'valomer-record --help' for more information."; }

// The default time base is read from a default-built RecorderOptions, so the help follows any
// change to it. The platform's PortsAndStopsHelp and StopStatusesHelp are spliced in.
std::string UsageText() {
  return std::string("Usage: valomer-record [OPTION]...\n"
         "Switches the converter module on, takes records exactly as the Valomer window does\n"
         "(0.2 ms per sample, realtime priority), puts the lines at rest and writes the records.\n"
         "\n"
         "  --port COM1|COM2      the module's port (default: COM2, else COM1)\n") +
         "  --timebase MS         " + scope::MsPerDivisionList(" or ") + " ms/div (default: " +
         std::to_string(RecorderOptions{}.msPerDivision) + "): records of\n"
         "                        " + scope::RecordLengthList(" or ") + " samples\n" +
         "  --output FILE         write to FILE instead of standard output ('-'); a regular file\n"
         "                        (or a link to one) is replaced whole, once it is complete. With\n"
         "                        --count N above 1, one file per record, the number before the\n"
         "                        extension: r.csv gives r-1.csv ... r-N.csv (zero-padded to the\n"
         "                        width of N: r-01.csv ... r-10.csv). A device or FIFO is written\n"
         "                        directly, the records one after another; a folder is refused\n"
         "  --format csv|raw      csv: '#' comment lines, then 'time_ms,value,started_ms' and\n"
         "                        one line per sample: its 0.2 ms slot, its value and when its\n"
         "                        conversion started; raw: one byte per sample (default: csv)\n"
         "  --count N             N records in a row, the module kept on (default: 1). On\n"
         "                        standard output, CSV records follow one another, each after a\n"
         "                        blank line; raw records simply follow one another\n"
         "  --trigger rising:LEVEL|falling:LEVEL\n"
         "                        wait for that edge of the signal at LEVEL (1 to 254, with a\n"
         "                        hysteresis of 4) before each record, on the same 0.2 ms\n"
         "                        schedule; the edge stands at sample count / 10 + 1, the tenth\n"
         "                        before it taken during the wait. The CSV header notes it\n"
         "  --trigger-timeout S   give up waiting for the edge after S seconds (e.g. 5 or 0.5;\n"
         "                        default: wait until stopped); no record is taken then\n"
         "  --stats               after each record, one line of its figures on standard\n"
         "                        error: samples, min, max, peak-to-peak, mean, rms (about the\n"
         "                        mean), period and frequency ('\xE2\x80\x94' where it shows no period)\n"
         "  --interval T          log instead: one conversion every T (1ms to 60s, e.g. 100ms,\n"
         "                        1s, 0.5s) at absolute deadlines, sleeping in between, each\n"
         "                        sample written as it is taken into one CSV file ('# interval:'\n"
         "                        in the header, the lateness in its last line), flushed at\n"
         "                        least once a second; the file is written in place\n"
         "  --duration D          with --interval: log for D (e.g. 90s, 30min, 2h; default:\n"
         "                        until stopped); --stats then gives the whole log's figures\n"
         "  --check-adapter       take no record: on an FTDI adapter's port (ftdi:serial=...)\n"
         "                        with a jumper from DTR to DSR, stream a known pattern through\n"
         "                        the chip as a record is streamed, check every byte read back\n"
         "                        and the time against the chip's rate, and print one line of\n"
         "                        figures that says whether the adapter keeps time\n"
         "  -h, --help            show this help and end\n"
         "      --version         show the version and end\n"
         "\n" +
         PortsAndStopsHelp() +
         "\n"
         "Exit status:\n"
         "  0    every record was taken and written\n"
         "  1    the output could not be written\n"
         "  2    the command line was not understood\n"
         "  3    the port is not available\n"
         "  4    the trigger's edge did not come within --trigger-timeout\n"
         "  5    the adapter failed a record (pulled out), or failed --check-adapter\n" +
         StopStatusesHelp();
}

}  // namespace valomer::app
