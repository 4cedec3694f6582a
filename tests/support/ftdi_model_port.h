#pragma once
// A port whose device is the FTDI chip model with the simulated module behind it, in virtual
// time: the bit-bang transport a port kind gives, here over the model, and port services that
// stream records through it. The host comes round every `hostTickNs`, and reads nothing while
// `pause` lasts (a host kept from running).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitbang_stream.h"
#include "ftdi_chip_model.h"
#include "port_services.h"
#include "signal_spec.h"
#include "simulated_module.h"

namespace valomer::testing {

class ModelTransport : public link::BitBangTransport {
 public:
  explicit ModelTransport(FtdiChipModel& chip) : chip_(chip) {}

  std::int64_t nowNs = 1'000'000;
  std::int64_t hostTickNs = 50'000;
  std::int64_t pauseFromNs = 0;  // no reads in [pauseFromNs, pauseToNs) of the transport's time
  std::int64_t pauseToNs = 0;
  std::int64_t unplugAtNs = -1;  // the adapter is pulled out at this time (-1: never)
  std::size_t finished = 0;

  bool Start(std::uint8_t mask, std::uint32_t divisor, int latencyMs, std::string& why) override {
    const bool ok = chip_.Control(nowNs, FtdiChipModel::kReset, 0, 0) &&
                    chip_.Control(nowNs, FtdiChipModel::kLatencyTimer, static_cast<std::uint16_t>(latencyMs), 0) &&
                    chip_.Control(nowNs, FtdiChipModel::kBaudRate, static_cast<std::uint16_t>(divisor & 0xFFFF),
                                  static_cast<std::uint16_t>(divisor >> 16)) &&
                    chip_.Control(nowNs, FtdiChipModel::kBitMode,
                                  static_cast<std::uint16_t>(FtdiChipModel::kSyncBitBang << 8 | mask), 0);
    if (!ok) why = "the adapter refused synchronous bit-bang mode";
    return ok;
  }
  long Write(std::span<const std::uint8_t> bytes, std::string& why) override {
    const auto taken = chip_.BulkOut(nowNs, bytes);
    if (!taken) {
      why = "the adapter is gone";
      return -1;
    }
    return static_cast<long>(*taken);
  }
  bool Read(std::vector<std::uint8_t>& readings, std::string& why) override {
    nowNs += hostTickNs;  // one round of the host's loop
    if (unplugAtNs >= 0 && nowNs >= unplugAtNs) chip_.Unplug();
    if (nowNs >= pauseFromNs && nowNs < pauseToNs) return true;
    for (;;) {
      const auto packet = chip_.BulkIn(nowNs);
      if (!packet) {
        why = "the adapter is gone";
        return false;
      }
      if (packet->size() <= FtdiChipModel::kStatusBytes) return true;
      readings.insert(readings.end(), packet->begin() + FtdiChipModel::kStatusBytes, packet->end());
      if (packet->size() < FtdiChipModel::kPacket) return true;
    }
  }
  void Finish() override {
    ++finished;
    chip_.Control(nowNs, FtdiChipModel::kReset, 0, 0);
  }
  double NowMs() override { return static_cast<double>(nowNs) / 1e6; }

 private:
  FtdiChipModel& chip_;
};

// One adapter, one port: `Open` gives it a handle; line calls do nothing (the chip is a UART
// between records, its lines at rest); records stream through the model.
class FtdiModelPorts : public link::PortServices, public link::RecordStreaming {
 public:
  static constexpr link::Handle kHandle = 0x60000001;

  explicit FtdiModelPorts(link::FtdiChip kind, const std::string& signal = "sim:wave=sine,freq=7,amp=127,offset=128")
      : spec(link::ParseSignalSpec(signal).spec),
        module(spec, [this] { return clock; }),
        chip(kind, module),
        transport(chip) {
    chip.beforeStep = [this](std::int64_t ns) {
      clock = link::SimulatedModule::TimePoint{} + std::chrono::nanoseconds(ns);
    };
  }

  link::Handle Open(const std::string&) override {
    open_ = true;
    return kHandle;
  }
  void Close(link::Handle) override { open_ = false; }
  void EscapeFunction(link::Handle, link::Escape) override { ++lineCalls; }
  void GetModemStatus(link::Handle, std::uint32_t&) override { ++lineCalls; }
  link::RecordStreaming* Streaming(link::Handle handle) override { return open_ && handle == kHandle ? this : nullptr; }
  link::StreamedRecord TakeRecord(link::Handle, int samples, const std::atomic<bool>* stop) override {
    return link::StreamBitBangRecord(transport, link::PinsOf(link::FtdiChip::Ft232r), samples, stop);
  }
  link::LoopbackCheck CheckLoopback(link::Handle, std::size_t bytes, const std::atomic<bool>* stop) override {
    return link::CheckBitBangLoopback(transport, link::PinsOf(link::FtdiChip::Ft232r), bytes, stop);
  }

  link::SignalSpec spec;
  link::SimulatedModule::TimePoint clock{};
  link::SimulatedModule module;
  FtdiChipModel chip;
  ModelTransport transport;
  int lineCalls = 0;

 private:
  bool open_ = false;
};

}  // namespace valomer::testing
