// RealtimeKit over a private D-Bus bus: the sd-bus client against a stand-in, the Linux
// priority backend asking it from a child process without the right to realtime, and (where
// it can run here) the real rtkit-daemon.
//
// The stand-in carries out the requests only where the test may itself raise a priority
// (root or CAP_SYS_NICE); the tests that need that skip elsewhere.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "priority_linux.h"
#include "thread_classes_linux.h"
#include "private_bus.h"
#include "realtime_kit.h"
#include "realtime_probe.h"

namespace {

using valomer::timing::KitNumber;
using valomer::timing::KitReply;
using valomer::timing::kRealtimeKitBudgetNs;
using valomer::timing::LinuxPriority;
using valomer::timing::ReadSystemRealtimeLimits;
using valomer::timing::RealtimeKit;
using valomer::timing::RealtimeKitConnector;
using valomer::timing::RealtimeOutcome;
using valomer::timing::RealtimeOutcomeText;
using valomer::timing::SystemBusRealtimeKit;
using valomer::timing::testing::ChildRun;
using valomer::timing::testing::HasCapability;
using valomer::timing::testing::PrivateSystemBus;
using valomer::timing::testing::RunUnprivileged;

using Fact = std::function<void(const std::string&, long long)>;

constexpr long long kUnlimited = -1;
constexpr std::int64_t kMsNs = 1'000'000;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

using valomer::timing::testing::RealtimeIsGranted;

int Policy() { return sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }
int Nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

long long AsFact(rlim_t value) {
  return value == RLIM_INFINITY ? kUnlimited : static_cast<long long>(value);
}

std::string AsLimitsText(rlim_t value) {
  return value == RLIM_INFINITY ? "unlimited" : std::to_string(value);
}

std::string OwnRealtimeTimeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  return AsLimitsText(limit.rlim_cur) + "/" + AsLimitsText(limit.rlim_max);
}

