// A system stream is read twice: a scan lists its streams, then each stream is read again. A
// file that changes in between (shorter, longer, other packets at the same size) makes the
// second read fail with kInputChangedResult instead of delivering a stream cut short or grown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "apps/tarnmux/mux/system_stream_input.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/systemstream/stream_builder.h"

namespace tarn::tarnmux {
namespace {

constexpr size_t kPacketBytes = 2048;

Bytes Repeated(const char* pszPath, int n) {
    std::ifstream in(pszPath, std::ios::binary);
    const Bytes once((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes all;
    for (int i = 0; i < n; ++i) all.insert(all.end(), once.begin(), once.end());
    return all;
}

// About 8 MB: far more than the streams read ahead while they are opened.
Bytes TwoStreams() {
    const Bytes video = Repeated(TARN_SAMPLES_DIR "/testsrc-352x288-25fps.m1v", 20);
    const Bytes audio = Repeated(TARN_SAMPLES_DIR "/sine-48k-stereo-192k.mp2", 20);
    CStreamBuilder builder;
    builder.Pack(0).SystemHeader(1, 1, {{0xE0, 1, 46}, {0xC0, 0, 32}});
    size_t iVideo = 0;
    size_t iAudio = 0;
    for (ULONGLONG llPack = 0; iVideo < video.size() || iAudio < audio.size(); ++llPack) {
        if (llPack != 0) builder.Pack(llPack * 90);
        // Audio keeps up with video by share of its bytes.
        const bool bAudio =
            iVideo >= video.size() ||
            (iAudio < audio.size() && iAudio * video.size() < iVideo * audio.size());
        const Bytes& from = bAudio ? audio : video;
        size_t& i = bAudio ? iAudio : iVideo;
        const size_t cb = std::min(kPacketBytes, from.size() - i);
        builder.Packet(
            {bAudio ? BYTE(0xC0) : BYTE(0xE0), Bytes(from.begin() + i, from.begin() + i + cb)});
        i += cb;
    }
    // Padding last, where a stream may take its place.
    builder.Pack(1 << 22).Packet({kPaddingStreamId, Bytes(kPacketBytes, 0xFF)});
    return builder.Data();
}

void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

// Reads the input to its end: S_OK, or the first failure.
HRESULT ReadToEnd(CMuxInput* pInput) {
    std::vector<BYTE> buffer(1 << 20);
    for (;;) {
        ElementarySample piece;
        std::string reason;
        const HRESULT hr = pInput->ReadSample(buffer.data(), buffer.size(), &piece, &reason);
        if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    }
}

struct ChangeCase {
    const char* pszName;
    // What happens to the file between the scan and the second pass; null: nothing.
    void (*change)(Bytes* pBytes);
};

// A stream id the scan did not see, in the last video or audio packet header.
void RenameLastPacket(Bytes* pBytes) {
    Bytes& b = *pBytes;
    for (size_t i = b.size() - 4; i-- > 0;) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && (b[i + 3] == 0xE0 || b[i + 3] == 0xC0)) {
            b[i + 3] = 0xC1;
            return;
        }
    }
}

// The padding packet at the end as a packet of a stream the scan did not see.
void PaddingAsAStream(Bytes* pBytes) {
    Bytes& b = *pBytes;
    for (size_t i = b.size() - 4; i-- > 0;) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == kPaddingStreamId) {
            b[i + 3] = 0xC2;
            return;
        }
    }
}

const ChangeCase kChanges[] = {
    {"unchanged", nullptr},
    {"cut to half its size", [](Bytes* p) { p->resize(p->size() / 2); }},
    {"cut by one byte", [](Bytes* p) { p->pop_back(); }},
    {"grown by a pack of a stream first seen there",
     [](Bytes* p) {
         CStreamBuilder more;
         more.Pack(1 << 20).Packet({0xC1, Bytes(kPacketBytes, 0x55)});
         p->insert(p->end(), more.Data().begin(), more.Data().end());
     }},
    {"the same size with a packet of another stream", RenameLastPacket},
    {"the same size with padding turned into a stream", PaddingAsAStream},
};

TEST(SystemStreamSecondPass, AFileChangedAfterTheScanFailsTheStreamsReadAgain) {
    const Bytes original = TwoStreams();
    for (const ChangeCase& c : kChanges) {
        SCOPED_TRACE(c.pszName);
        tarn::testing::ScopedTempDir dir;
        const std::string path = dir.Path() + "/in.mpg";
        Write(path, original);
        std::vector<std::unique_ptr<CMuxInput>> inputs;
        SYSTEM_STREAM_INPUT file;
        std::string reason;
        ASSERT_EQ(S_OK, OpenSystemStreamInputs(path, nullptr, &inputs, &file, &reason)) << reason;
        ASSERT_EQ(2u, inputs.size());
        // In place, as a writer that rewrites the file does: the open descriptors see it. The
        // unchanged file is not written again: its streams read ahead at once, and a rewrite
        // that truncates first would show them a file that did change for a moment.
        if (c.change != nullptr) {
            Bytes changed = original;
            c.change(&changed);
            Write(path, changed);
        }
        HRESULT hrFirstFailure = S_OK;
        for (const std::unique_ptr<CMuxInput>& pInput : inputs) {
            const HRESULT hr = ReadToEnd(pInput.get());
            if (SUCCEEDED(hrFirstFailure)) hrFirstFailure = hr;
        }
        EXPECT_EQ(c.change == nullptr ? S_OK : kInputChangedResult, hrFirstFailure);
    }
}

// A file that changed while the scan read it: the scan found another size than the file had.
TEST(SystemStreamSecondPass, AScanThatEndsElsewhereThanTheFileIsAChange) {
    tarn::testing::ScopedTempDir dir;
    const std::string path = dir.Path() + "/in.mpg";
    const Bytes original = TwoStreams();
    Write(path, original);
    std::unique_ptr<CInputByteSource> pOpened;
    ASSERT_EQ(S_OK, CInputByteSource::Open(path, &pOpened));
    // Grown after it was opened, before the scan.
    Bytes grown = original;
    grown.insert(grown.end(), original.begin(), original.begin() + 4096);
    Write(path, grown);
    std::vector<std::unique_ptr<CMuxInput>> inputs;
    SYSTEM_STREAM_INPUT file;
    std::string reason;
    EXPECT_EQ(kInputChangedResult,
              OpenSystemStreamInputs(path, std::move(pOpened), &inputs, &file, &reason));
    EXPECT_TRUE(inputs.empty());
}

}  // namespace
}  // namespace tarn::tarnmux
