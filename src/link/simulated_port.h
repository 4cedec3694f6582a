#pragma once
// Port services whose ports carry a simulated converter module instead of a device: the
// module's counterpart of a serial driver, as a demo device is for a measurement program.
// Each port name has its own module; a port is used exclusively, like a real one.

#include <map>
#include <memory>
#include <string>

#include "port_services.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::link {

class SimulatedPorts : public PortServices {
 public:
  // Handles are counted up from here, far above any file descriptor or Windows handle a
  // platform backend could return, so the two kinds can never be confused.
  static constexpr Handle kFirstHandle = 0x50000000;

  // An empty clock means std::chrono::steady_clock (see SimulatedModule).
  explicit SimulatedPorts(SimulatedModule::Clock clock = {});

  // Opens `name` with the default signal ("sim").
  Handle Open(const std::string& name) override;
  // Opens `name` with a fresh module measuring the signal `specText` describes ("sim:..."). A
  // malformed text, or a port that is already open, fails with one line to stderr.
  Handle OpenWithSpec(const std::string& name, const std::string& specText);

  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;

  // The module on port `name`: the one in use while the port is open, and after closing the
  // last one used (so its record can still be read); nullptr if the port was never opened.
  SimulatedModule* Module(const std::string& name);

 private:
  struct Port {
    SimulatedModule module;
    double latencyUs;
    Handle handle;
    bool open;
  };

  Port* OpenPortOf(Handle handle);
  Handle NextHandle();

  SimulatedModule::Clock clock_;
  std::map<std::string, std::unique_ptr<Port>> ports_;
  std::map<Handle, Port*> open_;
  Handle nextHandle_ = kFirstHandle;
};

}  // namespace valomer::link
