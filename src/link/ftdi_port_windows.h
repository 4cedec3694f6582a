#pragma once
// FTDI adapters on Windows through FTDI's D2XX library (ftd2xx.dll), which FTDI's standard
// driver installs beside the adapter's virtual COM port. The library is loaded at run time,
// on the first open of an "ftdi:serial=..." port (ftdi_port_name.h): nothing links against it
// and nothing of it ships with the program, so without it this port kind says so in one line
// and COM ports work as ever.
//
// Between records the chip is a UART: the line calls are D2XX's own (RTS, DTR, break, modem
// status), so the supply switch and a triggered record's line path work as on a COM port. A
// record without a trigger is streamed in synchronous bit-bang mode (bitbang_stream.h) and the
// chip is a UART again afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port_services.h"
#include "system_ports.h"

namespace valomer::link {

class D2xxLibrary;

class FtdiD2xxPorts final : public PortServices {
 public:
  // `library`: the DLL's name as LoadLibraryW searches it; FTDI's own by default.
  explicit FtdiD2xxPorts(std::wstring library = L"ftd2xx.dll");
  ~FtdiD2xxPorts() override;
  FtdiD2xxPorts(const FtdiD2xxPorts&) = delete;
  FtdiD2xxPorts& operator=(const FtdiD2xxPorts&) = delete;

  // `name`: "ftdi:serial=...". Opens that adapter, if its chip can clock its modem pins in
  // synchronous bit-bang mode, with the lines at rest; otherwise one line why on stderr.
  Handle Open(const std::string& name) override;
  void Close(Handle handle) override;
  void EscapeFunction(Handle handle, Escape code) override;
  void GetModemStatus(Handle handle, std::uint32_t& status) override;
  RecordStreaming* Streaming(Handle handle) override;

  // Whether `handle` is of the kind this class gives out: odd values in a range of their own,
  // so that they never meet a kernel handle (a multiple of four), which a COM port's is.
  static bool IsItsHandle(Handle handle);

  // The adapters to pick: each FTDI chip of a kind that can, by its serial number, with a
  // label that says it keeps the 0.2 ms timing. None where the library is missing.
  std::vector<PortCandidate> Candidates();

 private:
  class Adapter;
  D2xxLibrary* Library(std::string& why);

  std::wstring libraryName_;
  std::unique_ptr<D2xxLibrary> library_;
  std::map<Handle, std::unique_ptr<Adapter>> adapters_;
  Handle next_;
};

}  // namespace valomer::link
