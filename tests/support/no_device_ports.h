#pragma once
// The system's ports in a test program: both port variables on paths that no device can be
// at, for as long as the guard lives. Without them COM1 and COM2 are the machine's own serial
// ports, and a test program started by hand, without CTest's environment, would open them.
// no_device_ports.cpp holds one guard for the whole life of every test program that links the
// test support; tests that need a port set their own value over it with a ScopedEnv.

#include "scoped_env.h"

namespace valomer::testing {

// A folder that does not exist, so nothing can be found under it. The last part of each name is
// no device name on Windows either ("COM1" there would name the port in any folder).
inline constexpr const char* kNoDeviceCom1 = "/nonexistent/valomer-test/no-port-COM1";
inline constexpr const char* kNoDeviceCom2 = "/nonexistent/valomer-test/no-port-COM2";

class NoDevicePorts {
 public:
  NoDevicePorts() = default;
  NoDevicePorts(const NoDevicePorts&) = delete;
  NoDevicePorts& operator=(const NoDevicePorts&) = delete;

 private:
  ScopedEnv com1_{"VALOMER_COM1", kNoDeviceCom1};
  ScopedEnv com2_{"VALOMER_COM2", kNoDeviceCom2};
};

}  // namespace valomer::testing
