// capture: the program's own sampling schedule (TakeRecord, exactly as the Start button runs
// it, realtime class included) on the simulated converter module, once per time base, and
// the time of one trace redraw. First the floor: the plain realtime spin for 0.9 s with one
// conversion per slot, the best this machine allows, spun as many times as make the slots of
// the longest record and pooled, its lateness measured as the records' is:
//   capture floor line_us=X spins=N slots=N p50_us=X p99_9_us=X max_us=X stalls_1ms=N
// Then for each record:
//   capture timebase_ms=T line_us=X samples=N total_ms=X p50_us=X p99_9_us=X max_us=X
//           overruns=N late_1ms=N steps=N steps_in_conversion=N p99_9_vs_floor=X max_vs_floor=X
// where the lateness of sample i is its conversion start (as the module saw the RTS edge)
// after slot boundary i-1 = clock start + 0.2 x (i-1) ms (for sample 1: after the end of the
// conversion that is thrown away, which is when it is due), total_ms runs from the clock start
// to the end of the record, overruns counts conversions that ended after their own boundary
// i, late_1ms the samples 1 ms or more late, steps the realtime ration's steps (moves, class
// switches, blocks) and steps_in_conversion those made between a conversion's RTS edge and the
// end of its eighth clock pulse. Then:
//   redraw us=X
// the median of repeated RedrawTrace calls on a full record at 200 ms/div.
//
// Usage: capture [--line-us X] [ROUNDS]   (each round takes one record per time base; default
// 1; every line call of the simulated port takes X microseconds, default 0). The realtime
// class needs root or CAP_SYS_NICE; without it the run goes on at the normal class.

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

#include "bench_support.h"
#include "capture_schedule.h"
#include "main_form.h"
#include "main_form_access.h"
#include "module1.h"
#include "module2.h"
#include "platform_clock.h"
#include "port_services.h"
#include "system_ports.h"
#include "time_bases.h"

namespace {

using Clock = std::chrono::steady_clock;
using valomer::link::Escape;

// Lets every line call through and notes when each conversion ends: its eighth DTR clock
// pulse is over. One clock read per conversion is all it adds, and two looks at the ration's
// step count, which tell the steps made while a conversion ran.
class ConversionEnds final : public valomer::link::PortServices {
 public:
  ConversionEnds()
      : installed_(Module1::UsePortServices(*this)), priority_(valomer::timing::DefaultPriority()) {
    ends.reserve(16384);
  }

  valomer::link::Handle Open(const std::string& name) override { return Inner().Open(name); }
  void Close(valomer::link::Handle handle) override { Inner().Close(handle); }
  void EscapeFunction(valomer::link::Handle handle, Escape code) override {
    if (code == Escape::SetRts) {
      pulses_ = 0;
      stepsAtStart_ = priority_.StepsMade();
    }
    Inner().EscapeFunction(handle, code);
    if (code == Escape::ClrDtr && ++pulses_ == 8) {
      ends.push_back(Clock::now());
      stepsInConversion += priority_.StepsMade() - stepsAtStart_;
    }
  }
  void GetModemStatus(valomer::link::Handle handle, std::uint32_t& status) override {
    Inner().GetModemStatus(handle, status);
  }

  std::vector<Clock::time_point> ends;
  std::uint64_t stepsInConversion = 0;

 private:
  valomer::link::PortServices& Inner() const { return installed_.Previous(); }

  Module1::ScopedPortServices installed_;
  const valomer::timing::PriorityServices& priority_;
  int pulses_ = 0;
  std::uint64_t stepsAtStart_ = 0;
};

// The clock start as a steady_clock instant: the elapsed time read between two clock reads.
Clock::time_point ClockStartInstant() {
  const Clock::time_point before = Clock::now();
  const double elapsedMs = Module2::ElapsedMs();
  const Clock::time_point after = Clock::now();
  const auto middle = before + (after - before) / 2;
  return middle - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(elapsedMs));
}

