#include "apps/tarnmux/cli/mux_command.h"

#include "apps/tarnmux/cli/exit_codes.h"
#include "apps/tarnmux/cli/messages.h"

int RunMux(const MuxRequest& request) {
    ReportMessage(OutputDisplayName(request.output).c_str(),
                  "cannot mux: the multiplexer is not yet available in this build of tarnmux");
    return kExitFailure;
}