// Sets DBUS_SYSTEM_BUS_ADDRESS for the life of the object.
class BusAddress {
 public:
  explicit BusAddress(const std::string& address) {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~BusAddress() {
    if (old_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }

 private:
  std::optional<std::string> old_;
};

// The bus a case asks for: the private one, or (`reachable` false) an address beside it that
// leads nowhere, set in `nowhere` for the case's life; with the stand-in started with
// `standIn` on it, unless that is empty. false: the bus or the stand-in did not come up.
bool SetUpCaseBus(PrivateSystemBus& bus, std::optional<BusAddress>& nowhere, bool reachable,
                  const std::vector<std::string>& standIn) {
  if (!bus.Running()) return false;
  if (!reachable) nowhere.emplace("unix:path=" + bus.Folder() + "/no-such-socket");
  return standIn.empty() || bus.StartStandIn(standIn);
}

// RealtimeKit on the system bus with all the time a loaded machine may need, for the tests
// whose point is not the time-out.
class UnhurriedRealtimeKit final : public RealtimeKitConnector {
 public:
  std::unique_ptr<RealtimeKit> Connect(std::int64_t /*budgetNs*/) override {
    return SystemBusRealtimeKit().Connect(kUnhurriedNs);
  }
  static constexpr std::int64_t kUnhurriedNs = 20'000 * kMsNs;
};

// One run of the backend as a capture makes it: the realtime class, `spinMs` of spinning on
// the clock, the normal class; with what was seen on the way.
void CaptureLikeRun(const Fact& fact, long long spinMs, RealtimeKitConnector& realtimeKit) {
  cpu_set_t cpusBefore{};
  sched_getaffinity(0, sizeof cpusBefore, &cpusBefore);
  const int niceBefore = Nice();
  fact("tid", gettid());
  fact("nice_before", niceBefore);

  LinuxPriority priority(ReadSystemRealtimeLimits(), valomer::timing::kMaxPlaces, realtimeKit);
  priority.SetRealtimeClass(true);
  fact("outcome", static_cast<long long>(priority.LastRealtimeOutcome()));
  fact("policy", Policy());
  fact("reset_on_fork", (sched_getscheduler(0) & SCHED_RESET_ON_FORK) != 0);
  sched_param param{};
  sched_getparam(0, &param);
  fact("priority", param.sched_priority);
  fact("nice", Nice());
  rlimit limit{};
  getrlimit(RLIMIT_RTTIME, &limit);
  fact("rttime_soft", AsFact(limit.rlim_cur));
  fact("rttime_hard", AsFact(limit.rlim_max));
  fact("block_every_ns", priority.Ration().Plan().blockEveryNs);

  bool sawRealtime = false;
  const std::int64_t end = MonotonicNs() + spinMs * kMsNs;
  while (MonotonicNs() < end) {
    priority.OnClockRead();
    sawRealtime = sawRealtime || Policy() == SCHED_RR;
  }
  fact("saw_realtime", sawRealtime);

  priority.SetRealtimeClass(false);
  fact("policy_after", Policy());
  fact("nice_after", Nice());
  getrlimit(RLIMIT_RTTIME, &limit);
  fact("rttime_soft_after", AsFact(limit.rlim_cur));
  fact("rttime_hard_after", AsFact(limit.rlim_max));
  cpu_set_t cpusAfter{};
  sched_getaffinity(0, sizeof cpusAfter, &cpusAfter);
  fact("affinity_kept", CPU_EQUAL(&cpusBefore, &cpusAfter));
}

long long FactOf(const ChildRun& run, const std::string& key) {
  const auto found = run.facts.find(key);
  return found == run.facts.end() ? -999 : std::stoll(found->second);
}

std::string Phrase(RealtimeOutcome outcome) { return std::string(RealtimeOutcomeText(outcome)); }

TEST(SystemBusRealtimeKit, ReadsThePropertiesAndCarriesTheRequests) {
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  ASSERT_TRUE(bus.StartStandIn({"--max-priority", "7", "--rttime-max", "12345", "--min-nice", "-9"}));

  const auto kit = UnhurriedRealtimeKit().Connect(0);
  const KitNumber maxPriority = kit->Property("MaxRealtimePriority");
  const KitNumber maxTime = kit->Property("RTTimeUSecMax");
  const KitNumber minNice = kit->Property("MinNiceLevel");
  EXPECT_EQ(maxPriority.reply, KitReply::Done);
  EXPECT_EQ(maxPriority.value, 7);
  EXPECT_EQ(maxTime.reply, KitReply::Done);
  EXPECT_EQ(maxTime.value, 12345);
  EXPECT_EQ(minNice.reply, KitReply::Done);
  EXPECT_EQ(minNice.value, -9);
  EXPECT_EQ(kit->Property("NoSuchProperty").reply, KitReply::Refused);
  const auto thread = static_cast<std::uint64_t>(gettid());
  EXPECT_EQ(kit->MakeThreadRealtime(thread, 5), KitReply::Done);
  EXPECT_EQ(kit->MakeThreadHighPriority(thread, -9), KitReply::Done);

  const std::string caller = std::to_string(getpid());
  EXPECT_EQ(bus.RecordLines(),
            (std::vector<std::string>{
                "Get MaxRealtimePriority", "Get RTTimeUSecMax", "Get MinNiceLevel",
                "Get NoSuchProperty",
                "MakeThreadRealtime thread=" + std::to_string(thread) + " priority=5 caller=" +
                    caller + " rttime=" + OwnRealtimeTimeLimit(),
                "MakeThreadHighPriority thread=" + std::to_string(thread) + " nice=-9 caller=" +
                    caller}));
}

TEST(SystemBusRealtimeKit, TellsAnAbsentARefusingAndASlowServiceApart) {
  const struct {
    const char* name;
    bool busRunning;
    std::vector<std::string> standIn;  // empty: none on the bus
    KitReply property;
    KitReply request;
  } cases[] = {
      {"no bus at all", false, {}, KitReply::Absent, KitReply::Absent},
      {"no service on the bus", true, {}, KitReply::Absent, KitReply::Absent},
      {"refusing", true, {"--refuse", "properties", "--refuse", "realtime"}, KitReply::Refused,
       KitReply::Refused},
      // A stand-in that answers after 10 s: a client that waited for it would see Done. The
      // request after it finds the conversation's time spent.
      {"slow", true, {"--stall", "properties", "10000"}, KitReply::TimedOut, KitReply::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSystemBus bus;
    std::optional<BusAddress> nowhere;
    ASSERT_TRUE(SetUpCaseBus(bus, nowhere, c.busRunning, c.standIn));

    const bool slow = c.property == KitReply::TimedOut;
    const auto kit = slow ? SystemBusRealtimeKit().Connect(kRealtimeKitBudgetNs)
                          : UnhurriedRealtimeKit().Connect(0);
    EXPECT_EQ(kit->Property("MaxRealtimePriority").reply, c.property);
    EXPECT_EQ(kit->MakeThreadRealtime(static_cast<std::uint64_t>(gettid()), 1), c.request);
  }
}

// The expected record of a child's request, with its thread and process ids.
std::string RealtimeRequest(const ChildRun& run, const std::string& priorityAndLimit) {
  const std::string priority = priorityAndLimit.substr(0, priorityAndLimit.find(' '));
  const std::string limit = priorityAndLimit.substr(priorityAndLimit.find(' ') + 1);
  return "MakeThreadRealtime thread=" + std::to_string(FactOf(run, "tid")) +
         " priority=" + priority + " caller=" + std::to_string(run.pid) + " rttime=" + limit;
}

std::string HighPriorityRequest(const ChildRun& run, int nice) {
  return "MakeThreadHighPriority thread=" + std::to_string(FactOf(run, "tid")) +
         " nice=" + std::to_string(nice) + " caller=" + std::to_string(run.pid);
}

// On one CPU the backend asks RealtimeKit for its nice value before the realtime class, so
// the questions come in another order (DebiansRealtimeKitKeepsTheGrantAcrossAStepOutOnOneCpu
// and AskRealtimeKit's own tests cover that order); the tests that expect the questions of two
// CPUs or more skip there.
bool OneCpuOnly() {
  cpu_set_t allowed{};
  return sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) < 2;
}

// Where the plain request is refused: RealtimeKit's limit is applied before the request, the
// thread that spins is made realtime at the service's highest priority, the ration keeps it
// within the new limit (a plain realtime spin is killed at 40 ms), and at the end of the run
// the class, the nice value, the CPUs and the limit are put back as far as the system allows.
TEST(LinuxPriorityWithRealtimeKit, GetsTheRealtimeClassKeepsWithinItsLimitAndPutsAllBack) {
  if (OneCpuOnly()) GTEST_SKIP() << "one CPU: the nice value is asked for first";
  if (!RealtimeIsGranted()) GTEST_SKIP() << "the stand-in could not carry out the request";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  ASSERT_TRUE(bus.StartStandIn({"--max-priority", "5", "--rttime-max", "40000", "--apply"}));

  const ChildRun run = RunUnprivileged(bus.Folder(), [](const Fact& fact) {
    UnhurriedRealtimeKit realtimeKit;
    CaptureLikeRun(fact, 150, realtimeKit);
  });

  EXPECT_EQ(run.signal, 0) << "the kernel signalled the process";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(RealtimeOutcome::GrantedByRealtimeKit));
  EXPECT_EQ(FactOf(run, "policy"), SCHED_RR);
  EXPECT_EQ(FactOf(run, "priority"), 5);
  EXPECT_EQ(FactOf(run, "rttime_soft"), 40000);
  EXPECT_EQ(FactOf(run, "rttime_hard"), 40000);
  EXPECT_GT(FactOf(run, "block_every_ns"), 0);
  EXPECT_LE(FactOf(run, "block_every_ns"), 20 * kMsNs) << "blocks at half the new limit";
  EXPECT_EQ(bus.RecordLines(),
            (std::vector<std::string>{"Get MaxRealtimePriority", "Get RTTimeUSecMax",
                                      RealtimeRequest(run, "5 40000/40000"), "applied"}));
  EXPECT_EQ(run.stderrText, "");

  EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
  EXPECT_EQ(FactOf(run, "nice_after"), FactOf(run, "nice_before"));
  EXPECT_EQ(FactOf(run, "affinity_kept"), 1);
  // A hard limit, once lowered, can be raised again only with CAP_SYS_RESOURCE.
  const long long limitAfter = HasCapability(CAP_SYS_RESOURCE) ? kUnlimited : 40000;
  EXPECT_EQ(FactOf(run, "rttime_soft_after"), limitAfter);
  EXPECT_EQ(FactOf(run, "rttime_hard_after"), limitAfter);
}

TEST(LinuxPriorityWithRealtimeKit, FallsBackToTheBestNiceValueAndPutsItBack) {
  if (OneCpuOnly()) GTEST_SKIP() << "one CPU: the nice value is asked for first";
  if (!RealtimeIsGranted()) GTEST_SKIP() << "the stand-in could not carry out the request";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  ASSERT_TRUE(bus.StartStandIn({"--refuse", "realtime", "--min-nice", "-11", "--apply"}));

  const ChildRun run = RunUnprivileged(bus.Folder(), [](const Fact& fact) {
    UnhurriedRealtimeKit realtimeKit;
    CaptureLikeRun(fact, 10, realtimeKit);
  });

  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(RealtimeOutcome::HighPriorityOnly));
  EXPECT_EQ(FactOf(run, "policy"), SCHED_OTHER);
  EXPECT_EQ(FactOf(run, "nice"), -11);
  EXPECT_EQ(FactOf(run, "nice_after"), FactOf(run, "nice_before"));
  EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
  EXPECT_EQ(bus.RecordLines(),
            (std::vector<std::string>{"Get MaxRealtimePriority", "Get RTTimeUSecMax",
                                      RealtimeRequest(run, "20 200000/200000"),
                                      "Get MinNiceLevel", HighPriorityRequest(run, -11),
                                      "applied"}));
  EXPECT_EQ(run.stderrText, "valomer: " + Phrase(RealtimeOutcome::HighPriorityOnly) +
                                "; the run goes on at the normal class\n");
}

