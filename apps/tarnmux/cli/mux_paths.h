// Checks of a mux request's file names that need the file system, made before anything is
// opened for writing.
#pragma once

#include "apps/tarnmux/cli/command_line.h"

// True, with a message naming the file, when the output is one of the inputs (the same file,
// whatever the name), which writing would destroy.
bool MuxPathsConflict(const MuxRequest& request);
