// repeat: the dead time of a run of records ("Ponavljaj meritve"): from the end of one record
// (its supply switched off, as TakeRecord returns) to the first conversion of the next (its RTS
// edge, the conversion thrown away after the supply comes on), on the simulated module, the run
// on its capture thread exactly as the window starts it (RepeatRun, realtime class included)
// and each record handed to an event loop that draws nothing. Also from the end of the last
// conversion of one record, which adds the wait for the last sample's slot. One line:
//   repeat timebase_ms=10 records=N line_us=X dead_p50_us=X dead_max_us=X
//          from_conversion_p50_us=X from_conversion_max_us=X
//
// Usage: repeat [--line-us X] [RECORDS]   (default 101 records: 100 gaps). The realtime class
// needs root or CAP_SYS_NICE; without it the run goes on at the normal class.

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "module1.h"
#include "port_services.h"
#include "repeat_run.h"
#include "time_bases.h"

namespace {

using Clock = std::chrono::steady_clock;
using valomer::link::Escape;

// Lets every line call through and notes, per record, when its supply went off, when its last
// conversion ended, and when the next one's first conversion began. One clock read per call.
class RecordEdges final : public valomer::link::PortServices {
 public:
  RecordEdges() : installed_(Module1::UsePortServices(*this)) {
    supplyOff.reserve(4096);
    lastConversionEnd.reserve(4096);
    firstConversion.reserve(4096);
  }

  valomer::link::Handle Open(const std::string& name) override { return Inner().Open(name); }
  void Close(valomer::link::Handle handle) override { Inner().Close(handle); }
  void EscapeFunction(valomer::link::Handle handle, Escape code) override {
    if (code == Escape::SetRts && awaitingFirst_) {
      firstConversion.push_back(Clock::now());
      awaitingFirst_ = false;
    }
    Inner().EscapeFunction(handle, code);
    const Clock::time_point now = Clock::now();
    if (code == Escape::SetBreak) awaitingFirst_ = true;
    if (code == Escape::ClrBreak) {
      supplyOff.push_back(now);
      lastConversionEnd.push_back(lastLine_);
    } else {
      lastLine_ = now;
    }
  }
  void GetModemStatus(valomer::link::Handle handle, std::uint32_t& status) override {
    Inner().GetModemStatus(handle, status);
  }

  std::vector<Clock::time_point> supplyOff;
  std::vector<Clock::time_point> lastConversionEnd;
  std::vector<Clock::time_point> firstConversion;

 private:
  valomer::link::PortServices& Inner() const { return installed_.Previous(); }

  Module1::ScopedPortServices installed_;
  bool awaitingFirst_ = false;
  Clock::time_point lastLine_{};
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main(int argc, char* argv[]) {
  const double lineUs = valomer::bench::TakeLineUs(argc, argv);
  // Nothing here may reach a real port: the converter is the simulated one on COM2, and COM1
  // names no device.
  setenv("VALOMER_COM1", "/nonexistent/COM1", 1);
  setenv("VALOMER_COM2", valomer::bench::SimulatedSpec(lineUs).c_str(), 1);
  const int records = argc > 1 ? std::max(2, std::atoi(argv[1])) : 101;

  QCoreApplication app(argc, argv);
  RecordEdges edges;
  if (Module1::OpenPort("COM2") == 0) {
    std::fprintf(stderr, "repeat: the simulated module did not open\n");
    return 1;
  }
  const valomer::scope::TimeBase& base = valomer::scope::TimeBaseOf(5);  // 10 ms/div
  int delivered = 0;
  std::atomic<bool> stop{false};
  valomer::window::RepeatRun run(
      stop,
      [&](const valomer::window::RepeatRecord&) {
        if (++delivered >= records) app.quit();
      },
      [&](valomer::window::RepeatEnd) { app.quit(); });
  if (!run.Start({base.recordLength, base.MsPerDivision(), {}})) return 1;
  app.exec();
  run.Stop();
  Module1::ClosePort();

  std::vector<double> dead;
  std::vector<double> fromConversion;
  for (std::size_t k = 0; k + 1 < edges.supplyOff.size() && k + 1 < edges.firstConversion.size(); ++k) {
    dead.push_back(Micros(edges.firstConversion[k + 1] - edges.supplyOff[k]));
    fromConversion.push_back(Micros(edges.firstConversion[k + 1] - edges.lastConversionEnd[k]));
  }
  if (dead.empty()) {
    std::fprintf(stderr, "repeat: no two records\n");
    return 1;
  }
  std::printf(
      "repeat timebase_ms=%d records=%zu line_us=%g dead_p50_us=%.1f dead_max_us=%.1f from_conversion_p50_us=%.1f "
      "from_conversion_max_us=%.1f\n",
      base.MsPerDivision(), dead.size() + 1, lineUs, Median(dead), *std::max_element(dead.begin(), dead.end()),
      Median(fromConversion), *std::max_element(fromConversion.begin(), fromConversion.end()));
  return 0;
}
