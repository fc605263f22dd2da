// What the user asked tarnmux to do, as read from its arguments.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// The multiplexer accepts at most this many inputs; more are refused before anything is written.
constexpr size_t kMaxMuxInputs = 16;

// "-" names standard input as an input and standard output as the output.
constexpr const char* kStandardStreamName = "-";

enum class TarnmuxCommand { Mux, Check, Extract, Register, Unregister, Help, Version };

enum class ProgressChoice { Automatic, On, Off };

// How the multiplexer times the stream: the block timing of a filter left as it is, or the
// decoder timing that the standard's system target decoder plays.
enum class MuxTiming { Block, Decoder };

struct MuxRequest {
    std::vector<std::string> inputs;  // in the order given
    std::string output;
    bool bQuiet = false;
    ProgressChoice progress = ProgressChoice::Automatic;
    bool bVerify = false;
    std::optional<DWORD> dwTraceFlags;
    std::optional<std::string> traceFile;
    bool bJson = false;  // the summary as JSON on standard output
    MuxTiming timing = MuxTiming::Decoder;

    bool operator==(const MuxRequest&) const = default;
};

struct CheckOptions {
    bool bJson = false;    // the report as JSON
    bool bStrict = false;  // timing notes fail the check as violations do
    std::string plotPath;  // where the SVG of the timing goes; empty: none

    bool operator==(const CheckOptions&) const = default;
};

struct ExtractCommand {
    std::string input;
    std::string directory;              // empty: beside the input
    std::vector<BYTE> streams;          // in the order given; empty: every video and audio stream
    std::optional<std::string> output;  // one stream to this file; "-" is standard output
    bool bQuiet = false;
    bool bJson = false;

    bool operator==(const ExtractCommand&) const = default;
};

struct TarnmuxCommandLine {
    TarnmuxCommand command = TarnmuxCommand::Help;
    MuxRequest mux;                     // for Mux
    std::string checkFile;              // for Check
    CheckOptions check;                 // for Check
    ExtractCommand extract;             // for Extract
    std::optional<std::string> module;  // for Register and Unregister; empty: the installed one
    bool bMachineRegistry = false;      // for Register and Unregister: --system

    bool operator==(const TarnmuxCommandLine&) const = default;
};

// Reads the arguments after the program name. On bad usage returns false with *pError saying
// what is wrong in words (without the "tarnmux: " prefix); *pLine is then unspecified.
bool ParseCommandLine(std::span<const char* const> args, TarnmuxCommandLine* pLine,
                      std::string* pError);

// Whether a mux run shows its progress line: never when quiet; else when asked for, or by
// default when standard error is a terminal.
bool ShowsProgress(const MuxRequest& request, bool bErrorIsTerminal);
