#include "record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <istream>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "capture_schedule.h"
#include "csv_text.h"
#include "late_samples.h"
#include "time_bases.h"

namespace valomer::scope {

namespace {

// The value after "# name: " in a comment line, if the line is that one.
std::optional<std::string> Field(const std::string& line, std::string_view name) {
  const std::string prefix = "# " + std::string(name) + ": ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  return line.substr(prefix.size());
}

// Numbers are read through std::from_chars, which never looks at a locale, as csv_text writes
// them.

// Sample n's slot (n from 0) to a tenth: n x 0.2 to one decimal place is exact in text even
// where the double is not.
void AppendSlotMs(std::string& text, std::size_t n) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, static_cast<double>(n) * kSampleSpacingMs,
                                    std::chars_format::fixed, 1);
  text.append(digits, result.ptr);
}


// A header figure with its unit after a space ("10 ms/div", "0.004 ms"), or bare.
template <typename Number>
std::optional<Number> ParseFigure(std::string_view text) {
  return ParseWhole<Number>(text.substr(0, text.find(' ')));
}

}  // namespace

void WriteCsv(std::ostream& out, const Record& record, const std::string& program) {
  std::string text;
  text.reserve(64 * 16 + record.samples.size() * 16);
  text += "# " + program + " record\n";
  text += "# taken: " + IsoUtc(record.takenAt) + "\n";
  text += "# port: " + (record.port.empty() ? std::string("none") : record.port) + "\n";
  text += "# time base: ";
  AppendInteger(text, record.msPerDivision);
  text += " ms/div\n# sample spacing: 0.2 ms\n# samples: ";
  AppendInteger(text, static_cast<long long>(record.samples.size()));
  text += "\n# late samples: ";
  AppendInteger(text, record.lateSamples);
  text += "\n# worst lateness: ";
  AppendMs(text, record.worstLateMs);
  text += " ms\n";
  if (record.adapterMayHaveStalled) text += "# late cause: " + std::string(kAdapterStallCause) + "\n";
  if (record.trigger.On()) text += "# trigger: " + TriggerText(record.trigger) + "\n";
  const bool measured = !record.startsMs.empty() && record.startsMs.size() == record.samples.size();
  text += measured ? kCsvHeader : kCsvSlotsHeader;
  text += '\n';
  for (std::size_t n = 0; n < record.samples.size(); ++n) {
    AppendSlotMs(text, n);
    text += ',';
    AppendInteger(text, record.samples[n]);
    if (measured) {
      text += ',';
      AppendMs(text, record.startsMs[n]);
    }
    text += '\n';
  }
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void WriteRaw(std::ostream& out, const Record& record) {
  for (const std::int16_t value : record.samples) out.put(static_cast<char>(static_cast<unsigned char>(value)));
}

namespace {

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
}

bool WithinRecord(double ms) {
  return std::isfinite(ms) && ms >= 0.0 && ms <= static_cast<double>(kLongestRecordMs);
}

// The file's lines, one at a time, as the writer ended them: with a newline ("\r\n" where the
// file was saved again on Windows). A last line without one is a cut record (a copy, a save or
// a download that stopped): its last field may be short, "55" read as "5". Lines says so
// (Cut) before the line is parsed, so every sample before it is whole: both readers here refuse
// the file at that line; a reader that keeps what a cut file holds (a log's) can stop there and
// note it instead.
class Lines {
 public:
  explicit Lines(std::istream& in) : in_(in) {}

  // The next line into `line`, its "\r\n" end gone; false at the file's end.
  bool Next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    cut_ = in_.eof();  // no newline after it
    // Line ends of a single CR (old Mac editors): the whole file is one line, with CRs inside.
    crOnly_ = cut_ && line.find('\r') < line.size() - 1;
    // A UTF-8 byte-order mark, which some Windows editors put before the first line.
    if (number_ == 1 && line.starts_with("\xef\xbb\xbf")) line.erase(0, 3);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  std::size_t Number() const { return number_; }
  bool Cut() const { return cut_; }
  bool CrOnly() const { return crOnly_; }

 private:
  std::istream& in_;
  std::size_t number_ = 0;
  bool cut_ = false;
  bool crOnly_ = false;
};

// Both readers: `whole` holds the file to a whole record's time base and length as well.
std::variant<Record, CsvRefusal> Read(std::istream& in, bool whole) {
  Record record;
  std::string line;
  Lines lines(in);
  std::size_t lineNumber = 0;
  std::size_t columns = 0;  // 2 or 3 once the header line is read
  std::size_t baseLine = 0;          // where "# time base:" is, if anywhere
  std::string baseText;
  std::size_t countLine = 0;         // where "# samples:" is, if anywhere
  std::optional<long long> countSaid;
  std::size_t lateLine = 0;          // where "# late samples:" is, if anywhere
  // A refusal at the line read last: the fault alone, with what of the file it quotes, or with
  // the figures it names.
  const auto refuse = [&lineNumber](CsvFault fault) {
    CsvRefusal refusal;
    refusal.line = lineNumber;
    refusal.fault = fault;
    return refusal;
  };
  const auto quoting = [&refuse](CsvFault fault, std::string_view text, std::size_t most = 40) {
    CsvRefusal refusal = refuse(fault);
    refusal.excerpt = ShownText(text, most);
    return refusal;
  };
  const auto counting = [&refuse](CsvFault fault, long long number, long long expected, int msPerDivision) {
    CsvRefusal refusal = refuse(fault);
    refusal.number = number;
    refusal.expected = expected;
    refusal.msPerDivision = msPerDivision;
    return refusal;
  };
  // The next line, and what is wrong with it whatever it holds: where it ends.
  std::optional<CsvRefusal> lineFault;
  const auto nextLine = [&] {
    if (!lines.Next(line)) return false;
    lineNumber = lines.Number();
    if (lines.CrOnly()) {
      lineFault = refuse(CsvFault::CrOnlyLineEnds);
    } else if (lines.Cut()) {
      lineFault = quoting(CsvFault::CutLine, line);
    }
    return true;
  };
  while (columns == 0 && nextLine()) {
    if (lineFault) return *lineFault;
    if (line.starts_with("#") && HasControl(line)) {
      return quoting(CsvFault::ControlInHeader, line, 60);
    }
    if (line == kCsvHeader) {
      columns = 3;
    } else if (line == kCsvSlotsHeader) {
      columns = 2;
    } else if (auto taken = Field(line, "taken")) {
      const auto when = ReadIsoUtc(*taken);
      if (std::holds_alternative<IsoUtcFault>(when)) {
        if (std::get<IsoUtcFault>(when) == IsoUtcFault::Form) {
          return quoting(CsvFault::TakenNoTime, *taken);
        }
        return quoting(CsvFault::TakenOutOfClock, *taken);
      }
      record.takenAt = std::get<std::chrono::system_clock::time_point>(when);
    } else if (auto port = Field(line, "port")) {
      record.port = *port == "none" ? "" : *port;
    } else if (auto base = Field(line, "time base")) {
      record.msPerDivision = ParseFigure<int>(*base).value_or(0);
      baseLine = lineNumber;
      baseText = *base;
    } else if (auto count = Field(line, "samples")) {
      countLine = lineNumber;
      countSaid = ParseWhole<long long>(*count);
      if (whole && !countSaid) return quoting(CsvFault::SampleCountNoNumber, *count);
    } else if (auto late = Field(line, "late samples")) {
      const std::optional<int> said = ParseWhole<int>(*late);
      if (!said || *said < 0) {
        return quoting(CsvFault::LateCountNoCount, *late);
      }
      record.lateSamples = *said;
      lateLine = lineNumber;
    } else if (auto worst = Field(line, "worst lateness")) {
      const std::optional<double> said = ParseFigure<double>(*worst);
      if (!said || !WithinRecord(*said)) {
        return quoting(CsvFault::WorstLatenessNoTime, *worst);
      }
      record.worstLateMs = *said;
    } else if (auto cause = Field(line, "late cause")) {
      // Only the cause this program writes means anything; another is a comment like any.
      record.adapterMayHaveStalled = *cause == kAdapterStallCause;
    } else if (auto trigger = Field(line, "trigger")) {
      const std::optional<Trigger> parsed = ParseTrigger(*trigger);
      if (!parsed) {
        return quoting(CsvFault::TriggerNoEdge, *trigger);
      }
      record.trigger = *parsed;
    } else if (line.rfind("#", 0) != 0) {
      return quoting(CsvFault::NotTheHeader, line);
    }
  }
  if (columns == 0) {
    lineNumber = lines.Number() + 1;
    return refuse(CsvFault::NoHeader);
  }
  // A whole record's length, from its time base.
  std::size_t length = 0;
  if (whole) {
    const std::optional<int> base = TimeBaseIndexAt(record.msPerDivision);
    if (baseLine == 0) return refuse(CsvFault::NoTimeBase);
    if (!base) {
      lineNumber = baseLine;
      return quoting(CsvFault::TimeBaseNotOneOfFive, baseText);
    }
    length = static_cast<std::size_t>(TimeBaseOf(*base).recordLength);
    if (countSaid && *countSaid != static_cast<long long>(length)) {
      lineNumber = countLine;
      return counting(CsvFault::SampleCountNotTheLength, *countSaid, static_cast<long long>(length),
                      record.msPerDivision);
    }
    record.samples.reserve(length);
  }
  double previousMs = 0.0;
  while (nextLine()) {
    if (lineFault) return *lineFault;
    if (whole && record.samples.size() == length) {
      if (line.empty()) continue;  // blank lines after the last sample: an editor's, a stream's separator
      return counting(CsvFault::MoreSamplesThanTheLength, 0, static_cast<long long>(length), record.msPerDivision);
    }
    // The row's fields: as many as the header's.
    const auto fieldCount = static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (fieldCount != columns) {
      return counting(CsvFault::FieldCount, static_cast<long long>(fieldCount), static_cast<long long>(columns), 0);
    }
    std::string_view fields[3];
    std::string_view rest = line;
    for (std::size_t i = 0; i < columns; ++i) {
      const auto comma = rest.find(',');
      fields[i] = rest.substr(0, comma);
      rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    }
    const std::optional<double> timeMs = ParseWhole<double>(fields[0]);
    if (!timeMs) return quoting(CsvFault::TimeNoNumber, fields[0]);
    if (!WithinRecord(*timeMs)) return quoting(CsvFault::TimeOutOfRecord, fields[0]);
    // With the starts in a column of their own, time_ms has always been the sample's slot; a
    // file of two columns has the slots or (one earlier version) the measured starts, which run
    // forward as the slots do.
    const std::size_t n = record.samples.size();
    if (columns == 3) {
      const double slotMs = static_cast<double>(n) * kSampleSpacingMs;
      if (std::abs(*timeMs - slotMs) > 0.0005) {
        CsvRefusal refusal = quoting(CsvFault::TimeOffItsSlot, fields[0]);
        refusal.number = static_cast<long long>(n + 1);
        refusal.slotMs = slotMs;
        return refusal;
      }
    } else if (*timeMs < previousMs) {
      return quoting(CsvFault::TimeBeforeThePrevious, fields[0]);
    }
    previousMs = *timeMs;
    const std::optional<int> value = ParseWhole<int>(fields[1]);
    if (!value) return quoting(CsvFault::ValueNotWhole, fields[1]);
    if (*value < 0 || *value > 255) return counting(CsvFault::ValueOutOfRange, *value, 0, 0);
    if (columns == 3) {
      const std::optional<double> started = ParseWhole<double>(fields[2]);
      if (!started) return quoting(CsvFault::StartNoNumber, fields[2]);
      if (!WithinRecord(*started)) return quoting(CsvFault::StartOutOfRecord, fields[2]);
      record.startsMs.push_back(*started);
    }
    record.samples.push_back(static_cast<std::int16_t>(*value));
  }
  if (whole && record.samples.size() != length) {
    lineNumber = lines.Number() + 1;
    return counting(CsvFault::FewerSamplesThanTheLength, static_cast<long long>(record.samples.size()),
                    static_cast<long long>(length), record.msPerDivision);
  }
  if (lateLine != 0 && static_cast<std::size_t>(record.lateSamples) > record.samples.size()) {
    lineNumber = lateLine;
    return counting(CsvFault::MoreLateThanSamples, record.lateSamples, static_cast<long long>(record.samples.size()),
                    0);
  }
  return record;
}

}  // namespace

