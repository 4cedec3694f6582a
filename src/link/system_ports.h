#pragma once
// The system's ports as Module1 uses them by default. "COM1" and "COM2" go to the simulated
// converter module when VALOMER_COM1 / VALOMER_COM2 begins with "sim", to the device that the
// variable names otherwise, and without a variable to the platform's own port of that name.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "port_services.h"
#include "simulated_port.h"

namespace valomer::link {

// The process-wide instance that Module1 starts with.
PortServices& SystemPorts();
// The simulated ports inside SystemPorts(), for tools and benchmarks that look at the module.
SimulatedPorts& SystemSimulatedPorts();

// Platform part, one file per platform (system_ports_linux.cpp, system_ports_windows.cpp):
// the real port services, and the device that a COM name stands for when no variable names one.
// The platform services' Open takes a device path (what DefaultDevicePath or a variable gives).
std::unique_ptr<PortServices> MakePlatformPorts();
// Empty when the platform has no port of that name.
std::string DefaultDevicePath(const std::string& comName);

// Sends each Open to the simulated module or to the platform by the port's variable, and every
// later call to the backend that opened its handle. A handle that neither backend gave out,
// or one already closed, reaches no backend: no effect, and the status word is left alone.
class PortRouter : public PortServices {
 public:
  // Reads an environment variable; nullopt when it is not set.
  using Environment = std::function<std::optional<std::string>(const std::string& variable)>;

  PortRouter(std::unique_ptr<PortServices> platform, Environment environment);

  // "COM1" / "COM2": VALOMER_COM1 / VALOMER_COM2 beginning with "sim" opens the simulated
  // module with that signal text; any other value is a device path for the platform (an empty
  // one opens nothing); no variable means DefaultDevicePath. Other names: DefaultDevicePath.
  // A failed open writes one line to stderr: the router's own when it opens nothing, else the
  // backend's.
  Handle Open(const std::string& name) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;

  SimulatedPorts& Simulated() { return simulated_; }

 private:
  Handle OpenOn(PortServices& backend, Handle handle);
  PortServices* BackendOf(Handle handle);

  std::unique_ptr<PortServices> platform_;
  Environment environment_;
  SimulatedPorts simulated_;
  std::map<Handle, PortServices*> owners_;
};

}  // namespace valomer::link
