#include "system_ports.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "failure_report.h"

namespace valomer::link {

namespace {

constexpr std::string_view kSimulatedPrefix = "sim";

bool HasVariable(const std::string& name) { return name == "COM1" || name == "COM2"; }

std::optional<std::string> ProcessEnvironment(const std::string& variable) {
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

PortRouter& SystemRouter() {
  static PortRouter router(MakePlatformPorts(), ProcessEnvironment);
  return router;
}

}  // namespace

PortServices& SystemPorts() { return SystemRouter(); }
SimulatedPorts& SystemSimulatedPorts() { return SystemRouter().Simulated(); }

PortRouter::PortRouter(std::unique_ptr<PortServices> platform, Environment environment)
    : platform_(std::move(platform)), environment_(std::move(environment)) {}

Handle PortRouter::Open(const std::string& name) {
  const std::optional<std::string> setting =
      HasVariable(name) ? environment_("VALOMER_" + name) : std::nullopt;
  if (setting && setting->starts_with(kSimulatedPrefix)) {
    return OpenOn(simulated_, simulated_.OpenWithSpec(name, *setting));
  }
  const std::string device = setting ? *setting : DefaultDevicePath(name);
  if (device.empty()) {
    ReportOpenFailure(name, setting ? "no port (VALOMER_" + name + " is empty)" : "no such port");
    return kInvalidHandle;
  }
  return OpenOn(*platform_, platform_->Open(device));
}

Handle PortRouter::OpenOn(PortServices& backend, Handle handle) {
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

PortServices* PortRouter::BackendOf(Handle handle) {
  const auto found = owners_.find(handle);
  return found == owners_.end() ? nullptr : found->second;
}

}  // namespace valomer::link
