#pragma once
// Where the recorder's records go, and in what form. The bytes of a record and the file name of
// the k-th of N are pure; the writing itself goes through `RecordDestination`, so that the
// choice of stream, separator and file can be tested without touching a disk.
//
// A stream (standard output, `--output -`, or an --output that is no regular file: a device, a
// FIFO, /dev/stdout, a process substitution): the records one after another; CSV records are
// separated by a blank line, so each block reads as one record (awk RS="", or split at blank
// lines), and raw records are fixed-length, so they need no separator. --output naming a regular
// file, a link to one or nothing yet, with one record: exactly that file, replaced whole. With N
// records: one file per record, so that each is a whole CSV record that reads back on its own,
// and one appears as soon as its record is taken: a logging run that is stopped keeps every
// record completed so far. A folder is refused before the port is touched.

#include <optional>
#include <string>
#include <string_view>

#include "record.h"
#include "recorder_options.h"

namespace valomer::app {

struct WriteFailure {
  std::string where;         // the file name as given, or "standard output"
  std::string reason;        // e.g. "No space left on device"
  bool closedPipe = false;   // the stream's reader went away (e.g. `| head -1`)
};

// How the records reach what --output names.
enum class OutputKind {
  Stream,  // one after another into one open stream
  Files,   // each into a regular file (numbered with --count), replaced whole
};

struct OpenedOutput {
  OutputKind kind = OutputKind::Stream;
  std::optional<WriteFailure> failure;  // refused: nothing may be written there
};

class RecordDestination {
 public:
  virtual ~RecordDestination() = default;
  // Looks at what `path` names before the port is touched, and opens it when it is a stream.
  // An empty path is standard output. With `writtenAsIs`, the file at `path` itself is to be
  // written (one record), so a regular file the user may not write is refused now.
  virtual OpenedOutput Open(const std::string& path, bool writtenAsIs) = 0;
  // After Open chose Files, still before the port: whether a record could be written to the
  // file at `path` (for N records, the first numbered one: all are as long): its folder exists and
  // takes a new file under a name that long. Nothing is left there.
  virtual std::optional<WriteFailure> TryFile(const std::string& /*path*/) { return std::nullopt; }
  // Appends to the stream that Open chose.
  virtual std::optional<WriteFailure> ToStream(std::string_view bytes) = 0;
  // Writes the file whole or not at all (what is no regular file is written directly).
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
  // Looks at the output before the port is touched: a failure when nothing can be written there.
  std::optional<WriteFailure> Open();
  // Writes record `index` (1 based) of the run; after Open.
  std::optional<WriteFailure> Write(const scope::Record& record, int index);

 private:
  const RecorderOptions& options_;
  std::string program_;
  RecordDestination& destination_;
  OutputKind kind_ = OutputKind::Stream;
};

// `--output -` stands for standard output.
inline constexpr std::string_view kStandardOutputName = "-";

}  // namespace valomer::app
