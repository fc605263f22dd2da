// A scratch directory for trace file tests, with the module's trace path and flags set for
// one test and put back afterwards; the module's channel is detached after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/scoped_temp_dir.h"
#include "trace/trace_file_destination.h"
#include "trace/trace_message.h"

inline std::wstring WidePath(const std::string& path) { return {path.begin(), path.end()}; }

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

class TraceFileTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_TempDir.Path().empty());
        m_Dir = m_TempDir.Path();
        std::wmemcpy(m_szSavedFile, g_szTraceFile, MAX_PATH);
    }
    void TearDown() override {
        DetachTraceFile();
        g_dwTraceFlags.store(m_dwSavedFlags);
        std::wmemcpy(g_szTraceFile, m_szSavedFile, MAX_PATH);
    }

    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }

    // Points the module's trace file at path and turns on tracing into the file.
    void TraceInto(const std::string& path, DWORD flags = TRACE_ENABLED | TRACE_TO_FILE) {
        const std::wstring wide = WidePath(path);
        ASSERT_LT(wide.size(), MAX_PATH);
        std::wmemcpy(g_szTraceFile, wide.c_str(), wide.size() + 1);
        g_dwTraceFlags.store(flags);
    }

    // Waits for the file to hold expected, with a bound far above any flush period.
    static bool WaitForContent(const std::string& path, const std::string& expected) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadWholeFile(path) != expected) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    const tarn::testing::ScopedTempDir m_TempDir{tarn::testing::TmpDirUse::LeaveTmpDir};
    std::string m_Dir;

private:
    DWORD m_dwSavedFlags = g_dwTraceFlags.load();
    WCHAR m_szSavedFile[MAX_PATH] = {};
};
