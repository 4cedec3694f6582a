#pragma once
// A record as it is kept and written: the samples of one capture with what is known about how
// it was taken, and its two file forms.
//
// CSV: comment lines starting with "# " (program and version, when it was taken, port, time
// base, sample spacing, number of samples, late samples and worst lateness, and for a record
// taken on a trigger "# trigger: rising 128"), then the header
// line "time_ms,value" and one line per sample: its nominal time (sample 1 at 0.0 ms, each
// next one 0.2 ms later, as the trace draws them) and its value 0..255. The times are the
// schedule's, not measured ones: a late sample is still written at its slot.
// Raw: one byte per sample, the value 0..255, nothing else.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "trigger.h"

namespace valomer::scope {

struct Record {
  std::vector<std::int16_t> samples;  // sample 1 first; each 0..255
  int msPerDivision = 0;              // the time base it was taken at: 200, 100, 50, 20 or 10
  std::string port;                   // "COM1", "COM2" or "" (no port was open)
  std::chrono::system_clock::time_point takenAt{};
  int lateSamples = 0;                // samples that started a whole slot or more late
  double worstLateMs = 0.0;           // how late the latest sample started
  Trigger trigger;                    // the edge it waited for (off: none; the time-out is not kept)
};

// The first line names the program, e.g. "Valomer 1.0.0".
void WriteCsv(std::ostream& out, const Record& record, const std::string& program);
void WriteRaw(std::ostream& out, const Record& record);

// Reads what WriteCsv wrote: the samples, the time base, the port, the lateness figures and the
// time taken (to the second), and the trigger (off where the file names none). Nothing for text that is not such a record.
std::optional<Record> ReadCsv(std::istream& in);

}  // namespace valomer::scope
