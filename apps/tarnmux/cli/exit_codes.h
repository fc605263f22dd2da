// The process exit codes of tarnmux.
#pragma once

constexpr int kExitSuccess = 0;
// A failure while muxing or writing; for check, a stream with violations.
constexpr int kExitFailure = 1;
// Bad usage, an input that cannot be muxed, or a file that cannot be read.
constexpr int kExitUsage = 2;
// The files were made, but the --json summary could not be written to standard output.
constexpr int kExitSummaryNotWritten = 3;
// A run that signal N ended exits with this plus N, as shells report it (130 for SIGINT).
constexpr int kExitSignalBase = 128;