Record BuildRecord(std::span<const std::int16_t> store, std::span<const double> startsMs, const CaptureFacts& facts) {
  Record record;
  const std::size_t held = store.empty() ? 0 : store.size() - 1;
  const std::size_t count = std::min(static_cast<std::size_t>(std::max(facts.outcome.taken, 0)), held);
  if (count > 0) {
    const std::span<const std::int16_t> samples = store.subspan(1, count);
    record.samples.assign(samples.begin(), samples.end());
    if (startsMs.size() > count) {
      const std::span<const double> starts = startsMs.subspan(1, count);
      record.startsMs.assign(starts.begin(), starts.end());
    }
  }
  record.msPerDivision = facts.msPerDivision;
  record.port = facts.port;
  record.takenAt = facts.takenAt;
  record.lateSamples = facts.outcome.lateSamples;
  record.worstLateMs = facts.outcome.worstLateMs;
  record.adapterMayHaveStalled = facts.outcome.deviceMayHaveStalled;
  if (facts.trigger.On()) record.trigger = Trigger{facts.trigger.edge, facts.trigger.level, 0.0};
  return record;
}

CaptureFacts FactsOf(const Record& record) {
  ScheduleOutcome outcome;
  outcome.taken = static_cast<int>(record.samples.size());
  outcome.lateSamples = record.lateSamples;
  outcome.worstLateMs = record.worstLateMs;
  outcome.deviceMayHaveStalled = record.adapterMayHaveStalled;
  return {record.takenAt, record.port, record.msPerDivision, outcome, record.trigger};
}

std::optional<Record> ReadCsv(std::istream& in) {
  std::variant<Record, CsvRefusal> read = Read(in, false);
  if (Record* record = std::get_if<Record>(&read)) return std::move(*record);
  return std::nullopt;
}

std::variant<Record, CsvRefusal> ReadCsvChecked(std::istream& in) { return Read(in, true); }

}  // namespace valomer::scope
