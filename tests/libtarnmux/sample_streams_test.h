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
        ASSERT_FALSE(m_dir.Path().empty());
        setenv("TARN_REGISTRY", (m_dir.Path() + "/registry").c_str(), 1);
        m_streams = {ReadSampleStream("testsrc-352x288-25fps.m1v"),
                     ReadSampleStream("sine-48k-stereo-192k.mp2")};
        ASSERT_FALSE(m_streams[0].frames.empty());
        ASSERT_FALSE(m_streams[1].frames.empty());
    }

    tarn::testing::ScopedTempDir m_dir;
    std::vector<PushStream> m_streams;
};

}  // namespace tarn::libtarnmux::test
