// Compiled into every test program that links the test support (an interface source), so
// that the port variables name no device before main runs, whatever environment the program
// was started in: CTest's, a shell's with real ports in it, or none. No test opens a port
// before main, and tests that want a port of their own set it over these values.

#include "no_device_ports.h"

namespace {

const valomer::testing::NoDevicePorts g_noDevicePorts;

}  // namespace
