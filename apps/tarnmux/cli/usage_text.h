// The texts of --help and --version.
#pragma once

// The whole command line: synopsis, subcommands, options, exit codes and examples.
const char* HelpText();

// "tarnmux VERSION" and the product it belongs to, from the project's version.
const char* VersionText();
