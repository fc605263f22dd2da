// Reads the options and operands of one subcommand with getopt_long: bundled short options,
// attached values, unambiguous abbreviations of long options, "--" ending the options.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

// Which option a command line gave; each subcommand's table names the ones it takes.
enum class OptionId {
    Output,
    Quiet,
    Progress,
    NoProgress,
    Verify,
    Trace,
    TraceFile,
    Help,
    Version,
    Directory,
    Stream,
    Json,
    System,
    Strict,
    Plot,
    Timing,
};

struct OPTION_RULE {
    const char* pszLong;  // without the leading "--"
    char chShort;         // '\0' when it has no short form
    bool bTakesValue;
    // Help answers alone: scanning stops there, so nothing after it can fail the line.
    bool bStopsScan;
    OptionId id;
};

struct SCANNED_OPTION {
    OptionId id;
    std::string value;  // empty for options without a value
};

struct SCANNED_ARGS {
    std::vector<SCANNED_OPTION> options;  // in the order given
    std::vector<std::string> operands;    // in the order given
};

// Scans args (without the program name). On bad usage returns false with *pError in words,
// getopt's as far as they go ("option '--ver' is ambiguous; possibilities: ...").
bool ScanOptions(std::span<const char* const> args, std::span<const OPTION_RULE> rules,
                 SCANNED_ARGS* pScanned, std::string* pError);
