/*
 * Routes ports between the simulated module and the platform backend, and reads and rewrites the
 * user's settings file. PortRouter::Open takes COM1/COM2's value from the VALOMER_ variable, or
 * else from the settings file loaded afresh through LoadPortSettings and PortSetting. It sends
 * values beginning with "sim" to SimulatedPorts and anything else to the platform. owners_
 * remembers which backend gave each handle, so the later calls reach only that one. Reading and
 * rewriting share Trimmed, ParseLine and ForEachLine, so both agree on what a setting line is.
 */
#include "system_ports.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "failure_report.h"
#include "system_text.h"

namespace valomer::link {

namespace {

// Matched as a prefix, so any value beginning with these letters goes to the simulated ports,
// whose spec parser then accepts or rejects it.
constexpr std::string_view kSimulatedPrefix = "sim";
// A settings file is a few lines; anything much larger is not one.
constexpr std::uintmax_t kMostSettingsBytes = 64 * 1024;
// What Windows' Notepad puts before the first line of a file saved as UTF-8.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Exact and case-sensitive: only these two names consult a variable or the settings file, although
// file lines match them in any case.
bool HasVariable(std::string_view name) { return name == "COM1" || name == "COM2"; }

PortRouter& SystemRouter() {
  static PortRouter router(MakePlatformPorts(), ProcessEnvironment);
  return router;
}

std::string_view Trimmed(std::string_view text) {
  // The newline is not in this set because ForEachLine has already split on it. The '\r' covers
  // lines ending in CRLF.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // ASCII letters only. The four-iterator std::equal also fails on any difference in length.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(x) == upper(y);
  });
}

// One setting line: its port name and value; none for a comment, a blank or a stray line.
struct SettingLine {
  std::string_view name;
  std::string_view value;
};
std::optional<SettingLine> ParseLine(std::string_view line) {
  line = Trimmed(line);
  // '#' marks a comment only at the start of the trimmed line; one inside a value stays part of
  // it.
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // The split is at the first '=', so "COM1 = sim:wave=saw" gives the name "COM1" and the value
  // "sim:wave=saw".
  return SettingLine{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
}

// Calls `each` with every line of `text`, without its newline (and without the byte order mark
// before the first: the callers keep it where they write the text again).
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    // A last line without a newline gives npos: substr takes the rest and the loop ends. A
    // trailing newline adds no empty line, because the text is then empty.
    const std::size_t end = text.find('\n');
    each(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

PortServices& SystemPorts() { return SystemRouter(); }
SimulatedPorts& SystemSimulatedPorts() { return SystemRouter().Simulated(); }

std::optional<std::string> ProcessEnvironment(const std::string& variable) {
  return base::EnvironmentVariable(variable);
}

PortSettingsFile LoadPortSettings(const std::string& path) {
  const auto refused = [](std::string reason) {
    return PortSettingsFile{PortSettingsFile::State::Refused, {}, std::move(reason)};
  };
  namespace fs = std::filesystem;
  const fs::path file = base::PathFromUtf8(path);
  std::error_code error;
  // The type of what the path leads to, every link followed; a device or a pipe is never
  // opened, since a read could wait for ever or never end.
  const fs::file_status status = fs::status(file, error);
  // Because status follows links, a link to nothing also reads as not_found, hence the
  // symlink_status check. A truly missing file returns the default state, Missing.
  if (status.type() == fs::file_type::not_found) {
    std::error_code ignored;
    if (fs::is_symlink(fs::symlink_status(file, ignored))) return refused("is a link that leads to no file");
    return {};
  }
  if (error) return refused(error.message());
  if (fs::is_directory(status)) return refused("is a folder");
  if (!fs::is_regular_file(status)) return refused("is not a regular file (a device, a pipe or a socket)");
  const std::string tooLarge = "is larger than " + std::to_string(kMostSettingsBytes) + " bytes";
  const std::uintmax_t size = fs::file_size(file, error);
  if (error) return refused(error.message());
  if (size > kMostSettingsBytes) return refused(tooLarge);
  // errno is cleared so an older value is not reported. When opening leaves errno at zero, the
  // generic reason is used.
  errno = 0;
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    const int opening = errno;
    return refused(opening != 0 ? std::strerror(opening) : "cannot be opened");
  }
  std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return refused("could not be read to its end");
  // It may have grown between the size's check and the read.
  if (text.size() > kMostSettingsBytes) return refused(tooLarge);
  return {PortSettingsFile::State::Read, std::move(text), {}};
}

std::optional<std::string> ReadPortSettings(const std::string& path) {
  PortSettingsFile file = LoadPortSettings(path);
  if (file.state != PortSettingsFile::State::Read) return std::nullopt;
  return std::move(file.text);
}

std::optional<std::string> PortSetting(std::string_view text, std::string_view comName) {
  std::optional<std::string> value;
  ForEachLine(text, [&](std::string_view line) {
    const std::optional<SettingLine> setting = ParseLine(line);
    // Each matching line overwrites the value, so the last one wins. "COM1 =" gives an empty
    // string, not nullopt.
    if (setting && SameName(setting->name, comName)) value = std::string(setting->value);
  });
  return value;
}

std::optional<std::string> WithPortSettings(std::string_view text, const PortValues& settings) {
  for (const auto& [name, value] : settings) {
    if (!value) continue;
    // This check runs before any text is built, and only on values being written. Removals
    // (nullopt) are not checked.
    const bool control = std::any_of(value->begin(), value->end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
    });
    if (control) return std::nullopt;
  }
  const auto lineFor = [](const std::string& name, const std::string& value) {
    std::string line = name + " =";
    const std::string_view trimmed = Trimmed(value);
    // A blank value becomes "COM1 =" with no trailing space. " /dev/ttyUSB0 " becomes "COM1 =
    // /dev/ttyUSB0".
    if (!trimmed.empty()) line.append(" ").append(trimmed);
    return line + "\n";
  };
  std::string result = text.starts_with(kByteOrderMark) ? std::string(kByteOrderMark) : std::string();
  if (text.empty()) {
    result = NewSettingsComment();
  }
  std::map<std::string, bool> written;
  ForEachLine(text, [&](std::string_view line) {
    if (const std::optional<SettingLine> setting = ParseLine(line)) {
      const auto named = std::find_if(settings.begin(), settings.end(),
                                      [&](const auto& entry) { return SameName(setting->name, entry.first); });
      if (named != settings.end()) {
        // The first line naming a port becomes its new line, or nothing when the value is nullopt.
        // Later lines for that port are dropped, and the name is spelled as the settings key gives
        // it.
        if (named->second && !written[named->first]) result += lineFor(named->first, *named->second);
        written[named->first] = true;
        return;
      }
    }
    // Comments, blanks, stray lines and other names are copied unchanged, including any '\r'. A
    // last line that lacked a newline gains one.
    result.append(line).append("\n");
  });
  for (const auto& [name, value] : settings) {
    // Ports whose names no line held are appended after the existing text. Removals add nothing.
    if (value && !written[name]) result += lineFor(name, *value);
  }
  return result;
}

