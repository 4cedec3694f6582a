#pragma once
// A record as it is kept and written: the samples of one capture with what is known about how
// it was taken, and its two file forms.
//
// CSV: comment lines starting with "# " (program and version, when it was taken, port, time
// base, sample spacing, number of samples, late samples and worst lateness), then the header
// line "time_ms,value" and one line per sample: when its conversion started, in ms from the
// record's start (where sample 1's slot begins) to the microsecond, and its value 0..255. A
// record that kept its schedule reads as the even 0.2 ms grid (sample n at (n - 1) x 0.2 ms,
// sample 1 as soon as the thrown-away conversion is done); a late sample reads as late
// as it was. Earlier files wrote the grid alone, to a tenth ("0.2,131"); they read back too.
// Every number is written and read the same way whatever the process's locale.
// Raw: one byte per sample, the value 0..255, nothing else.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace valomer::scope {

struct Record {
  std::vector<std::int16_t> samples;  // sample 1 first; each 0..255
  int msPerDivision = 0;              // the time base it was taken at: 200, 100, 50, 20 or 10
  std::string port;                   // "COM1", "COM2" or "" (no port was open)
  std::chrono::system_clock::time_point takenAt{};
  int lateSamples = 0;                // samples that started a whole slot or more late
  double worstLateMs = 0.0;           // how late the latest sample started
  // When each sample's conversion started, ms from the record's start (TakeRecord's startsMs);
  // empty where it is not known, and the samples are then taken to lie on the 0.2 ms grid.
  std::vector<double> startsMs;
};

// The first line names the program, e.g. "Valomer 1.0.0".
void WriteCsv(std::ostream& out, const Record& record, const std::string& program);
void WriteRaw(std::ostream& out, const Record& record);

// Reads what WriteCsv wrote, now or earlier: the samples with their times, the time base, the
// port, the lateness figures and the time taken (to the second). Nothing for text that is not
// such a record: every line after the header is two fields, a time and a whole value 0..255.
std::optional<Record> ReadCsv(std::istream& in);

}  // namespace valomer::scope