// Each way RealtimeKit can fail leaves the run at the normal class, and the line on stderr
// says which it was.
TEST(LinuxPriorityWithRealtimeKit, AnAbsentSlowOrRefusingServiceLeavesTheNormalClass) {
  const struct {
    const char* name;
    bool busRunning;
    std::vector<std::string> standIn;  // empty: none on the bus
    RealtimeOutcome outcome;
    std::size_t questions;  // how many lines the stand-in recorded
  } cases[] = {
      {"no bus", false, {}, RealtimeOutcome::NoRealtimeKit, 0},
      {"no service on the bus", true, {}, RealtimeOutcome::NoRealtimeKit, 0},
      {"slow", true, {"--stall", "properties", "10000"}, RealtimeOutcome::RealtimeKitTimedOut, 1},
      {"refusing", true, {"--refuse", "realtime", "--refuse", "high"},
       RealtimeOutcome::RealtimeKitRefused, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateSystemBus bus;
    std::optional<BusAddress> nowhere;
    ASSERT_TRUE(SetUpCaseBus(bus, nowhere, c.busRunning, c.standIn));

    const bool slow = c.outcome == RealtimeOutcome::RealtimeKitTimedOut;
    const ChildRun run = RunUnprivileged(bus.Folder(), [slow](const Fact& fact) {
      UnhurriedRealtimeKit unhurried;
      CaptureLikeRun(fact, 5, slow ? SystemBusRealtimeKit() : unhurried);
    });

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(c.outcome));
    EXPECT_EQ(FactOf(run, "policy"), SCHED_OTHER);
    EXPECT_EQ(FactOf(run, "saw_realtime"), 0);
    EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
    EXPECT_EQ(FactOf(run, "nice_after"), FactOf(run, "nice_before"));
    EXPECT_EQ(run.stderrText,
              "valomer: " + Phrase(c.outcome) + "; the run goes on at the normal class\n");
    EXPECT_EQ(bus.RecordLines().size(), c.questions);
  }
}

