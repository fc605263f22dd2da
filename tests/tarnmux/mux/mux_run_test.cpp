// CMuxRun::Build says which step failed and what the message about it needs, and prints nothing.
#include "apps/tarnmux/mux/mux_run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/scoped_temp_dir.h"

namespace tarn::tarnmux {
namespace {

// Drives CMuxRun::Build without any inputs, so that success or failure depends on the multiplexer
// module and the output path alone. The table test joins each row's path to a fresh temporary
// directory, builds, and compares the returned code with the failure record. The last test lets
// Build succeed and destroys the run uncommitted. TARN_REGISTRY points into the temporary
// directory around each Build.
struct BUILD_CASE {
    const char* pszName;
    bool bRealModule;       // else a module path where no file is
    const char* pszOutput;  // below the temporary directory; empty: the directory itself
    MuxBuildStep step;
    // Zero where no system call's error explains the failure, as with the missing module.
    int nErrno;
};

const BUILD_CASE kCases[] = {
    {"ModuleMissing", false, "out.mpg", MuxBuildStep::kMultiplexer, 0},
    {"OutputFolderMissing", true, "missing/out.mpg", MuxBuildStep::kOutputCreation, ENOENT},
    {"OutputIsAFolder", true, "", MuxBuildStep::kOutputCreation, EISDIR},
};

class MuxRunBuild : public ::testing::TestWithParam<BUILD_CASE> {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        ::setenv("TARN_REGISTRY", (m_Dir.Path() + "/registry").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TARN_REGISTRY"); }

    testing::ScopedTempDir m_Dir;
};

TEST_P(MuxRunBuild, NamesTheFailedStep) {
    const BUILD_CASE& row = GetParam();
    const std::string modulePath =
        row.bRealModule ? TARN_MPEG1MUX_PATH : m_Dir.Path() + "/absent/libtarnmpeg1mux.so";
    // An empty name adds no slash, so the output is the temporary directory itself and opening it
    // as a file gives EISDIR.
    const std::string output = m_Dir.Path() + (row.pszOutput[0] ? "/" : "") + row.pszOutput;
    const std::vector<std::unique_ptr<CMuxInput>> inputs;
    MUX_BUILD_FAILURE failure;
    std::string warning;
    HRESULT hr;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    {
        // The run is destroyed before the captured text is read, so anything its destructor
        // printed would be caught too.
        CMuxRun run;
        hr = run.Build(inputs, modulePath, output, &failure, &warning);
    }
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(hr, failure.hr);
    EXPECT_EQ(row.step, failure.step);
    EXPECT_EQ(row.nErrno, failure.nErrno);
    // The module's words are the whole message about it.
    EXPECT_EQ(row.step == MuxBuildStep::kMultiplexer, !failure.reason.empty());
    EXPECT_TRUE(warning.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, MuxRunBuild, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.pszName); });

TEST(MuxRunBuildTest, ARunNeverCommittedLeavesNoFileBehind) {
    testing::ScopedTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    ::setenv("TARN_REGISTRY", (dir.Path() + "/registry").c_str(), 1);
    const std::string output = dir.Path() + "/out.mpg";
    const std::vector<std::unique_ptr<CMuxInput>> inputs;
    MUX_BUILD_FAILURE failure;
    std::string warning;
    {
        CMuxRun run;
        ASSERT_EQ(S_OK, run.Build(inputs, TARN_MPEG1MUX_PATH, output, &failure, &warning));
        EXPECT_TRUE(run.Sources().empty());
        // Even after a successful Build nothing may stand under the final name.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    ::unsetenv("TARN_REGISTRY");
    for (const std::string& name : dir.Files()) {
        // Looks for "out" anywhere in the name, so a leftover such as out.mpg.tmp is found as
        // well. Only the last path component counts, since the directory's own path might contain
        // those letters.
        EXPECT_EQ(std::string::npos, std::filesystem::path(name).filename().string().find("out"));
    }
}

}  // namespace
}  // namespace tarn::tarnmux
