// Runs the built tarnmux (and FFmpeg's tools) as child processes, and reads what they wrote.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "systemstream/system_stream_report.h"

namespace tarnmux_e2e {

using Bytes = std::vector<unsigned char>;

struct ProcessResult {
    int nExitCode = -1;  // -1 when the child did not exit normally
    std::string out;     // standard output, unless it went to a file
    std::string err;
};

struct ProcessOptions {
    // Standard input comes from this file (else /dev/null); standard output goes to this
    // file when it is not empty (and is not captured then).
    std::string stdinPath;
    std::string stdoutPath;
    // RLIMIT_FSIZE of the child in bytes, with SIGXFSZ ignored; negative: no limit.
    long long llFileSizeLimit = -1;
    // Variables set in the child on top of the test's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

ProcessResult RunProgram(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// tarnmux with args. TARN_REGISTRY and TARN_SYSTEM_REGISTRY point at files in registryDir,
// which nothing has registered in, unless options name others.
ProcessResult RunTarnmux(const std::vector<std::string>& args, const std::string& registryDir,
                         ProcessOptions options = {});

std::string SamplePath(const char* pszName);
// The module the build puts beside tarnmux.
std::string InstalledModulePath();

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);
bool Contains(const std::string& text, const std::string& part);

// Reads a system stream file with every packet's payload collected.
SYSTEM_STREAM_REPORT ReadSystemStream(const std::string& path);
// The payload of stream bStreamId, empty when the stream is missing.
Bytes PayloadOf(const SYSTEM_STREAM_REPORT& report, unsigned char bStreamId);

// True when the tool is on PATH.
bool OnPath(const char* pszTool);
// The first of the tools that is not on PATH; empty when every one is.
std::string FirstMissingTool(std::initializer_list<const char*> tools);
// True under CI, where scripts/install-deps has installed every tool a test needs.
bool ToolsAreRequired();

}  // namespace tarnmux_e2e

// Skips the test when one of the tools is missing; under CI a missing tool fails it instead.
#define TARNMUX_E2E_REQUIRE_TOOLS(...)                                                     \
    do {                                                                                \
        const std::string missingTool_ = ::tarnmux_e2e::FirstMissingTool({__VA_ARGS__}); \
        if (!missingTool_.empty()) {                                                    \
            if (::tarnmux_e2e::ToolsAreRequired()) {                                    \
                FAIL() << missingTool_ << " is missing; scripts/install-deps installs it"; \
            }                                                                           \
            GTEST_SKIP() << missingTool_ << " is missing; scripts/install-deps installs it"; \
        }                                                                               \
    } while (0)
