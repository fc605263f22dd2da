// `tarnmux extract FILE`: writes the streams of a system stream to files of their own.
#pragma once

#include "apps/tarnmux/cli/command_line.h"

// Warnings about damage in FILE and failures go to standard error, as does the summary (each
// file with its bytes) unless quiet or JSON is asked for. Returns 0 on success, 1 when writing
// fails, 2 when FILE cannot be read, is no MPEG-1 system stream or lacks a chosen stream.
int RunExtract(const ExtractCommand& command);
