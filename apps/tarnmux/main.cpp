/*
 * Passes the command line to RunTarnmux and returns its result as the exit status.
 */
#include "apps/tarnmux/cli/tarnmux_main.h"

int main(int argc, char** argv) { return RunTarnmux(argc, argv); }