// A service too slow to answer in time may still grant the request afterwards, in the middle
// of the run: the thread must then already be kept within the limit (a plain realtime spin is
// killed 30 ms after the grant).
TEST(LinuxPriorityWithRealtimeKit, ARealtimeGrantThatComesLateIsKeptWithinTheLimitToo) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "the stand-in could not carry out the request";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  ASSERT_TRUE(bus.StartStandIn({"--stall", "realtime", "400", "--rttime-max", "30000", "--apply"}));

  const ChildRun run = RunUnprivileged(bus.Folder(), [](const Fact& fact) {
    CaptureLikeRun(fact, 1500, SystemBusRealtimeKit());
  });

  EXPECT_EQ(run.signal, 0) << "the kernel signalled the process";
  EXPECT_EQ(run.exitCode, 0);
  // The premise: the request reached the stand-in within the conversation's time, and the
  // stand-in granted it while the run lasted. A machine busy enough to hold the bus or the
  // stand-in off for longer leaves nothing to show.
  const std::vector<std::string> record = bus.RecordLines();
  const auto said = [&record](const std::string& start) {
    return std::any_of(record.begin(), record.end(),
                       [&start](const std::string& line) { return line.rfind(start, 0) == 0; });
  };
  if (!said("MakeThreadRealtime")) {
    GTEST_SKIP() << "the realtime request did not reach the stand-in within "
                 << kRealtimeKitBudgetNs / kMsNs << " ms: the machine is too busy for this test";
  }
  if (!said("applied")) {
    GTEST_SKIP() << "the stand-in granted the request only after the run (" << record.back()
                 << "): the machine is too busy for this test";
  }
  EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(RealtimeOutcome::RealtimeKitTimedOut));
  EXPECT_EQ(FactOf(run, "policy"), SCHED_OTHER) << "not granted yet when the request gave up";
  EXPECT_EQ(FactOf(run, "saw_realtime"), 1) << "granted during the run";
  EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
  EXPECT_EQ(run.stderrText, "valomer: " + Phrase(RealtimeOutcome::RealtimeKitTimedOut) +
                                "; the run goes on at the normal class\n");
}

