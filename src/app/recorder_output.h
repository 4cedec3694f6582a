#pragma once
// Where the recorder's records go, and in what form. The bytes of a record and the file name of
// the k-th of N are pure; the writing itself goes through `RecordDestination`, so that the
// choice of stream, separator and file can be tested without touching a disk.
//
// Standard output: the records one after another; CSV records are separated by a blank line, so
// each block reads as one record (awk RS="", or split at blank lines), and raw records are
// fixed-length, so they need no separator. --output with one record: exactly that file. --output
// with N records: one file per record, so that each is a whole CSV record that reads back on its
// own, and one appears as soon as its record is taken: a logging run that is stopped keeps every
// record completed so far.

#include <optional>
#include <string>
#include <string_view>

#include "record.h"
#include "recorder_options.h"

namespace valomer::app {

struct WriteFailure {
  std::string where;         // the file name, or "standard output"
  std::string reason;        // e.g. "No space left on device"
  bool closedPipe = false;   // standard output's reader went away (e.g. `| head -1`)
};

class RecordDestination {
 public:
  virtual ~RecordDestination() = default;
  virtual std::optional<WriteFailure> ToStandardOutput(std::string_view bytes) = 0;
  // Writes the file whole or not at all.
  virtual std::optional<WriteFailure> ToFile(const std::string& path, std::string_view bytes) = 0;
};

// The record in the chosen form; `program` heads the CSV ("Valomer-record 1.0.0").
std::string RecordBytes(const scope::Record& record, RecordFormat format, const std::string& program);

// The file of record `index` (1 based) of `count`: `path` itself for a single record, else the
// number, zero-padded to the width of `count`, before the file name's extension.
std::string NumberedPath(const std::string& path, int index, int count);

class RecordWriter {
 public:
  RecordWriter(const RecorderOptions& options, std::string program, RecordDestination& destination);
  // Writes record `index` (1 based) of the run.
  std::optional<WriteFailure> Write(const scope::Record& record, int index);

 private:
  const RecorderOptions& options_;
  std::string program_;
  RecordDestination& destination_;
};

}  // namespace valomer::app
