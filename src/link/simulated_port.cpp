/*
 * Backs PortServices with one SimulatedModule per port name. ports_ owns the records by name, and
 * open_ maps live handles to them. Every call after Open resolves its handle through OpenPortOf
 * and does nothing for an unknown or closed handle. Line calls spin for the port's latency before
 * they touch the module.
 */
#include "simulated_port.h"

#include <chrono>
#include <limits>
#include <utility>

#include "failure_report.h"

namespace valomer::link {

namespace {

// Busy, like the slow driver call it stands for: the caller gets no chance to do anything else.
void SpinFor(double microseconds) {
  // The default spec has zero latency, so ports opened without latency_us return at once.
  if (microseconds <= 0.0) return;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration<double, std::micro>(microseconds);
  while (std::chrono::steady_clock::now() < until) {
  }
}

std::uint32_t StatusWord(const SimulatedModule& module) {
  std::uint32_t status = 0;
  if (module.Cts()) status |= kCtsOn;
  if (module.Dsr()) status |= kDsrOn;
  if (module.Ri()) status |= kRingOn;
  if (module.Dcd()) status |= kRlsdOn;
  return status;
}

}  // namespace

SimulatedPorts::SimulatedPorts(SimulatedModule::Clock clock) : clock_(std::move(clock)) {}

Handle SimulatedPorts::Open(const std::string& name) { return OpenWithSpec(name, "sim"); }

Handle SimulatedPorts::OpenWithSpec(const std::string& name, const std::string& specText) {
  const SignalSpecParse parsed = ParseSignalSpec(specText);
  if (!parsed.Ok()) {
    ReportOpenFailure(name + " (simulated)", parsed.error, OpenFailure::BadSetting);
    return kInvalidHandle;
  }
  // operator[] makes an empty slot for a new name. Reopening a closed name replaces its record,
  // dropping the previous module and its conversion history.
  std::unique_ptr<Port>& port = ports_[name];
  if (port && port->open) {
    ReportOpenFailure(name + " (simulated)", "already open", OpenFailure::HeldElsewhere);
    return kInvalidHandle;
  }
  const Handle handle = NextHandle();
  // The module is built here, so its signal time axis starts at this open. An empty clock_ is
  // passed on, and the module substitutes steady_clock.
  port = std::make_unique<Port>(
      Port{SimulatedModule(parsed.spec, clock_), parsed.spec.latencyUs, handle, true});
  open_[handle] = port.get();
  return handle;
}

void SimulatedPorts::Close(Handle handle) {
  if (Port* port = OpenPortOf(handle)) {
    port->open = false;
    // The record stays in ports_ with open false, so Module(name) can still read it. Only the
    // handle entry goes, so later calls with it do nothing.
    open_.erase(handle);
  }
}

void SimulatedPorts::EscapeFunction(Handle handle, Escape code) {
  Port* port = OpenPortOf(handle);
  if (port == nullptr) return;
  SpinFor(port->latencyUs);
  SimulatedModule& module = port->module;
  switch (code) {
    case Escape::SetRts: module.SetRts(true); break;
    case Escape::ClrRts: module.SetRts(false); break;
    case Escape::SetDtr: module.SetDtr(true); break;
    case Escape::ClrDtr: module.SetDtr(false); break;
    case Escape::SetBreak: module.SetBreak(true); break;
    case Escape::ClrBreak: module.SetBreak(false); break;
  }
}

void SimulatedPorts::GetModemStatus(Handle handle, std::uint32_t& status) {
  Port* port = OpenPortOf(handle);
  if (port == nullptr) return;
  SpinFor(port->latencyUs);
  status = StatusWord(port->module);
}

SimulatedModule* SimulatedPorts::Module(const std::string& name) {
  const auto found = ports_.find(name);
  return found == ports_.end() ? nullptr : &found->second->module;
}

SimulatedPorts::Port* SimulatedPorts::OpenPortOf(Handle handle) {
  const auto found = open_.find(handle);
  return found == open_.end() ? nullptr : found->second;
}

Handle SimulatedPorts::NextHandle() {
  const Handle handle = nextHandle_;
  // At the type's maximum the count restarts at kFirstHandle rather than going past it.
  nextHandle_ = handle == std::numeric_limits<Handle>::max() ? kFirstHandle : handle + 1;
  return handle;
}

}  // namespace valomer::link
