#pragma once
// What the window tells a person about a record some of whose samples started a whole slot
// late or more, in Slovene: the figures short enough for the title bar of a 568-pixel window,
// and the whole account (figures, likely cause, what it means for the trace and the file) for
// the measurements box. The error stream keeps scope's English line.

#include <QString>
#include <optional>

#include "realtime_outcome.h"

namespace valomer::window {

// "990/11000 vzorcev pozno, najslabše 143,9 ms": the figures first, so that a title bar that
// has to cut it still shows them; for a record streamed from an adapter that may have stalled,
// ", vmesnik je morda zastal" after them. Empty when no sample started late.
QString LateTitle(int lateSamples, int count, double worstLateMs, bool adapterMayHaveStalled = false);

// The whole account in sentences; the cause where it is known how the capture's realtime
// request was answered (not for a record opened from a file), or where the record was streamed
// from an adapter that may have stalled (also for one opened from a file, which says so). Empty
// when no sample started late.
QString LateAccount(int lateSamples, int count, double worstLateMs,
                    std::optional<timing::RealtimeOutcome> realtime, bool adapterMayHaveStalled = false);

}  // namespace valomer::window
