#pragma once
// A record as it is kept and written: the samples of one capture with what is known about how
// it was taken, and its two file forms.
//
// CSV: comment lines starting with "# " (program and version, when it was taken, port, time
// base, sample spacing, number of samples, late samples and worst lateness, where the lateness
// was a streaming device's the cause ("# late cause: the adapter may have stalled: ..."), and for a record
// taken on a trigger "# trigger: rising 128"), then the header
// line "time_ms,value,started_ms" and one line per sample: its slot's time (sample 1 at 0.0 ms,
// each next one 0.2 ms later, to a tenth, as the trace draws them), its value 0..255, and when
// its conversion started, in ms from the record's start (where sample 1's slot begins) to the
// microsecond. A record that kept its schedule has each start within its slot (sample 1 once
// the thrown-away conversion is done), a late sample's shows how late; on a trigger the record
// starts where its first sample's slot begins, the ring's oldest, so the starts run on one grid
// with the slots as they do without one. A record whose starts are not known is written as
// earlier files were:
// "time_ms,value" and the first two fields alone; both forms read back.
// Every number is written and read the same way whatever the process's locale.
// Raw: one byte per sample, the value 0..255, nothing else.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture_schedule.h"
#include "trigger.h"

namespace valomer::scope {

struct Record {
  std::vector<std::int16_t> samples;  // sample 1 first; each 0..255
  int msPerDivision = 0;              // the time base it was taken at: 200, 100, 50, 20 or 10
  std::string port;                   // "COM1", "COM2" or "" (no port was open)
  std::chrono::system_clock::time_point takenAt{};
  int lateSamples = 0;                // samples that started a whole slot or more late
  double worstLateMs = 0.0;           // how late the latest sample started
  // Streamed from a device whose clock may have stopped on the way (the CSV header's
  // "# late cause:" line): the lateness is the device's, not the host's.
  bool adapterMayHaveStalled = false;
  Trigger trigger;                    // the edge it waited for (off: none; the time-out is not kept)
  // When each sample's conversion started, ms from the record's start (TakeRecord's startsMs);
  // empty where it is not known (a file of the two-column form).
  std::vector<double> startsMs;
};

// What a program knows of one capture besides its samples and their starts: what the record
// keeps about how it was taken.
struct CaptureFacts {
  std::chrono::system_clock::time_point takenAt{};
  std::string port;          // the port open while it was taken; "" for none
  int msPerDivision = 0;     // the time base it was taken at
  ScheduleOutcome outcome;   // how many samples were taken and how late they started
  Trigger trigger;           // the edge it waited for; off for none
};

// The record of one capture: samples 1 to `facts.outcome.taken` of `store` (TakeRecord's store:
// index 0 unused; as many as the store holds), the starts of those samples from `startsMs`,
// indexed alike (none where it is empty or ends before the last of them), and the facts. The
// trigger is kept without its time-out, and one that is off as no trigger at all.
Record BuildRecord(std::span<const std::int16_t> store, std::span<const double> startsMs, const CaptureFacts& facts);

// What a record keeps of its capture, as BuildRecord was given it: when, the port, the time base,
// the trigger, and an outcome of as many samples as it holds with its lateness (a record is
// never a stopped or timed-out capture). A program that opens or writes a record words its
// lateness from these, as it would a capture's.
CaptureFacts FactsOf(const Record& record);

// The first line names the program, e.g. "Valomer 1.0.0".
void WriteCsv(std::ostream& out, const Record& record, const std::string& program);
void WriteRaw(std::ostream& out, const Record& record);

// Reads what WriteCsv writes, in either form: the samples with their starts (none from the
// two-column form), the time base, the port, the lateness figures, the time taken (to the
// second) and the trigger (off where the file names none). Nothing for text that is not such a record: every line after the header has as many
// fields as the header, the times numbers and the value a whole one 0..255.
// Nor for values no record holds, which would be saved back changed: a time or a start that is
// no number of ms from 0 to a day (nan, inf, -5), a time_ms off its sample's slot where the
// starts have their own column (else, as one earlier version wrote the measured starts there,
// one earlier than the line above's), late samples below 0 or above the samples, a worst
// lateness that is no such time, a "# taken:" that is no real date and time in IsoUtc's form or
// one the clock cannot hold, a "# trigger:" that names no edge and level, a control character
// in a comment line. Nor for a file whose last line has no newline (the writer ends every line
// with one): it was cut, and its last field may be short ("55" read as "5"); or whose lines end
// in CR alone. A UTF-8 byte-order mark before the first line is let be, as are "\r\n" ends.
// This is the record reader only: a log's file (data_log.h), which names an interval instead of
// a time base, is refused here; log_file.h's ReadLog reads it, a cut last line included (kept
// out and said so), and StartsAsLog tells a program which reader a file wants.
std::optional<Record> ReadCsv(std::istream& in);

// The two column headers a record's file has: with the measured starts, and without (earlier
// files).
inline constexpr std::string_view kCsvHeader = "time_ms,value,started_ms";
inline constexpr std::string_view kCsvSlotsHeader = "time_ms,value";

// The latest a start or a lateness a record holds can be, in ms: a record of 11000 slots of
// 0.2 ms that stretched to a day would have waited seconds for each conversion. A figure past it
// is no time at all (1e300 would be saved back as "0.000").
inline constexpr long long kLongestRecordMs = 24LL * 60 * 60 * 1000;

// Why a file is not a whole record. Each names the values of CsvRefusal it fills; the others
// stay empty or 0.
enum class CsvFault {
  CrOnlyLineEnds,            // lines end in CR alone (old Mac OS files)
  CutLine,                   // excerpt: the last line, which has no newline (the file was cut)
  ControlInHeader,           // excerpt: a comment line holding a control character
  TakenNoTime,               // excerpt: "# taken:" is no date and time in IsoUtc's form
  TakenOutOfClock,           // excerpt: "# taken:" is a time the program's clock cannot hold
  SampleCountNoNumber,       // excerpt: "# samples:" is no whole number
  LateCountNoCount,          // excerpt: "# late samples:" is no whole number 0 or more
  WorstLatenessNoTime,       // excerpt: "# worst lateness:" is no number of ms up to kLongestRecordMs
  TriggerNoEdge,             // excerpt: "# trigger:" names no edge and level
  NotTheHeader,              // excerpt: the line where kCsvHeader or kCsvSlotsHeader should be
  NoHeader,                  // the file ends before either header
  NoTimeBase,                // the comment lines name no time base ("# time base:")
  TimeBaseNotOneOfFive,      // excerpt: the time base named
  SampleCountNotTheLength,   // number: "# samples:"; msPerDivision; expected: the length there
  MoreSamplesThanTheLength,  // msPerDivision; expected: the length there
  FieldCount,                // number: the fields of the row; expected: the header's
  TimeNoNumber,              // excerpt: the time_ms field
  TimeOutOfRecord,           // excerpt: the time_ms field, a number outside 0..kLongestRecordMs
  TimeOffItsSlot,            // excerpt: the time_ms field; number: the sample (from 1); slotMs
  TimeBeforeThePrevious,     // excerpt: the time_ms field
  ValueNotWhole,             // excerpt: the value field
  ValueOutOfRange,           // number: the value, outside 0..255
  StartNoNumber,             // excerpt: the started_ms field
  StartOutOfRecord,          // excerpt: the started_ms field, a number outside 0..kLongestRecordMs
  FewerSamplesThanTheLength, // number: the samples read; msPerDivision; expected: the length there
  MoreLateThanSamples,       // number: "# late samples:"; expected: the samples read
  // A log's file (log_file.h) besides those above:
  NotALog,                   // excerpt: the first line, which names no log ("# … log")
  NoInterval,                // the comment lines name no interval ("# interval:")
  IntervalOutOfRange,        // excerpt: the interval named, no whole number of ms from 1 to 60000
  LineTooLong,               // excerpt: the line's start; number: the longest a line may be
  LogEndNoLateness,          // excerpt: the last comment line; expected: the samples read
  LineAfterTheEnd,           // excerpt: a line after the last comment line
  LogStartNoTime,            // excerpt: the started_ms field, no number of ms 0 or more
};

// Why a file is not a whole record: the line (from 1; one past the last where the file ends too
// soon), the fault, and its values, for each program to word in its own language. An excerpt
// shows control bytes and bytes that are no UTF-8 escaped ("\0", "\r", "\xff") and is cut
// at a character's end (a line or a field at 40 bytes, a comment line at 60).
struct CsvRefusal {
  std::size_t line = 0;
  CsvFault fault = CsvFault::NoHeader;
  std::string excerpt;
  long long number = 0;
  long long expected = 0;
  int msPerDivision = 0;  // the file's time base
  double slotMs = 0.0;    // where the sample's slot begins

  bool operator==(const CsvRefusal&) const = default;
};

// Reads a record to be shown again, as ReadCsv does (refusing at the line what it gives nothing
// for, a cut last line among them), and holds it to what a whole record is: a
// time base that is one of the five, exactly as many samples as a record at that time base has
// (no more are read past them; blank lines after the last one are let be), and a "# samples:" line, where there is one, that says so.
// Otherwise the first line that is wrong and why.
std::variant<Record, CsvRefusal> ReadCsvChecked(std::istream& in);

}  // namespace valomer::scope
