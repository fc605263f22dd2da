// `tarnmux check FILE`: reads a system stream and reports its structure and violations.
#pragma once

#include <string>

#include "apps/tarnmux/cli/command_line.h"

// Prints the report on standard output. Returns 0 when the stream is well formed, 1 when it has
// violations and 2 when it cannot be read (with a message naming the file and the reason).
int RunCheck(const std::string& path, const CheckOptions& options);
