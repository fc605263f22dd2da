// A test with a registry of its own and the bundled video and Layer II samples as an application
// would push them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "tests/libtarnmux/sample_frames.h"
#include "tests/support/scoped_temp_dir.h"

namespace tarn::libtarnmux::test {

class SampleStreamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_Dir.Path().empty());
        setenv("TARN_REGISTRY", (m_Dir.Path() + "/registry").c_str(), 1);
        m_Streams = {ReadSampleStream("testsrc-352x288-25fps.m1v"),
                     ReadSampleStream("sine-48k-stereo-192k.mp2")};
        ASSERT_FALSE(m_Streams[0].frames.empty());
        ASSERT_FALSE(m_Streams[1].frames.empty());
    }

    tarn::testing::ScopedTempDir m_Dir;
    std::vector<PushStream> m_Streams;
};

}  // namespace tarn::libtarnmux::test
