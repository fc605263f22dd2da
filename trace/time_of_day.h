// The time of day that stamps trace lines: local time read once, then advanced by a stopwatch.
#pragma once

#include <cstdint>

// Milliseconds of the day; after the first call, the cached local time plus the elapsed time,
// with 24 hours taken off once when the hours pass 23 (so values above a day can appear).
int64_t TraceTimeOfDay();

// Makes t the time of the last stamped line and returns the previous one (-1 when none).
int64_t ExchangeLastTraceStamp(int64_t t);

// Tests fix the cached local time and the elapsed time, so stamps do not depend on the clock.
void PinTraceTimeOfDayForTesting(int64_t cachedMilliseconds, int64_t elapsedMilliseconds);
// Back to "local time not read" and no last stamp.
void ResetTraceTimeOfDayForTesting();
