#include "apps/tarnmux/cli/mux_paths.h"

#include <sys/stat.h>

#include "apps/tarnmux/cli/messages.h"

bool MuxPathsConflict(const MuxRequest& request) {
    if (request.output == kStandardStreamName) return false;
    struct stat output {};
    // An output that does not exist yet cannot be an input.
    if (stat(request.output.c_str(), &output) != 0) return false;
    for (const std::string& input : request.inputs) {
        if (input == kStandardStreamName) continue;
        struct stat info {};
        if (stat(input.c_str(), &info) != 0) continue;
        if (info.st_dev == output.st_dev && info.st_ino == output.st_ino) {
            ReportMessage(request.output.c_str(), "the output is the same file as the input '" +
                                                      input +
                                                      "'; writing it would destroy that input");
            return true;
        }
    }
    return false;
}
