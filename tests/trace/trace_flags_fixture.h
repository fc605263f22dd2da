// Sets the module's trace flags for one test and puts the previous word back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "trace/time_of_day.h"
#include "trace/trace_message.h"

class TraceFlagsTest : public testing::Test {
protected:
    void SetUp() override { ResetTraceTimeOfDayForTesting(); }
    void TearDown() override {
        g_dwTraceFlags.store(m_dwSaved);
        ResetTraceTimeOfDayForTesting();
    }
    void SetFlags(DWORD flags) { g_dwTraceFlags.store(flags); }

private:
    DWORD m_dwSaved = g_dwTraceFlags.load();
};
