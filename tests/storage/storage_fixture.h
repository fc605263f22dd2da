// Storage tests run with TMPDIR at a fresh directory that must be empty at the end, and with
// tracing on to standard error, which the fixture captures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scoped_temp_dir.h"
#include "trace/trace_message.h"

namespace tarn::testing {

class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dwSavedFlags = g_dwTraceFlags.load();
        g_dwTraceFlags = TRACE_ENABLED | TRACE_TO_DEBUGGER;
        ::testing::internal::CaptureStderr();
    }

    void TearDown() override {
        ::testing::internal::GetCapturedStderr();
        g_dwTraceFlags = m_dwSavedFlags;
        for (const std::string& name : m_TempDir.Files()) ADD_FAILURE() << "left behind: " << name;
    }

    // The trace text since the last call.
    std::string TakeTrace() {
        std::string text = ::testing::internal::GetCapturedStderr();
        ::testing::internal::CaptureStderr();
        return text;
    }

    static int Occurrences(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    ScopedTempDir m_TempDir;

private:
    DWORD m_dwSavedFlags = 0;
};

}  // namespace tarn::testing
