#include "recorder_output.h"

#include <filesystem>
#include <sstream>
#include <utility>

#include "system_text.h"

namespace valomer::app {

std::string RecordBytes(const scope::Record& record, RecordFormat format, const std::string& program) {
  std::ostringstream bytes;
  if (format == RecordFormat::Csv) {
    scope::WriteCsv(bytes, record, program);
  } else {
    scope::WriteRaw(bytes, record);
  }
  return std::move(bytes).str();
}

std::string NumberedPath(const std::string& path, int index, int count) {
  if (count == 1) return path;
  std::string number = std::to_string(index);
  const std::size_t width = std::to_string(count).size();
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  // Only the file name's own extension: "logs.d/r" has none.
  const std::filesystem::path file = base::PathFromUtf8(path);
  std::filesystem::path numbered = file;
  numbered.replace_filename(base::PathFromUtf8(base::Utf8FromPath(file.stem()) + "-" + number +
                                                 base::Utf8FromPath(file.extension())));
  return base::Utf8FromPath(numbered);
}

RecordWriter::RecordWriter(const RecorderOptions& options, std::string program,
                           RecordDestination& destination)
    : options_(options), program_(std::move(program)), destination_(destination) {}

std::optional<WriteFailure> RecordWriter::Open() {
  const std::string path = options_.output == kStandardOutputName ? std::string() : options_.output;
  OpenedOutput opened = destination_.Open(path, options_.count == 1);
  kind_ = opened.kind;
  if (opened.failure || kind_ != OutputKind::Files) return std::move(opened.failure);
  // A record taken and then lost for want of a folder or for a name too long is worse than
  // none. The first numbered name stands for them all: the number is zero-padded to the width
  // of N, so they are all as long.
  return destination_.TryFile(NumberedPath(options_.output, 1, options_.count));
}

std::optional<WriteFailure> RecordWriter::Write(const scope::Record& record, int index) {
  std::string bytes = RecordBytes(record, options_.format, program_);
  if (kind_ == OutputKind::Files) {
    return destination_.ToFile(NumberedPath(options_.output, index, options_.count), bytes);
  }
  if (index > 1 && options_.format == RecordFormat::Csv) bytes.insert(0, "\n");
  return destination_.ToStream(bytes);
}

}  // namespace valomer::app
