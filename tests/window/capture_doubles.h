#pragma once
// Doubles for watching a capture run from inside: the recording priority backend, a port
// wrapper that lets every call through to the real services and reports each line change
// first, and a counter in virtual time (virtual_time.h, on a clock of its own). Each puts
// itself in place for its lifetime.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "module1.h"
#include "port_services.h"
#include "recording_priority.h"
#include "virtual_time.h"

namespace valomer::testing {

class WatchedPorts : public link::PortServices {
 public:
  WatchedPorts() : installed_(Module1::UsePortServices(*this)) {}
  WatchedPorts(const WatchedPorts&) = delete;
  WatchedPorts& operator=(const WatchedPorts&) = delete;

  link::Handle Open(const std::string& name) override { return Inner().Open(name); }
  void Close(link::Handle handle) override { Inner().Close(handle); }
  void EscapeFunction(link::Handle handle, link::Escape code) override {
    if (onEscape) onEscape(code);
    Inner().EscapeFunction(handle, code);
  }
  void GetModemStatus(link::Handle handle, std::uint32_t& status) override {
    Inner().GetModemStatus(handle, status);
  }

  std::function<void(link::Escape code)> onEscape;

 private:
  link::PortServices& Inner() const { return installed_.Previous(); }

  Module1::ScopedPortServices installed_;
};

}  // namespace valomer::testing
