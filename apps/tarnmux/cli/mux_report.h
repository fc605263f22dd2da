// What a mux run tells about its inputs: warnings about bytes left out, the summary, and the
// streams --verify compares.
#pragma once

#include <memory>
#include <vector>

#include "apps/tarnmux/cli/command_line.h"
#include "muxing/graph/mux_input.h"
#include "apps/tarnmux/mux/output_verifier.h"
#include "apps/tarnmux/mux/system_stream_input.h"

struct RUN_FIGURES {
    LONGLONG llOutputBytes = 0;
    LONGLONG llInputBytes = 0;
    double dSeconds = 0;
};

// The warnings of a system stream given as an input, shown with -q too: leading bytes skipped,
// each private or reserved stream left out, by name, and its damage.
void ReportSystemStreamWarnings(const std::string& name,
                                const tarn::tarnmux::SYSTEM_STREAM_INPUT& file);

// A warning for each input with bytes skipped between frames, a last frame cut short or
// headers behind the last picture, each saying how many bytes.
void ReportInputWarnings(const std::vector<std::unique_ptr<tarn::tarnmux::CMuxInput>>& inputs);

// Reports each input that delivered no picture or frame at all; false when there is one.
bool ReportEmptyInputs(const std::vector<std::unique_ptr<tarn::tarnmux::CMuxInput>>& inputs);

// The summary on standard error, or as JSON on standard output when the request asks for it
// (false when that output fails, with a message that says the output was made); the packs are
// counted by reading a file output back.
bool PrintRunSummary(const MuxRequest& request,
                     const std::vector<std::unique_ptr<tarn::tarnmux::CMuxInput>>& inputs,
                     const std::vector<tarn::tarnmux::SYSTEM_STREAM_INPUT>& systemInputs,
                     const RUN_FIGURES& figures);

// How messages and the summary name an input: its file, and for a stream of a system stream
// the stream ("movie.mpg stream 0xE0").
std::string InputName(const tarn::tarnmux::CMuxInput& input);

// Each input with the stream id the multiplexer gave it.
std::vector<tarn::tarnmux::VERIFY_INPUT> VerifyInputs(
    const std::vector<std::unique_ptr<tarn::tarnmux::CMuxInput>>& inputs);
