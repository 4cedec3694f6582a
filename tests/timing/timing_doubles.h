#pragma once
// Test doubles for the services under Module2: a counter whose frequency and value the test
// sets, and a priority switch that records what it was asked and reports the outcome the test
// gives it.

#include <cstdint>
#include <vector>

#include "clock_services.h"

namespace valomer::timing::testing {

class TestCounter final : public CounterServices {
 public:
  std::uint64_t frequency = 1'000'000'000;
  std::uint64_t value = 0;
  // Added to the value after every read (wrapping like the real 64-bit counter): a clock that
  // moves on by a fixed amount per read.
  std::uint64_t stepPerRead = 0;
  // Every value handed out, in order.
  std::vector<std::uint64_t> reads;

  std::uint64_t Frequency() override { return frequency; }
  std::uint64_t Counter() override {
    const std::uint64_t now = value;
    reads.push_back(now);
    value += stepPerRead;
    return now;
  }
};

class RecordingPriority final : public PriorityServices {
 public:
  std::vector<bool> classes;         // every SetRealtimeClass argument, in order
  int clockReads = 0;                // OnClockRead calls
  std::vector<std::int64_t> slacks;  // every OnSlack argument, in order
  RealtimeOutcome outcome = RealtimeOutcome::NotAsked;  // what LastRealtimeOutcome reports

  void SetRealtimeClass(bool on) override { classes.push_back(on); }
  void OnClockRead() override { ++clockReads; }
  void OnSlack(std::int64_t slackNs) override { slacks.push_back(slackNs); }
  RealtimeOutcome LastRealtimeOutcome() const override { return outcome; }
};

}  // namespace valomer::timing::testing
