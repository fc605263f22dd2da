// Pipelines with tarnmpeg1mux run to their end, and what they said: the bus's errors and
// warnings, the element's summary, when the first bytes left the element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn::gst::test {

struct PIPELINE_RUN {
    bool bEos = false;
    bool bBuilt = false;
    std::string error;                  // the first error's message, empty when none
    std::vector<std::string> warnings;  // every warning's message
    std::string summary;                // the tarn-mux-summary message as text
    // For live pipelines, in ns (kNoTime when not known): the minimum latency the element's src
    // pad reports at the end, the running time at which every sink pad of the element had had
    // its first buffer, and the one at which its first buffer left its src pad.
    static constexpr uint64_t kNoTime = UINT64_MAX;
    uint64_t latency = kNoTime;
    uint64_t upstreamLatency = kNoTime;  // the largest its sink pads' peers report
    uint64_t everyInput = kNoTime;
    uint64_t firstOutput = kNoTime;
};

// The header includes no GStreamer header: glib's TRUE and FALSE macros must come after the
// platform's types, which the tests' other headers bring.

// GST_PLUGIN_PATH to the build tree's plugin, the registry in the build tree, then gst_init.
void InitGstreamer();

// Builds the pipeline from gst-launch syntax (its muxer named "mux") and runs it until EOS, an
// error, or 60 s.
PIPELINE_RUN RunPipeline(const std::string& description);

// The sample's path, quoted for gst-launch syntax.
std::string SampleLocation(const char* pszName);

}  // namespace tarn::gst::test

// Pipelines of GStreamer's own plugins (and gst-inspect-1.0, which cannot load a sanitized
// plugin) run in the unsanitized builds only.
#define TARN_GST_REQUIRE_SYSTEM_PLUGINS()                                                    \
    do {                                                                                     \
        if (TARN_GST_SANITIZED) GTEST_SKIP() << "GStreamer's own plugins are not sanitized"; \
    } while (0)
