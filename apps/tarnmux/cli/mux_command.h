// The mux command: inputs through the multiplexer into the output.
#pragma once

#include "apps/tarnmux/cli/command_line.h"

// Muxes request.inputs into request.output and returns the exit code, having reported what went
// wrong. The checks of MuxPathsConflict have passed.
int RunMux(const MuxRequest& request);
