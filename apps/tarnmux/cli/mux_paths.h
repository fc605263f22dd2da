// Checks of a mux request's file names that need the file system, made before anything is
// opened for writing.
#pragma once

#include "apps/tarnmux/cli/command_line.h"

// True, with a message naming the file, when the output is one of the inputs (the same file,
// whatever the name, standard input and standard output included), which writing would destroy.
bool OutputIsAnInput(const std::string& output, const std::vector<std::string>& inputs);
// OutputIsAnInput, or --verify asked of an output that cannot be read back (a named pipe, a
// device), each with its message.
bool MuxPathsConflict(const MuxRequest& request);

// True, with a message and a hint, when the output is standard output and that is a terminal:
// a binary stream there is of no use to anyone, as gzip and zstd judge. pszRedirect is the
// command line the hint shows redirected.
bool OutputIsTerminal(const std::string& output, const char* pszRedirect);
bool OutputIsTerminal(const MuxRequest& request);

// Both checks for `tarnmux extract -o PATH`.
bool ExtractPathsConflict(const ExtractCommand& command);
