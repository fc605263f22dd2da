// The storage formats its trace values only while tracing is on: the formatters write into
// rings shared by all threads, which requests that never trace must not touch.
#pragma once

#include "trace/trace_message.h"

inline bool StorageTracing() {
    return (g_dwTraceFlags.load(std::memory_order_relaxed) & TRACE_ENABLED) != 0;
}
