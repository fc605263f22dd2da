// System streams of the bundled samples as other muxers make them (FFmpeg, mplex) and as
// tarnmux does, for the tests that read system streams back as inputs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/tarnmux/e2e/e2e_support.h"

namespace tarnmux_e2e {

// Tarnmux: with its default, decoder timing; TarnmuxBlock: with --timing=block.
enum class Muxer { Tarnmux, Ffmpeg, MplexGeneric, MplexVcd, TarnmuxBlock };

struct MUXER_CASE {
    const char* pszName;
    Muxer muxer;
};

// Every muxer, for table tests.
extern const MUXER_CASE kMuxers[4];

struct MADE_STREAM {
    std::string path;
    // Each stream id with the bundled sample it carries, in the order of the muxer's inputs.
    std::vector<std::pair<unsigned char, std::string>> streams;
};

// Makes dir/NAME.mpg from the video sample and one audio sample with muxer; an empty path
// when the muxer failed (the failure is recorded in the test).
MADE_STREAM MakeSystemStream(Muxer muxer, const std::string& dir);

// Tests of system streams that the muxers make: skipped without FFmpeg or mplex, failed when
// CI lacks them. A temporary directory for the files and the registry.
class CSystemStreamTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::string Path(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    ProcessResult Tarnmux(const std::vector<std::string>& args, ProcessOptions options = {}) {
        return RunTarnmux(args, m_Dir.Path(), std::move(options));
    }

    tarn::testing::ScopedTempDir m_Dir;
};

}  // namespace tarnmux_e2e
