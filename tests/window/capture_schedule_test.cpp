// The sampling schedule in virtual time: a counter and a simulated module that share one
// clock, which moves only when the counter is read or a line call is made. Every instant is
// then exact, so the rules of the schedule can be checked without any real timing.

#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture_doubles.h"
#include "capture_schedule.h"
#include "clock_services.h"
#include "module1.h"
#include "module2.h"
#include "simulated_port.h"

using valomer::link::Escape;
using valomer::window::TakeRecord;

namespace {

constexpr std::int64_t kReadNs = 50;        // one counter read
constexpr std::int64_t kSlotNs = 200'000;   // 0.2 ms

// How long each line call of conversion k takes (k = 0 is the one that is thrown away).
using CallCost = std::function<std::int64_t(int conversion)>;

struct VirtualTime {
  std::int64_t now = 1'000'000'000;  // well away from 0, like a real counter
  std::chrono::steady_clock::time_point Point() const {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now));
  }
};

class VirtualCounter : public valomer::timing::CounterServices {
 public:
  explicit VirtualCounter(VirtualTime& time) : time_(time), previous_(&Module2::UseCounterServices(*this)) {}
  ~VirtualCounter() override { Module2::UseCounterServices(*previous_); }
  std::uint64_t Frequency() override { return 1'000'000'000; }
  std::uint64_t Counter() override {
    time_.now += kReadNs;
    return static_cast<std::uint64_t>(time_.now);
  }

 private:
  VirtualTime& time_;
  valomer::timing::CounterServices* previous_;
};

// A simulated module whose line calls take virtual time; it notes when each conversion ends
// (its eighth clock pulse is over).
class VirtualPorts : public valomer::link::PortServices {
 public:
  VirtualPorts(VirtualTime& time, CallCost cost)
      : time_(time),
        cost_(std::move(cost)),
        simulated_([&time] { return time.Point(); }),
        previous_(&Module1::UsePortServices(*this)) {}
  ~VirtualPorts() override { Module1::UsePortServices(*previous_); }

  valomer::link::Handle Open(const std::string& name) override {
    return simulated_.OpenWithSpec(name, "sim:wave=dc,offset=77");
  }
  void Close(valomer::link::Handle handle) override { simulated_.Close(handle); }
  void EscapeFunction(valomer::link::Handle handle, Escape code) override {
    if (code == Escape::SetRts) {
      ++conversion_;
      pulses_ = 0;
    }
    time_.now += cost_(conversion_);
    simulated_.EscapeFunction(handle, code);
    if (code == Escape::ClrDtr && ++pulses_ == 8) ends.push_back(time_.now);
  }
  void GetModemStatus(valomer::link::Handle handle, std::uint32_t& status) override {
    time_.now += cost_(conversion_);
    simulated_.GetModemStatus(handle, status);
  }

  valomer::link::SimulatedModule& Module() { return *simulated_.Module("COM2"); }
  std::vector<std::int64_t> ends;  // by conversion, 0 first

 private:
  VirtualTime& time_;
  CallCost cost_;
  valomer::link::SimulatedPorts simulated_;
  valomer::link::PortServices* previous_;
  int conversion_ = -1;
  int pulses_ = 0;
};

struct Run {
  std::vector<std::int16_t> store;
  std::vector<std::int64_t> starts;  // by conversion, 0 first
  std::vector<std::int64_t> ends;
  std::int64_t clockStart = 0;
  std::int64_t finished = 0;
  std::vector<bool> priority;
};

Run TakeVirtualRecord(CallCost cost, std::size_t storeSize, int count) {
  VirtualTime time;
  VirtualCounter counter(time);
  VirtualPorts ports(time, std::move(cost));
  valomer::testing::RecordingPriority priority;
  Run run;
  run.store.assign(storeSize, -7);
  Module1::OpenPort("COM2");
  TakeRecord(run.store, count);
  run.finished = time.now;
  Module1::ClosePort();
  for (const auto& start : ports.Module().ConversionStarts()) {
    run.starts.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
  }
  run.ends = ports.ends;
  run.clockStart = static_cast<std::int64_t>(Module2::ClockStart);
  run.priority = priority.calls;
  return run;
}

}  // namespace

