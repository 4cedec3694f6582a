#include "system_destination.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "recorder_platform.h"
#include "system_text.h"

namespace valomer::app {

namespace {

namespace fs = std::filesystem;
using base::PathFromUtf8;
using base::Utf8FromPath;

WriteFailure FailureFromErrno(std::string where, int error) {
  return WriteFailure{std::move(where), std::strerror(error), error == EPIPE};
}

constexpr const char* kFolderRefused = "names a folder, not a file";

// What a path finally names, its links followed.
struct Target {
  enum class Kind { Nothing, RegularFile, Folder, Other, OpenFileLink, Unreadable };
  Kind kind = Kind::Nothing;
  std::string path;  // the link's final target (the path itself when it is no link)
  int error = 0;     // Unreadable: why
};

Target Examine(const std::string& given) {
  // As the kernel does: a chain of more than 40 links is a loop.
  constexpr int kMaxLinks = 40;
  // Paths are UTF-8 inside the program, and so is every path this gives back.
  fs::path current = PathFromUtf8(given);
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(current, error);
    if (status.type() == fs::file_type::not_found) return {Target::Kind::Nothing, Utf8FromPath(current)};
    if (error) return {Target::Kind::Unreadable, Utf8FromPath(current), error.value()};
    switch (status.type()) {
      case fs::file_type::regular:
        return {Target::Kind::RegularFile, Utf8FromPath(current)};
      case fs::file_type::directory:
        return {Target::Kind::Folder, Utf8FromPath(current)};
      case fs::file_type::symlink:
        break;
      default:
        return {Target::Kind::Other, Utf8FromPath(current)};
    }
    if (IsOpenFileLink(Utf8FromPath(current))) return {Target::Kind::OpenFileLink, Utf8FromPath(current)};
    const fs::path next = fs::read_symlink(current, error);
    if (error) return {Target::Kind::Unreadable, Utf8FromPath(current), error.value()};
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return {Target::Kind::Unreadable, given, ELOOP};
}

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == static_cast<char>(fs::path::preferred_separator));
}

// The stream for what is no regular file; nullptr with errno set when it does not open.
std::FILE* OpenStream(const Target& target) {
  if (target.kind == Target::Kind::OpenFileLink) return OpenThroughOpenFileLink(target.path);
  return OpenExisting(target.path, false);
}

// Writes all of `bytes` and flushes; the errno of the failure, 0 when all went well.
int WriteAll(std::FILE* file, std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

// The temporary file for `target`, created beside it (same folder, so the rename cannot cross
// file systems): "<name>.part-XXXXXXXX", with a random part so that two recorders writing the same
// target do not meet; CreateNewFile refuses a name that exists all the same. Where the folder
// takes no name that long, one exactly as long as the target's own name, its end replaced: a name
// that fits is never lost to its temporary file, and one that does not fit is found out here,
// before a byte is written. `temporary` is set to the file's path; nullptr with errno set when
// it could not be created.
std::FILE* CreateTemporaryFor(const std::string& target, std::string& temporary) {
  constexpr std::string_view kPart = ".part-";
  std::random_device entropy;
  char random[16];
  std::snprintf(random, sizeof random, "%08x", static_cast<unsigned>(entropy()));
  const std::string suffix = std::string(kPart) + random;
  fs::path file(target);
  const std::string name = file.filename().string();
  temporary = target + suffix;
  std::FILE* created = CreateNewFile(temporary);
  if (created != nullptr || errno != ENAMETOOLONG || name.size() <= suffix.size()) return created;
  // Cut at the start of a character, so that a UTF-8 name stays UTF-8 for file systems that
  // insist on it; the cut is made up with '-'.
  std::size_t kept = name.size() - suffix.size();
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  std::string shortened = name.substr(0, kept);
  shortened.append(name.size() - suffix.size() - kept, '-');
  temporary = file.replace_filename(shortened + suffix).string();
  return CreateNewFile(temporary);
}

// Writes and closes `file`; the errno of the first step that failed, 0 when all went well.
int WriteAndClose(std::FILE* file, std::string_view bytes) {
  errno = 0;
  int error = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || !CommitToDisk(file)) {
    error = errno != 0 ? errno : EIO;
  }
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

// 0 when the user may write the existing file at `path`, else why not. Opening it for writing
// asks the system itself (permissions, a read-only mount, a program running from it), and
// changes nothing in it.
int MayWrite(const std::string& path) {
  std::FILE* file = OpenExisting(path, false);
  if (file == nullptr) return errno != 0 ? errno : EACCES;
  std::fclose(file);
  return 0;
}

void RemoveFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(PathFromUtf8(path), ignored);
}

