#pragma once
// Doubles for watching a capture run from inside: the recording priority backend, a port
// wrapper that lets every call through to the real services and reports each line change
// first, and a counter in virtual time. Each puts itself in place for its lifetime.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "clock_services.h"
#include "module1.h"
#include "module2.h"
#include "port_services.h"
#include "recording_priority.h"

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

// A counter in virtual time that moves 50 ns with each read and at no other time: the line
// calls take none, so every conversion fits its slot however busy the machine is.
class VirtualCounter : public timing::CounterServices {
 public:
  VirtualCounter() : installed_(Module2::UseCounterServices(*this)) {}
  VirtualCounter(const VirtualCounter&) = delete;
  VirtualCounter& operator=(const VirtualCounter&) = delete;
  std::uint64_t Frequency() override { return 1'000'000'000; }
  std::uint64_t Counter() override { return now_ += 50; }

 private:
  std::uint64_t now_ = 1'000'000'000;
  Module2::ScopedCounterServices installed_;
};

}  // namespace valomer::testing
