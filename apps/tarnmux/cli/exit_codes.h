// The process exit codes of tarnmux.
#pragma once

constexpr int kExitSuccess = 0;
// A failure while muxing or writing; for check, a stream with violations.
constexpr int kExitFailure = 1;
// Bad usage, an input that cannot be muxed, or a file that cannot be read.
constexpr int kExitUsage = 2;