// RealtimeKit as a script, for the backend's renewals of a grant: the conversation's questions
// are answered as the real service does by default, each renewal from `renewals` in turn (the
// last answer repeated); an answer is held back from every look that does not wait while
// `answerOnlyWhenWaited`. Nothing is done to the thread, which stays at the normal class, so
// every step back in must ask again.
struct KitScript {
  std::vector<KitReply> renewals;
  bool answerOnlyWhenWaited = false;
  long long sent = 0;
  long long priority = 0;
  long long waitedLooks = 0;  // looks at the answer that waited for it
};

class ScriptedRenewals final : public RealtimeKitConnector {
 public:
  explicit ScriptedRenewals(KitScript& script) : script_(script) {}
  std::unique_ptr<RealtimeKit> Connect(std::int64_t /*budgetNs*/) override {
    return std::make_unique<Kit>(script_);
  }

 private:
  class Kit final : public RealtimeKit {
   public:
    explicit Kit(KitScript& script) : script_(script) {}
    KitNumber Property(const char* name) override {
      const std::string property = name;
      if (property == "MaxRealtimePriority") return {KitReply::Done, 20};
      if (property == "RTTimeUSecMax") return {KitReply::Done, 200'000};
      return {KitReply::Done, -15};
    }
    KitReply MakeThreadRealtime(std::uint64_t, std::uint32_t) override { return KitReply::Done; }
    KitReply MakeThreadHighPriority(std::uint64_t, std::int32_t) override { return KitReply::Done; }
    void SendThreadRealtime(std::uint64_t, std::uint32_t priority, std::int64_t) override {
      const std::size_t at =
          std::min(static_cast<std::size_t>(script_.sent), script_.renewals.size() - 1);
      ++script_.sent;
      script_.priority = priority;
      awaited_ = script_.renewals[at];
    }
    std::optional<KitReply> Answer(std::int64_t waitNs) override {
      if (waitNs > 0) ++script_.waitedLooks;
      if (script_.answerOnlyWhenWaited && waitNs <= 0) return std::nullopt;
      const std::optional<KitReply> answer = awaited_;
      awaited_.reset();
      return answer;
    }

   private:
    KitScript& script_;
    std::optional<KitReply> awaited_;
  };

