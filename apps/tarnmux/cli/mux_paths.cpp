#include "apps/tarnmux/cli/mux_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include "apps/tarnmux/cli/messages.h"

namespace {

// The file behind a name, "-" being the standard stream of fd; false when there is none yet.
bool Identify(const std::string& name, int fd, struct stat* pInfo) {
    if (name == kStandardStreamName) return fstat(fd, pInfo) == 0;
    return stat(name.c_str(), pInfo) == 0;
}

std::string InputWords(const std::string& input) {
    return input == kStandardStreamName ? "standard input" : "the input '" + input + "'";
}

bool VerifyCannotReadBack(const MuxRequest& request) {
    struct stat output {};
    if (!request.bVerify || request.output == kStandardStreamName ||
        stat(request.output.c_str(), &output) != 0 || S_ISREG(output.st_mode) ||
        S_ISDIR(output.st_mode)) {
        return false;
    }
    // A pipe or a device is written in place and gives nothing back: reading it again would
    // wait for a writer that never comes.
    ReportMessage(request.output.c_str(),
                  "--verify reads the output back, which a pipe or a device does not allow");
    return true;
}

}  // namespace

bool OutputIsTerminal(const std::string& output, const char* pszRedirect) {
    if (output != kStandardStreamName || isatty(STDOUT_FILENO) == 0) return false;
    ReportMessage("standard output",
                  std::string("is a terminal; tarnmux writes no binary stream there. Redirect it "
                              "(") +
                      pszRedirect + ") or give -o FILE");
    return true;
}

bool OutputIsTerminal(const MuxRequest& request) {
    return OutputIsTerminal(request.output, "tarnmux -o - ... > movie.mpg");
}

bool OutputIsAnInput(const std::string& outputName, const std::vector<std::string>& inputs) {
    struct stat output {};
    // An output that does not exist yet cannot be an input. Only a regular file is overwritten:
    // a terminal or a device shared with standard input is no danger to it, as cat judges.
    if (!Identify(outputName, STDOUT_FILENO, &output) || !S_ISREG(output.st_mode)) {
        return false;
    }
    for (const std::string& input : inputs) {
        struct stat info {};
        if (!Identify(input, STDIN_FILENO, &info)) continue;
        if (info.st_dev == output.st_dev && info.st_ino == output.st_ino) {
            ReportMessage(OutputDisplayName(outputName).c_str(),
                          "the output is the same file as " + InputWords(input) +
                              "; writing it would destroy that input");
            return true;
        }
    }
    return false;
}

bool MuxPathsConflict(const MuxRequest& request) {
    return OutputIsAnInput(request.output, request.inputs) || VerifyCannotReadBack(request);
}

bool ExtractPathsConflict(const ExtractCommand& command) {
    if (!command.output) return false;
    return OutputIsTerminal(*command.output, "tarnmux extract --stream ID -o - FILE > stream.bin") ||
           OutputIsAnInput(*command.output, {command.input});
}
