#pragma once
// What a program tells after a record that could not keep its schedule: how many samples
// started a whole slot late or more, the worst lateness, and what is likely behind it; as one
// line on the error stream (the window tells the same in Slovene).

#include <string>
#include <string_view>

#include "capture_schedule.h"
#include "realtime_outcome.h"

namespace valomer::scope {

// What is likely behind late samples when the caller knows nothing more specific (such as how
// its realtime request was answered).
inline constexpr std::string_view kLikelyLateCause =
    "the port's line calls may be too slow (USB adapter?) or the realtime class was refused";

// Behind a streamed record's lateness: the device, not the host's timing, as told by the
// record itself (ScheduleOutcome::deviceMayHaveStalled). Also the CSV header's word for it.
inline constexpr std::string_view kAdapterStallCause =
    "the adapter may have stalled: its clock stops while its buffers run dry or full, so the values are right "
    "but not their instants";

// What is likely behind late samples, given how the record's realtime request was answered:
// where realtime was not had, that answer (it names which way it failed); where it was, the
// port or the machine.
std::string_view LikelyLateCause(timing::RealtimeOutcome realtime);

// "37 of 11000 samples started late, worst 1.8 ms; <cause>"; empty when no sample started a
// whole slot late. `count`: the samples of the record. A record whose device may have stalled
// names that as its cause, whatever the caller knows of its realtime request: it had none.
std::string LateSamplesSummary(const ScheduleOutcome& outcome, int count,
                               std::string_view cause = kLikelyLateCause);

// The summary as one line for the error stream: "capture: " before it, without a line end;
// empty when no sample started a whole slot late.
std::string LateSamplesLine(const ScheduleOutcome& outcome, int count,
                            std::string_view cause = kLikelyLateCause);

}  // namespace valomer::scope
