// The whole tarnmux program behind main: reads the command line and runs the command.
#pragma once

int RunTarnmux(int argc, const char* const* argv);