// Writes the regular file (or the place for one) at `target` whole: `where` names it in a failure.
std::optional<WriteFailure> ReplaceWhole(const std::string& where, const Target& target,
                                         std::string_view bytes) {
  if (target.kind == Target::Kind::RegularFile) {
    if (const int error = MayWrite(target.path)) return FailureFromErrno(where, error);
  }
  std::string temporary;
  std::FILE* file = CreateTemporaryFor(target.path, temporary);
  if (file == nullptr) return FailureFromErrno(where, errno);
  if (const int error = WriteAndClose(file, bytes)) {
    RemoveFile(temporary);
    return FailureFromErrno(where, error);
  }
  std::error_code failed;
  if (target.kind == Target::Kind::RegularFile) {
    // The file keeps its permissions; failing that, it gets those of a new file of the user's.
    std::error_code ignored;
    fs::permissions(PathFromUtf8(temporary), fs::status(PathFromUtf8(target.path), ignored).permissions(), ignored);
  }
  fs::rename(PathFromUtf8(temporary), PathFromUtf8(target.path), failed);
  if (failed) {
    RemoveFile(temporary);
    return WriteFailure{where, failed.message(), false};
  }
  return std::nullopt;
}

// Whether a file may be made where the regular file (or the place for one) at `target` is:
// its folder exists and takes a new file, under a name as long as the target's own. The file
// made to find out is removed at once.
std::optional<WriteFailure> TryWhole(const std::string& where, const Target& target) {
  std::string temporary;
  std::FILE* file = CreateTemporaryFor(target.path, temporary);
  if (file == nullptr) return FailureFromErrno(where, errno);
  std::fclose(file);
  RemoveFile(temporary);
  return std::nullopt;
}

}  // namespace

SystemDestination::~SystemDestination() {
  if (stream_ != stdout) std::fclose(stream_);
}

OpenedOutput SystemDestination::Open(const std::string& path, bool writtenAsIs) {
  if (path.empty()) return {};
  if (EndsInSeparator(path)) return {OutputKind::Files, WriteFailure{path, kFolderRefused, false}};
  const Target target = Examine(path);
  switch (target.kind) {
    case Target::Kind::Nothing:
      return {OutputKind::Files, std::nullopt};
    case Target::Kind::RegularFile:
      if (writtenAsIs) {
        if (const int error = MayWrite(target.path)) return {OutputKind::Files, FailureFromErrno(path, error)};
      }
      return {OutputKind::Files, std::nullopt};
    case Target::Kind::Folder:
      return {OutputKind::Files, WriteFailure{path, kFolderRefused, false}};
    case Target::Kind::Unreadable:
      return {OutputKind::Files, FailureFromErrno(path, target.error)};
    case Target::Kind::Other:
    case Target::Kind::OpenFileLink:
      break;
  }
  std::FILE* stream = OpenStream(target);
  if (stream == nullptr) return {OutputKind::Stream, FailureFromErrno(path, errno != 0 ? errno : EIO)};
  if (stream_ != stdout) std::fclose(stream_);
  stream_ = stream;
  streamName_ = path;
  return {OutputKind::Stream, std::nullopt};
}

std::optional<WriteFailure> SystemDestination::TryFile(const std::string& path) {
  if (EndsInSeparator(path)) return WriteFailure{path, kFolderRefused, false};
  const Target target = Examine(path);
  switch (target.kind) {
    case Target::Kind::Nothing:
    case Target::Kind::RegularFile:
      return TryWhole(path, target);
    case Target::Kind::Folder:
      return WriteFailure{path, kFolderRefused, false};
    case Target::Kind::Unreadable:
      return FailureFromErrno(path, target.error);
    case Target::Kind::Other:
    case Target::Kind::OpenFileLink:
      break;
  }
  return std::nullopt;  // written directly when its record comes
}

std::optional<WriteFailure> SystemDestination::ToStream(std::string_view bytes) {
  if (const int error = WriteAll(stream_, bytes)) return FailureFromErrno(streamName_, error);
  return std::nullopt;
}

std::optional<WriteFailure> SystemDestination::ToFile(const std::string& path, std::string_view bytes) {
  if (EndsInSeparator(path)) return WriteFailure{path, kFolderRefused, false};
  const Target target = Examine(path);
  switch (target.kind) {
    case Target::Kind::Nothing:
    case Target::Kind::RegularFile:
      return ReplaceWhole(path, target, bytes);
    case Target::Kind::Folder:
      return WriteFailure{path, kFolderRefused, false};
    case Target::Kind::Unreadable:
      return FailureFromErrno(path, target.error);
    case Target::Kind::Other:
    case Target::Kind::OpenFileLink:
      break;
  }
  // A numbered file that is no regular file: written directly, as a single one would be.
  std::FILE* stream = OpenStream(target);
  if (stream == nullptr) return FailureFromErrno(path, errno != 0 ? errno : EIO);
  int error = WriteAll(stream, bytes);
  if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error != 0) return FailureFromErrno(path, error);
  return std::nullopt;
}

}  // namespace valomer::app