PortRouter::PortRouter(std::unique_ptr<PortServices> platform, Environment environment)
    : platform_(std::move(platform)), environment_(std::move(environment)) {}

Handle PortRouter::Open(const std::string& name) {
  // Where the port's value comes from, as the failure line names it.
  std::optional<std::string> setting;
  std::string emptyMeans;
  if (HasVariable(name)) {
    const std::string variable = "VALOMER_" + name;
    setting = environment_(variable);
    emptyMeans = variable + " is empty";
    // The file is read only when the variable is unset. A set but empty variable already means no
    // port. An empty path skips the file.
    if (const std::string path = setting ? std::string() : PortSettingsPath(environment_); !path.empty()) {
      const PortSettingsFile file = LoadPortSettings(path);
      if (file.state == PortSettingsFile::State::Refused) {
        ReportOpenFailure(name, "not available (settings file " + path + ": " + file.reason + ")",
                          OpenFailure::SettingsRefused);
        return kInvalidHandle;
      }
      if (file.state == PortSettingsFile::State::Read) {
        // A read file with no line for the port leaves setting empty, so the default device
        // applies, as with a missing file.
        setting = PortSetting(file.text, name);
        emptyMeans = name + " is empty in " + path;
      }
    }
  }
  if (setting && setting->starts_with(kSimulatedPrefix)) {
    return OpenOn(simulated_, simulated_.OpenWithSpec(name, *setting));
  }
  const std::string device = setting ? *setting : DefaultDevicePath(name);
  // A value that is present but empty reports NoPortChosen, naming where that value came from. No
  // value and no platform default reports NoSuchPort.
  if (device.empty()) {
    if (setting) {
      ReportOpenFailure(name, "no port (" + emptyMeans + ")", OpenFailure::NoPortChosen);
    } else {
      ReportOpenFailure(name, "no such port", OpenFailure::NoSuchPort);
    }
    return kInvalidHandle;
  }
  return OpenOn(*platform_, platform_->Open(device));
}

Handle PortRouter::OpenOn(PortServices& backend, Handle handle) {
  // A handle of zero or below is not recorded, so calls with it reach no backend.
  if (handle > 0) {
    owners_[handle] = &backend;
  }
  return handle;
}

void PortRouter::Close(Handle handle) {
  if (PortServices* backend = BackendOf(handle)) {
    owners_.erase(handle);
    backend->Close(handle);
  }
}

void PortRouter::EscapeFunction(Handle handle, Escape code) {
  if (PortServices* backend = BackendOf(handle)) {
    backend->EscapeFunction(handle, code);
  }
}

void PortRouter::GetModemStatus(Handle handle, std::uint32_t& status) {
  if (PortServices* backend = BackendOf(handle)) {
    backend->GetModemStatus(handle, status);
  }
}

RecordStreaming* PortRouter::Streaming(Handle handle) {
  PortServices* backend = BackendOf(handle);
  return backend == nullptr ? nullptr : backend->Streaming(handle);
}

PortServices* PortRouter::BackendOf(Handle handle) {
  const auto found = owners_.find(handle);
  return found == owners_.end() ? nullptr : found->second;
}

}  // namespace valomer::link
