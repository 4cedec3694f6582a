#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include "ftdi_port_linux.h"
#include "system_ports.h"
#include "tty_port_linux.h"

namespace valomer::link {

namespace {

// The names in `folder` that are `prefix` and a number, in the order of the numbers.
std::vector<std::string> NumberedNames(const std::filesystem::path& folder, const std::string& prefix) {
  std::vector<std::pair<unsigned long, std::string>> numbered;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
      continue;
    }
    numbered.emplace_back(std::stoul(digits), name);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [number, name] : numbered) names.push_back(std::move(name));
  return names;
}

// Whether the kernel found a UART behind a ttyS name: its serial core reports the port type,
// 0 where there is none (the kernel makes a few such names whatever the machine has). Read
// from sysfs; the device itself is not opened. Where sysfs does not say, the name is offered.
bool HasUart(const std::filesystem::path& root, const std::string& name) {
  std::ifstream type(root / "sys/class/tty" / name / "type");
  int value = -1;
  if (!(type >> value)) return true;
  return value != 0;
}

// The Linux port kinds behind one set of services, each open going by its device's name:
// "ftdi:..." and the by-id path of an FTDI chip with bit-bang go to the FTDI kind, "tty:<path>"
// and every other path to the tty kind. Later calls go to the kind that gave out the handle.
class LinuxPorts : public PortServices {
 public:
  Handle Open(const std::string& device) override {
    constexpr std::string_view kTty = "tty:";
    if (device.starts_with(kTty)) return Own(tty_, tty_.Open(device.substr(kTty.size())));
    if (device.starts_with("ftdi:")) return Own(ftdi_, ftdi_.Open(device));
    if (const auto name = FtdiPortNameForDevice(device)) return Own(ftdi_, ftdi_.Open(*name));
    return Own(tty_, tty_.Open(device));
  }
  void Close(Handle handle) override {
    if (PortServices* kind = KindOf(handle)) {
      owners_.erase(handle);
      kind->Close(handle);
    }
  }
  void EscapeFunction(Handle handle, Escape code) override {
    if (PortServices* kind = KindOf(handle)) kind->EscapeFunction(handle, code);
  }
  void GetModemStatus(Handle handle, std::uint32_t& status) override {
    if (PortServices* kind = KindOf(handle)) kind->GetModemStatus(handle, status);
  }
  RecordStreaming* Streaming(Handle handle) override {
    PortServices* kind = KindOf(handle);
    return kind == nullptr ? nullptr : kind->Streaming(handle);
  }

 private:
  Handle Own(PortServices& kind, Handle handle) {
    if (handle > 0) owners_[handle] = &kind;
    return handle;
  }
  PortServices* KindOf(Handle handle) {
    const auto found = owners_.find(handle);
    return found == owners_.end() ? nullptr : found->second;
  }

  LinuxTtyPorts tty_;
  LinuxFtdiPorts ftdi_;
  std::map<Handle, PortServices*> owners_;
};

}  // namespace

std::unique_ptr<PortServices> MakePlatformPorts() { return std::make_unique<LinuxPorts>(); }

// The PC's first two serial ports, as Linux names them.
std::string DefaultDevicePath(const std::string& comName) {
  if (comName == "COM1") return "/dev/ttyS0";
  if (comName == "COM2") return "/dev/ttyS1";
  return {};
}

// The XDG base directory rule: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string PortSettingsPath(const Environment& environment) {
  std::string folder;
  if (const auto configHome = environment("XDG_CONFIG_HOME"); configHome && configHome->starts_with('/')) {
    folder = *configHome;
  } else if (const auto home = environment("HOME"); home && home->starts_with('/')) {
    folder = *home + "/.config";
  } else {
    return {};
  }
  return folder + "/valomer/ports.conf";
}

std::string_view NewSettingsComment() {
  return "# Valomer's serial ports (see valomer(1)). VALOMER_COM1 and VALOMER_COM2,\n"
         "# where set, count instead of these lines.\n";
}

std::vector<PortCandidate> PortCandidates(const std::string& root) {
  const std::filesystem::path base(root);
  std::vector<std::string> candidates;
  // The stable names of USB adapters, one per adapter and interface, sorted as the shell would.
  std::vector<std::string> byId;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(base / "dev/serial/by-id", error), end; !error && entry != end;
       entry.increment(error)) {
    byId.push_back("/dev/serial/by-id/" + entry->path().filename().string());
  }
  std::sort(byId.begin(), byId.end());
  candidates.insert(candidates.end(), byId.begin(), byId.end());
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const std::string& name : NumberedNames(base / "dev", prefix)) {
      if (std::string_view(prefix) == "ttyS" && !HasUart(base, name)) continue;
      candidates.push_back("/dev/" + name);
    }
  }
  std::vector<PortCandidate> labelled;
  for (std::string& device : candidates) {
    // A by-id name of a chip with bit-bang opens as the ftdi: kind (ftdi_port_linux.cpp).
    const bool clocked = FtdiPortNameForDevice(device, root).has_value();
    labelled.push_back({device, device, clocked});
  }
  return labelled;
}

}  // namespace valomer::link