  KitScript& script_;
};

std::string TemporaryFolder() {
  char folder[] = "/tmp/valomer-renewal-XXXXXX";
  return mkdtemp(folder) == nullptr ? "" : folder;
}

// On one CPU the ration steps out of the class and back in; RealtimeKit's grant ends at each step
// out, so each step back in asks for it again, without waiting in the slot for the answer (only
// the end of the run waits for one still due). A refusal, or a service gone, ends the ration for
// the run, and the outcome says so instead of the grant; an answer that does not come leaves the
// run as planned (it may still be a grant, and the next step in asks again).
TEST(LinuxPriorityWithRealtimeKit, AsksAgainAtEachStepBackInAndOwnsUpToARefusal) {
  const struct {
    const char* name;
    std::vector<KitReply> renewals;
    bool answerOnlyWhenWaited;
    RealtimeOutcome outcome;
    long long sent;  // -1: at least two
    bool rationed;   // the ration still runs at the end of the spin
  } cases[] = {
      {"granted each time", {KitReply::Done}, false, RealtimeOutcome::GrantedByRealtimeKit, -1,
       true},
      // One request at a time: while it is unanswered, a step in does not ask again; the end
      // of the run waits for the answer.
      {"granted, answered only when waited for", {KitReply::Done}, true,
       RealtimeOutcome::GrantedByRealtimeKit, 1, true},
      {"never answered in time", {KitReply::TimedOut}, false,
       RealtimeOutcome::GrantedByRealtimeKit, -1, true},
      {"refused at the second request", {KitReply::Done, KitReply::Refused}, false,
       RealtimeOutcome::RealtimeKitNotRenewed, 2, false},
      {"gone", {KitReply::Absent}, false, RealtimeOutcome::RealtimeKitNotRenewed, 1, false},
  };
  const std::string folder = TemporaryFolder();
  ASSERT_FALSE(folder.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = RunUnprivileged(folder, [&c](const Fact& fact) {
      KitScript script{c.renewals, c.answerOnlyWhenWaited};
      ScriptedRenewals kit(script);
      // A budget of 57 ms in every 60 ms: some 23 ms in the class, then as long out of it.
      valomer::timing::RealtimeLimits limits = ReadSystemRealtimeLimits();
      limits.runtimeUs = 57'000;
      limits.periodUs = 60'000;
      LinuxPriority priority(limits, 1, kit);
      priority.SetRealtimeClass(true);
      // A capture's slots: the slack named, spun out, then a conversion's 50 us of work.
      const std::int64_t end = MonotonicNs() + 200 * kMsNs;
      while (MonotonicNs() < end) {
        priority.OnSlack(150'000);
        for (const std::int64_t spin : {150'000, 50'000}) {
          const std::int64_t until = MonotonicNs() + spin;
          while (MonotonicNs() < until) priority.OnClockRead();
        }
      }
      fact("rationed", priority.Ration().Wanted());
      priority.SetRealtimeClass(false);
      fact("outcome", static_cast<long long>(priority.LastRealtimeOutcome()));
      fact("sent", script.sent);
      fact("priority", script.priority);
      fact("waited_looks", script.waitedLooks);
      fact("policy_after", Policy());
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(c.outcome));
    if (c.sent < 0) {
      EXPECT_GE(FactOf(run, "sent"), 2);
    } else {
      EXPECT_EQ(FactOf(run, "sent"), c.sent);
    }
    EXPECT_EQ(FactOf(run, "priority"), 20) << "asked at the priority granted first";
    EXPECT_EQ(FactOf(run, "rationed"), c.rationed);
    if (c.answerOnlyWhenWaited) {
      EXPECT_EQ(FactOf(run, "waited_looks"), 1) << "only the end of the run waits for it";
    }
    EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
  }
  std::filesystem::remove_all(folder);
}

TEST(LinuxPriorityWithRealtimeKit, NothingIsAskedWhenThePlainRequestIsGranted) {
  if (!RealtimeIsGranted()) GTEST_SKIP() << "SCHED_FIFO is not granted here";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  ASSERT_TRUE(bus.StartStandIn({}));

  LinuxPriority priority;
  priority.SetRealtimeClass(true);
  const RealtimeOutcome outcome = priority.LastRealtimeOutcome();
  const int policy = Policy();
  priority.SetRealtimeClass(false);

  EXPECT_EQ(outcome, RealtimeOutcome::GrantedDirectly);
  EXPECT_EQ(policy, SCHED_FIFO);
  EXPECT_EQ(bus.RecordLines(), std::vector<std::string>{});
}

// The real service on a private bus, with a stand-in polkit authority that allows everything.
// It needs root (it starts as root, keeps CAP_SYS_NICE and drops to its own user). Its own
// resource limits stay off: they include an RLIMIT_NPROC of 3 for its user, which a system
// rtkit-daemon running as the same user would leave no room under for this one's threads.
TEST(LinuxPriorityWithRealtimeKit, TheRealRealtimeKitGrantsTheRealtimeClass) {
  if (OneCpuOnly()) GTEST_SKIP() << "one CPU: the nice value is asked for first";
  if (std::string(VALOMER_RTKIT_DAEMON).empty()) GTEST_SKIP() << "rtkit-daemon is not installed";
  if (geteuid() != 0 || !RealtimeIsGranted()) GTEST_SKIP() << "rtkit-daemon needs root";
  if (getpwnam("rtkit") == nullptr) GTEST_SKIP() << "no user rtkit to run rtkit-daemon as";
  PrivateSystemBus bus;
  ASSERT_TRUE(bus.Running());
  const std::string polkitRecord = bus.Folder() + "/polkit.txt";
  ASSERT_TRUE(bus.Start({VALOMER_STAND_IN, "--record", polkitRecord, "--polkit"}, "ready"));
  ASSERT_TRUE(bus.Start({VALOMER_RTKIT_DAEMON, "--no-limit-resources"}, ""));
  bool serving = false;
  for (int attempt = 0; attempt < 100 && !serving; ++attempt) {
    serving = SystemBusRealtimeKit().Connect(kRealtimeKitBudgetNs)->Property("RTTimeUSecMax").reply ==
              KitReply::Done;
    if (!serving) usleep(50'000);
  }
  ASSERT_TRUE(serving) << valomer::timing::testing::ReadWholeFile(bus.Log());

  const ChildRun run = RunUnprivileged(bus.Folder(), [](const Fact& fact) {
    UnhurriedRealtimeKit realtimeKit;
    CaptureLikeRun(fact, 450, realtimeKit);  // more than twice its 200 ms limit
  });

  EXPECT_EQ(run.signal, 0) << "the kernel signalled the process";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(FactOf(run, "outcome"), static_cast<long long>(RealtimeOutcome::GrantedByRealtimeKit))
      << run.stderrText << valomer::timing::testing::ReadWholeFile(bus.Log());
  EXPECT_EQ(FactOf(run, "policy"), SCHED_RR);
  EXPECT_EQ(FactOf(run, "reset_on_fork"), 1);
  EXPECT_EQ(FactOf(run, "priority"), 20);
  EXPECT_EQ(FactOf(run, "rttime_hard"), 200000);
  EXPECT_EQ(FactOf(run, "policy_after"), SCHED_OTHER);
  EXPECT_EQ(valomer::timing::testing::ReadWholeFile(polkitRecord),
            "CheckAuthorization org.freedesktop.RealtimeKit1.acquire-real-time\n");
}

// What a command printed on stdout, its stderr and its exit status.
struct CommandRun {
  std::string out;
  std::string err;
  int status = -1;
};

CommandRun RunCommand(const std::vector<std::string>& argv, const std::string& errPath) {
  std::string command;
  for (const std::string& arg : argv) command += "'" + arg + "' ";
  command += "2>'" + errPath + "'";
  CommandRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.out.append(buffer, got);
  }
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = valomer::timing::testing::ReadWholeFile(errPath);
  return run;
}

long long FactIn(const std::string& text, const std::string& key) {
  for (const std::string& line : valomer::timing::testing::Lines(text)) {
    if (line.rfind(key + "=", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  }
  return -999;
}

// Debian's own RealtimeKit as a desktop has it (rtkit-daemon on a system bus with the system
// policy, asking Debian's polkitd, whose rule allows its actions), and the backend run as an
// unprivileged user on one CPU, where the ration must step out of the class and back in: the
// thread is back at realtime after a step out, and the grant is still the outcome. With the
// service's limit on requests set low, the grant is lost at the step in past the limit: the
// run goes on at the normal class, and the outcome names that instead of the grant.
TEST(LinuxPriorityWithRealtimeKit, DebiansRealtimeKitKeepsTheGrantAcrossAStepOutOnOneCpu) {
  if (geteuid() != 0) GTEST_SKIP() << "rtkit-daemon needs root to start";
  if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody to run the capture as";
  cpu_set_t allowed{};
  sched_getaffinity(0, sizeof allowed, &allowed);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(static_cast<std::size_t>(cpu), &allowed)) ++cpu;
  const std::string folder = TemporaryFolder();
  ASSERT_FALSE(folder.empty());

  const struct {
    const char* name;
    std::vector<std::string> rtkitOptions;
    RealtimeOutcome outcome;
    bool rationed;
  } cases[] = {
      {"as Debian ships it", {}, RealtimeOutcome::GrantedByRealtimeKit, true},
      // The first two requests (the nice value, the realtime class) and one more: the step
      // in after that is refused.
      {"three requests in 20 s allowed", {"--actions-per-burst-max=3"},
       RealtimeOutcome::RealtimeKitNotRenewed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{VALOMER_SYSTEM_REALTIME_KIT};
    argv.insert(argv.end(), c.rtkitOptions.begin(), c.rtkitOptions.end());
    for (const char* arg : {"--", "setpriv", "--reuid=nobody", "--regid=nogroup",
                            "--clear-groups", "--inh-caps=-all", "taskset", "-c"}) {
      argv.emplace_back(arg);
    }
    argv.push_back(std::to_string(cpu));
    argv.emplace_back(VALOMER_STEP_OUT_PROBE);
    const CommandRun run = RunCommand(argv, folder + "/stderr.txt");
    if (run.status == 77) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const auto timedOut = static_cast<long long>(RealtimeOutcome::RealtimeKitTimedOut);
    if (FactIn(run.out, "outcome") == timedOut) {
      GTEST_SKIP() << "RealtimeKit did not answer the first request within "
                   << kRealtimeKitBudgetNs / kMsNs << " ms: the machine is too busy for it";
    }

    EXPECT_EQ(FactIn(run.out, "places"), 1);
    EXPECT_EQ(FactIn(run.out, "realtime_first"), 1) << run.out;
    EXPECT_GE(FactIn(run.out, "step_outs"), 1) << run.out;
    EXPECT_GE(FactIn(run.out, "regains"), 1) << "back at realtime after a step out\n" << run.out;
    EXPECT_EQ(FactIn(run.out, "nice_out"), -15) << "out of the class at RealtimeKit's best nice";
    EXPECT_EQ(FactIn(run.out, "outcome"), static_cast<long long>(c.outcome)) << run.out;
    EXPECT_EQ(FactIn(run.out, "rationed"), c.rationed) << run.out;
    EXPECT_EQ(FactIn(run.out, "policy_after"), SCHED_OTHER);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
