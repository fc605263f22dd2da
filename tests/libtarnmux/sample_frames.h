// The bundled samples as an application would push them: whole pictures and frames with the
// times and sync points tarnmux's parsers give them, and tarnmux's own output to compare with.
#pragma once

#include <tarn/mux.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::libtarnmux::test {

using Bytes = std::vector<unsigned char>;

struct PushFrame {
    Bytes data;
    int64_t llTimeNs = TARN_MUX_NO_TIME;
    // The decoding time tarnmux's parser gives it where it differs from llTimeNs.
    int64_t llDecodeNs = TARN_MUX_NO_TIME;
    bool bSync = false;
};

struct PushStream {
    bool bVideo = false;
    std::vector<PushFrame> frames;
};

// The sample's frames, read by tarnmux's parser of its kind (by its name's extension).
PushStream ReadSampleStream(const std::string& name);
// The same for a file anywhere.
PushStream ReadStreamFile(const std::string& path);
std::string SamplePath(const std::string& name);

// Which stream's frame comes next when they are fed in time order (ties: the earlier stream).
struct FeedStep {
    int stream;
    size_t frame;
};
std::vector<FeedStep> TimeOrder(const std::vector<PushStream>& streams);

// Adds every stream (from its first frame's bytes) and writes every frame in the given order,
// with its decoding time where it has one; the first failing call's result, with
// tarn_mux_reason() in *pReason.
tarn_mux_result PushAll(tarn_mux* mux, const std::vector<PushStream>& streams,
                        const std::vector<FeedStep>& order, std::string* pReason);

Bytes ReadFile(const std::string& path);

}  // namespace tarn::libtarnmux::test