// Slot boundary k of a schedule whose clock started at `start`.
Clock::time_point Boundary(Clock::time_point start, int k) {
  return start + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double, std::milli>(valomer::scope::kSampleSpacingMs * k));
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Percentile(std::vector<double> sorted, double share) {
  std::sort(sorted.begin(), sorted.end());
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
  return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

void MeasureRecord(const valomer::scope::TimeBase& base, std::array<std::int16_t, 13001>& store,
                   double lineUs, const valomer::bench::Lateness& floor) {
  ConversionEnds watch;
  Module1::OpenPort("COM2");
  valomer::link::SimulatedModule& module = *valomer::link::SystemSimulatedPorts().Module("COM2");

  const std::uint64_t stepsBefore = valomer::timing::DefaultPriority().StepsMade();
  valomer::scope::TakeRecord(store, base.recordLength);
  const std::uint64_t steps = valomer::timing::DefaultPriority().StepsMade() - stepsBefore;
  const Clock::time_point done = Clock::now();
  const Clock::time_point start = ClockStartInstant();
  Module1::ClosePort();

  const std::vector<Clock::time_point> starts = module.ConversionStarts();  // 0: thrown away
  // Sample 1 is due when the thrown-away conversion has ended, every later one at the
  // boundary of the slot before it.
  std::vector<double> lateness;
  int overruns = 0;
  for (int i = 1; i <= base.recordLength && static_cast<std::size_t>(i) < starts.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    const Clock::time_point due = i == 1 && !watch.ends.empty() ? watch.ends[0] : Boundary(start, i - 1);
    lateness.push_back(Micros(starts[at] - due));
    if (at < watch.ends.size() && watch.ends[at] > Boundary(start, i)) ++overruns;
  }
  const valomer::bench::Lateness summary = valomer::bench::Summarise(lateness);
  std::printf(
      "capture timebase_ms=%s line_us=%g samples=%zu total_ms=%.3f p50_us=%.2f p99_9_us=%.2f "
      "max_us=%.2f overruns=%d late_1ms=%ld steps=%llu steps_in_conversion=%llu%s\n",
      base.readout, lineUs, lateness.size(), Micros(done - start) / 1000.0, summary.p50Us,
      summary.p99_9Us, summary.maxUs, overruns, summary.stalls1ms,
      static_cast<unsigned long long>(steps), static_cast<unsigned long long>(watch.stepsInConversion),
      valomer::bench::VersusFloor(summary, floor).c_str());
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

// One spin of the floor on the same simulated port as the records, each slot's lateness taken
// as a record's is: from the instant the module saw the conversion start.
std::vector<double> SpinFloorOnModule(int slotCount) {
  Module1::OpenPort("COM2");
  const valomer::link::SimulatedModule& module = *valomer::link::SystemSimulatedPorts().Module("COM2");
  static_cast<void>(valomer::bench::SpinFloor(slotCount));
  const Clock::time_point start = ClockStartInstant();
  Module1::ClosePort();
  const std::vector<Clock::time_point> starts = module.ConversionStarts();
  std::vector<double> lateness;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    lateness.push_back(Micros(starts[k] - Boundary(start, static_cast<int>(k))));
  }
  return lateness;
}

// The floor over as many slots as the longest record has.
valomer::bench::Lateness MeasureFloor(double lineUs) {
  int slotCount = 0;
  for (const valomer::scope::TimeBase& base : valomer::scope::kTimeBases) {
    slotCount = std::max(slotCount, static_cast<int>(base.recordLength));
  }
  const valomer::bench::Lateness floor = valomer::bench::MeasureFloor(slotCount, SpinFloorOnModule);
  std::printf(
      "capture floor line_us=%g spins=%d slots=%d p50_us=%.2f p99_9_us=%.2f max_us=%.2f "
      "stalls_1ms=%ld\n",
      lineUs, valomer::bench::FloorSpins(slotCount), slotCount, floor.p50Us, floor.p99_9Us, floor.maxUs,
      floor.stalls1ms);
  std::fflush(stdout);
  // The record after it must not pay for the floor's realtime time.
  valomer::bench::LetTheRealtimeBudgetRecover();
  return floor;
}

}  // namespace

int main(int argc, char* argv[]) {
  const double lineUs = valomer::bench::TakeLineUs(argc, argv);
  // Nothing here may reach a real port: the converter is the simulated one on COM2, and COM1
  // names no device.
  setenv("VALOMER_COM1", "/nonexistent/COM1", 1);
  setenv("VALOMER_COM2", valomer::bench::SimulatedSpec(lineUs).c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;

  QApplication app(argc, argv);
  const valomer::bench::Lateness floor = MeasureFloor(lineUs);
  std::array<std::int16_t, 13001> store{};
  for (int round = 0; round < rounds; ++round) {
    for (const valomer::scope::TimeBase& base : valomer::scope::kTimeBases) {
      MeasureRecord(base, store, lineUs, floor);
    }
  }
  MeasureRedraw(store);
  return 0;
}
