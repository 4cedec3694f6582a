#pragma once
// Puts a PortServices in place for Module1 for its lifetime, and the previous one back after.

#include "module1.h"
#include "port_services.h"

namespace valomer::testing {

class ScopedPortServices {
 public:
  explicit ScopedPortServices(link::PortServices& services)
      : previous_(Module1::UsePortServices(services)) {}
  ~ScopedPortServices() { Module1::UsePortServices(previous_); }
  ScopedPortServices(const ScopedPortServices&) = delete;
  ScopedPortServices& operator=(const ScopedPortServices&) = delete;

 private:
  link::PortServices& previous_;
};

}  // namespace valomer::testing
