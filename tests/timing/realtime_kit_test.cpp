// The questions put to RealtimeKit and what follows from each answer, on a scripted service.

#include "realtime_kit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using valomer::timing::AskRealtimeKit;
using valomer::timing::KitNumber;
using valomer::timing::KitReply;
using valomer::timing::RealtimeKit;
using valomer::timing::RealtimeOutcome;

// Short aliases keep the case tables below readable; kLate stands for a question whose answer did
// not come in time.
constexpr KitReply kDone = KitReply::Done;
constexpr KitReply kAbsent = KitReply::Absent;
constexpr KitReply kLate = KitReply::TimedOut;
constexpr KitReply kNo = KitReply::Refused;

// Answers each question as scripted (a question left out is answered Done, with the real
// service's defaults) and notes every question, in order.
class ScriptedKit final : public RealtimeKit {
 public:
  // Each property answers Done by default: a top realtime priority of 20, a time limit of 200000
  // us and a lowest nice value of -15. A case overrides only the entries it names.
  std::map<std::string, KitNumber> properties{{"MaxRealtimePriority", {kDone, 20}},
                                              {"RTTimeUSecMax", {kDone, 200'000}},
                                              {"MinNiceLevel", {kDone, -15}}};
  KitReply realtime = kDone;
  KitReply high = kDone;
  // Every question asked, in order, as text such as "Get MinNiceLevel" or "MakeThreadRealtime 4242
  // 20". The cases compare this whole list, so a question asked in the wrong order, asked twice or
  // asked when it should not be fails the test.
  std::vector<std::string> asked;

  KitNumber Property(const char* name) override {
    asked.push_back(std::string("Get ") + name);
    // at() throws std::out_of_range for a property name not in the map, so a question about any
    // other property fails the test instead of getting a made-up answer.
    return properties.at(name);
  }
  KitReply MakeThreadRealtime(std::uint64_t thread, std::uint32_t priority) override {
    asked.push_back("MakeThreadRealtime " + std::to_string(thread) + " " +
                    std::to_string(priority));
    return realtime;
  }
  KitReply MakeThreadHighPriority(std::uint64_t thread, std::int32_t nice) override {
    asked.push_back("MakeThreadHighPriority " + std::to_string(thread) + " " +
                    std::to_string(nice));
    return high;
  }
  // Asked only during a run, never by AskRealtimeKit.
  void SendThreadRealtime(std::uint64_t thread, std::uint32_t priority, std::int64_t) override {
    asked.push_back("SendThreadRealtime " + std::to_string(thread) + " " +
                    std::to_string(priority));
  }
  // The script never holds a pending answer, so nothing asked in it is answered after the fact.
  std::optional<KitReply> Answer(std::int64_t) override { return std::nullopt; }
};

const std::string kGetMax = "Get MaxRealtimePriority";
const std::string kGetTime = "Get RTTimeUSecMax";
const std::string kGetNice = "Get MinNiceLevel";

TEST(AskRealtimeKit, AsksInOrderAndFollowsEachAnswer) {
  // In each case the realtime and high fields are the replies to the two thread requests.
  // limitKeepsRation is what the limit callback returns. The last three fields are the expected
  // result.
  struct Case {
    const char* name;
    std::map<std::string, KitNumber> properties;  // on top of the defaults
    KitReply realtime = kDone;
    KitReply high = kDone;
    bool limitKeepsRation = true;
    std::vector<std::string> asked;  // "limit N": the time limit was brought within N us
    RealtimeOutcome outcome;
    bool mayBeRealtime = false;
    bool mayHaveNewNice = false;
  };
  // The request is always for thread 4242 at priority 80. The cases show how priority and nice
  // values are derived. A service top of 99 gives min(99, 80) = 80, and a top of 20 gives 20. A
  // top of 0 skips the limit and the realtime request and goes straight to the nice value. A
  // MinNiceLevel of -40 is clamped to -20. A MinNiceLevel of 0 means nothing better than the
  // default, so no high-priority request is sent.
  const std::vector<Case> cases = {
      {"granted, at the service's highest priority", {}, kDone, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20"},
       RealtimeOutcome::GrantedByRealtimeKit, true, false},
      {"a service that allows more than we want", {{"MaxRealtimePriority", {kDone, 99}}}, kDone,
       kDone, true, {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 80"},
       RealtimeOutcome::GrantedByRealtimeKit, true, false},
      {"not on the bus", {{"MaxRealtimePriority", {kAbsent, 0}}}, kDone, kDone, true, {kGetMax},
       RealtimeOutcome::NoRealtimeKit, false, false},
      {"silent on its limit", {{"RTTimeUSecMax", {kLate, 0}}}, kDone, kDone, true,
       {kGetMax, kGetTime}, RealtimeOutcome::RealtimeKitTimedOut, false, false},
      {"refuses to tell", {{"MaxRealtimePriority", {kNo, 0}}}, kDone, kDone, true, {kGetMax},
       RealtimeOutcome::RealtimeKitRefused, false, false},
      {"realtime refused, high priority granted", {}, kNo, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20", kGetNice,
        "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::HighPriorityOnly, false, true},
      {"both refused", {}, kNo, kNo, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20", kGetNice,
        "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::RealtimeKitRefused, false, false},
      // An answer that comes late can still be a grant: the thread must be kept as if realtime.
      {"realtime unanswered", {}, kLate, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20"},
       RealtimeOutcome::RealtimeKitTimedOut, true, false},
      {"high priority unanswered", {}, kNo, kLate, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20", kGetNice,
        "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::RealtimeKitTimedOut, false, true},
      {"gone after the limits were read", {}, kAbsent, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20"},
       RealtimeOutcome::NoRealtimeKit, false, false},
      {"a limit too tight to keep to", {{"RTTimeUSecMax", {kDone, 1'500}}}, kDone, kDone, false,
       {kGetMax, kGetTime, "limit 1500", kGetNice, "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::HighPriorityOnly, false, true},
      {"no realtime priority to hand out", {{"MaxRealtimePriority", {kDone, 0}}}, kDone, kDone,
       true, {kGetMax, kGetTime, kGetNice, "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::HighPriorityOnly, false, true},
      {"no nice value below the default", {{"MinNiceLevel", {kDone, 0}}}, kNo, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20", kGetNice},
       RealtimeOutcome::RealtimeKitRefused, false, false},
      {"a nice value beyond the kernel's", {{"MinNiceLevel", {kDone, -40}}}, kNo, kDone, true,
       {kGetMax, kGetTime, "limit 200000", "MakeThreadRealtime 4242 20", kGetNice,
        "MakeThreadHighPriority 4242 -20"},
       RealtimeOutcome::HighPriorityOnly, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKit kit;
    // Map assignment replaces only the named defaults, so the other properties keep their Done
    // answers.
    for (const auto& [name, number] : c.properties) kit.properties[name] = number;
    kit.realtime = c.realtime;
    kit.high = c.high;
    // The callback writes its "limit N" entry into the same list as the questions. The test
    // therefore checks both the value passed, which is RTTimeUSecMax in microseconds, and when the
    // limit is applied: after both reads and before any realtime request.
    const auto result = AskRealtimeKit(kit, 4242, 80, [&](std::int64_t maxUs) {
      kit.asked.push_back("limit " + std::to_string(maxUs));
      return c.limitKeepsRation;
    });
    EXPECT_EQ(kit.asked, c.asked);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.mayBeRealtime, c.mayBeRealtime);
    EXPECT_EQ(result.mayHaveNewNice, c.mayHaveNewNice);
    // The priority asked for, to ask with again in the run.
    const std::string asked = "MakeThreadRealtime 4242 ";
    std::uint32_t priority = 0;
    for (const std::string& question : kit.asked) {
      // rfind with position 0 matches only at the start of the string, so this works as a prefix
      // test.
      if (question.rfind(asked, 0) == 0) {
        priority = static_cast<std::uint32_t>(std::stoul(question.substr(asked.size())));
      }
    }
    // A result that may be realtime must carry the priority that was requested, including after a
    // late answer. Any other result must carry 0.
    EXPECT_EQ(result.priority, c.mayBeRealtime ? priority : 0u);
  }
}

// For a thread that will step out of the realtime class (one CPU), the best nice value is
// asked for first: the realtime class keeps it, and the thread spins at it out of the class.
// Asked after the realtime class, it would take the thread out of that class.
TEST(AskRealtimeKit, AsksForTheBestNiceValueFirstWhereTheThreadWillStepOut) {
  // In this mode the nice value is requested before the realtime class. Both requests are sent
  // whether or not the first one was refused.
  const std::vector<std::string> both = {kGetMax,   kGetTime, "limit 200000", kGetNice,
                                         "MakeThreadHighPriority 4242 -15",
                                         "MakeThreadRealtime 4242 20"};
  const struct {
    const char* name;
    KitReply realtime;
    KitReply high;
    bool limitKeepsRation;
    std::vector<std::string> asked;
    RealtimeOutcome outcome;
    bool mayBeRealtime;
    bool mayHaveNewNice;
  } cases[] = {
      {"both granted", kDone, kDone, true, both, RealtimeOutcome::GrantedByRealtimeKit, true, true},
      {"nice value refused, realtime granted", kDone, kNo, true, both,
       RealtimeOutcome::GrantedByRealtimeKit, true, false},
      {"realtime refused: the nice value is not asked twice", kNo, kDone, true, both,
       RealtimeOutcome::HighPriorityOnly, false, true},
      {"nice value unanswered: nothing more is asked", kDone, kLate, true,
       {kGetMax, kGetTime, "limit 200000", kGetNice, "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::RealtimeKitTimedOut, false, true},
      {"a limit too tight to keep to", kDone, kDone, false,
       {kGetMax, kGetTime, "limit 200000", kGetNice, "MakeThreadHighPriority 4242 -15"},
       RealtimeOutcome::HighPriorityOnly, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedKit kit;
    kit.realtime = c.realtime;
    kit.high = c.high;
    const auto result = AskRealtimeKit(
        kit, 4242, 80,
        [&](std::int64_t maxUs) {
          kit.asked.push_back("limit " + std::to_string(maxUs));
          return c.limitKeepsRation;
        },
        true);
    // This test uses the default properties unchanged, so each expected list reads the same
    // values: priority 20, limit 200000 and nice -15.
    EXPECT_EQ(kit.asked, c.asked);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.mayBeRealtime, c.mayBeRealtime);
    EXPECT_EQ(result.mayHaveNewNice, c.mayHaveNewNice);
  }
}

}  // namespace