Q_DECLARE_METATYPE(CallCost)

class CaptureScheduleTest : public QObject {
  Q_OBJECT

 private slots:
  // Sample i's conversion starts at the first moment it may: not before boundary i-1 (0.2 ms
  // x (i-1) after the clock start, never shifted), and not later than the later of that
  // boundary and the end of the previous conversion, give or take one clock read. A
  // conversion that overran is followed at once; once the conversions fit again the samples
  // are back on their boundaries.
  void eachSampleStartsAtItsBoundaryOrAtOnce_data() {
    QTest::addColumn<CallCost>("cost");
    QTest::addColumn<int>("backToBack");  // samples that had to follow an overrun
    QTest::newRow("every conversion fits its slot") << CallCost([](int) { return 1'000; }) << 0;
    // Conversions 10..14 take 0.53 ms each, the others 0.037 ms: samples 11..14 follow a slow
    // one at once, and sample 14 ends 1.65 ms behind its boundary; each fast one then gains
    // 0.163 ms, so samples 15..25 still start at once and sample 26 is back on its boundary.
    QTest::newRow("a stretch of slow conversions")
        << CallCost([](int k) { return k >= 10 && k <= 14 ? 20'000 : 1'000; }) << 15;
    QTest::newRow("every conversion overruns") << CallCost([](int) { return 10'000; }) << 199;
  }
  void eachSampleStartsAtItsBoundaryOrAtOnce() {
    QFETCH(CallCost, cost);
    QFETCH(int, backToBack);
    const int count = 200;
    const Run run = TakeVirtualRecord(cost, 13001, count);

    QCOMPARE(run.starts.size(), std::size_t(count) + 1);
    int followed = 0;
    for (int i = 1; i <= count; ++i) {
      const auto at = static_cast<std::size_t>(i);
      const std::int64_t boundary = run.clockStart + kSlotNs * (i - 1);
      const std::int64_t previousEnd = run.ends[at - 1];
      const std::int64_t latest = std::max(boundary, previousEnd) + 2 * kReadNs + cost(i);
      QVERIFY2(run.starts[at] >= boundary, qPrintable(QStringLiteral("sample %1 early").arg(i)));
      QVERIFY2(run.starts[at] <= latest,
               qPrintable(QStringLiteral("sample %1 waited %2 ns too long").arg(i).arg(run.starts[at] - latest)));
      followed += i > 1 && previousEnd > boundary ? 1 : 0;
    }
    QCOMPARE(followed, backToBack);
    // The last wait runs to the end of the last slot.
    QVERIFY(run.finished >= run.clockStart + kSlotNs * count);
    QCOMPARE(run.priority, (std::vector<bool>{true, false}));
  }

  // Index 0 is never written, and a count longer than the store stops at its last entry.
  void writesOnlyIndicesOneToCount() {
    const auto fast = [](int) { return std::int64_t{1'000}; };
    const Run run = TakeVirtualRecord(fast, 13001, 30);
    QCOMPARE(run.store[0], std::int16_t{-7});
    QVERIFY(std::all_of(run.store.begin() + 1, run.store.begin() + 31, [](std::int16_t v) { return v == 77; }));
    QCOMPARE(run.store[31], std::int16_t{-7});

    const Run past = TakeVirtualRecord(fast, 101, 500);
    QCOMPARE(past.starts.size(), std::size_t{101});
    QVERIFY(std::all_of(past.store.begin() + 1, past.store.end(), [](std::int16_t v) { return v == 77; }));
  }
};

QTEST_APPLESS_MAIN(CaptureScheduleTest)
#include "capture_schedule_test.moc"
