// capture: the program's own sampling schedule (TakeRecord, exactly as the Start button runs
// it, realtime class included) on the simulated converter module, once per time base, and
// the time of one trace redraw. For each record:
//   capture timebase_ms=T samples=N total_ms=X p50_us=X p99_9_us=X max_us=X overruns=N
// where the lateness of sample i is its conversion start (as the module saw the RTS edge)
// after slot boundary i-1 = clock start + 0.2 x (i-1) ms (for sample 1: after the end of the
// conversion that is thrown away, which is when it is due), total_ms runs from the clock start
// to the end of the record, and overruns counts conversions that ended after their own
// boundary i. Then:
//   redraw us=X
// the median of repeated RedrawTrace calls on a full record at 200 ms/div.
//
// Usage: capture [ROUNDS]   (each round takes one record per time base; default 1). The
// realtime class needs root or CAP_SYS_NICE; without it the run goes on at the normal class.

#include <QApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_schedule.h"
#include "main_form.h"
#include "main_form_access.h"
#include "module1.h"
#include "module2.h"
#include "port_services.h"
#include "system_ports.h"
#include "time_bases.h"

namespace {

using Clock = std::chrono::steady_clock;
using valomer::link::Escape;

// Lets every line call through and notes when each conversion ends: its eighth DTR clock
// pulse is over. One clock read per conversion is all it adds.
class ConversionEnds final : public valomer::link::PortServices {
 public:
  ConversionEnds() : inner_(Module1::UsePortServices(*this)) { ends.reserve(16384); }
  ~ConversionEnds() override { Module1::UsePortServices(inner_); }

  valomer::link::Handle Open(const std::string& name) override { return inner_.Open(name); }
  void Close(valomer::link::Handle handle) override { inner_.Close(handle); }
  void EscapeFunction(valomer::link::Handle handle, Escape code) override {
    inner_.EscapeFunction(handle, code);
    if (code == Escape::SetRts) pulses_ = 0;
    if (code == Escape::ClrDtr && ++pulses_ == 8) ends.push_back(Clock::now());
  }
  void GetModemStatus(valomer::link::Handle handle, std::uint32_t& status) override {
    inner_.GetModemStatus(handle, status);
  }

  std::vector<Clock::time_point> ends;

 private:
  valomer::link::PortServices& inner_;
  int pulses_ = 0;
};

// The clock start as a steady_clock instant: the elapsed time read between two clock reads.
Clock::time_point ClockStartInstant() {
  const Clock::time_point before = Clock::now();
  const double elapsedMs = Module2::ElapsedMs();
  const Clock::time_point after = Clock::now();
  const auto middle = before + (after - before) / 2;
  return middle - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(elapsedMs));
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> sorted, double share) {
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void MeasureRecord(const valomer::scope::TimeBase& base, std::array<std::int16_t, 13001>& store) {
  ConversionEnds watch;
  Module1::OpenPort("COM2");
  valomer::link::SimulatedModule& module = *valomer::link::SystemSimulatedPorts().Module("COM2");

  valomer::scope::TakeRecord(store, base.recordLength);
  const Clock::time_point done = Clock::now();
  const Clock::time_point start = ClockStartInstant();
  Module1::ClosePort();

  const std::vector<Clock::time_point> starts = module.ConversionStarts();  // 0: thrown away
  const auto slot = [start](int i) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double, std::milli>(valomer::scope::kSampleSpacingMs * i));
  };
  // Sample 1 is due when the thrown-away conversion has ended, every later one at the
  // boundary of the slot before it.
  std::vector<double> lateness;
  int overruns = 0;
  for (int i = 1; i <= base.recordLength && static_cast<std::size_t>(i) < starts.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    const Clock::time_point due = i == 1 && !watch.ends.empty() ? watch.ends[0] : slot(i - 1);
    lateness.push_back(Micros(starts[at] - due));
    if (at < watch.ends.size() && watch.ends[at] > slot(i)) ++overruns;
  }
  std::printf("capture timebase_ms=%s samples=%zu total_ms=%.3f p50_us=%.2f p99_9_us=%.2f max_us=%.2f overruns=%d\n",
              base.readout, lateness.size(), Micros(done - start) / 1000.0, Percentile(lateness, 0.5),
              Percentile(lateness, 0.999), *std::max_element(lateness.begin(), lateness.end()), overruns);
  std::fflush(stdout);
}

void MeasureRedraw(const std::array<std::int16_t, 13001>& record) {
  using Access = valomer::testing::MainFormAccess;
  valomer::window::MainForm form;
  Access::Samples(form) = record;
  Access::Zoom(form) = valomer::scope::ZoomValue::Whole(20);
  Access::ViewStart(form) = 0;
  std::vector<double> times;
  for (int run = 0; run < 200; ++run) {
    const Clock::time_point before = Clock::now();
    form.RedrawTrace();
    times.push_back(Micros(Clock::now() - before));
  }
  std::printf("redraw us=%.1f\n", Percentile(times, 0.5));
}

}  // namespace

int main(int argc, char* argv[]) {
  // Nothing here may reach a real port: the converter is the simulated one on COM2, and COM1
  // names no device.
  setenv("VALOMER_COM1", "/nonexistent/COM1", 1);
  setenv("VALOMER_COM2", "sim:wave=sine,freq=5,amp=100,offset=128", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  QApplication app(argc, argv);
  std::array<std::int16_t, 13001> store{};
  for (int round = 0; round < rounds; ++round) {
    for (const valomer::scope::TimeBase& base : valomer::scope::kTimeBases) MeasureRecord(base, store);
  }
  MeasureRedraw(store);
  return 0;
}
