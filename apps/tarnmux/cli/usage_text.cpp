/*
 * Holds the fixed texts that tarnmux prints for its help and version commands. Both functions
 * return pointers to string literals, which live as long as the program, so the caller neither
 * frees nor copies them. RunTarnmux passes them to PrintText, which writes them with fputs:
 * nothing in them is read as a format, and no newline is added at the end. The version is built in
 * at compile time, and a build that does not define it stops with the error below.
 */
#include "apps/tarnmux/cli/usage_text.h"

#ifndef TARNMUX_VERSION
#error "TARNMUX_VERSION comes from the build: the project's version"
#endif

// The text repeats rules that are carried out elsewhere, and nothing at compile time ties the two
// together, so a changed option, limit or exit code must be changed here as well. Its examples
// lean on the option tables too: --out works as long as --output is the one long option that
// begins so, and a second such option would make it ambiguous, as --ver is between --verify and
// --version. The signal codes are sums: SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
const char* HelpText() {
    // In a raw string each line break and space is printed as it stands, so the lines must stay at
    // the left margin whatever the indentation of the code around them. Quotes and backslashes
    // need no escape, but a closing parenthesis directly followed by a double quote would end the
    // literal early. The text begins right behind the opening parenthesis, which avoids a blank
    // first line, and its last line break sits before the closing one, so the shell prompt starts
    // on a fresh line.
    return R"(Usage:
  tarnmux [options] -o OUTPUT INPUT...
  tarnmux check [--json] [--strict] [--plot FILE.svg] FILE
  tarnmux extract [-d DIR] [--stream ID]... [-o PATH] [--json] FILE
  tarnmux register [--system] [MODULE]
  tarnmux unregister [--system] [MODULE]
  tarnmux --help | --version

Muxes MPEG-1 video and MPEG audio elementary streams into one MPEG-1 system
stream (ISO/IEC 11172-1).

Muxing:
  tarnmux [options] -o OUTPUT INPUT...
      Muxes at most 16 INPUTs, in the order given, into OUTPUT. The kind of each
      input is detected from its content: MPEG-1 video (a sequence header) or
      MPEG audio layer I, II or III (frame sync); when its first bytes do not
      tell, the name does (.m1v, .mpv video; .mp1, .mp2, .mpa, .mp3 audio). An
      INPUT that begins with a pack start code is an MPEG-1 system stream,
      whatever its name, as is one whose first pack lies behind up to 64 KiB
      of other bytes (skipped with a warning): each of its video and audio
      streams is an input of its own and keeps the source's clock, gaps and
      streams joined end to end included; its private and reserved streams
      are left out with a warning naming each; the limit of 16 counts
      streams. A Layer
      III encoder's Xing, Info or VBRI header frame holds no audio and is
      skipped. An INPUT of '-' reads standard input; '-o -' writes the stream
      to standard output, which must not be a terminal. No input may be the
      output, standard input and output included. The output is written under
      a temporary name and renamed into place when the run succeeds; a symbolic
      link at OUTPUT is written through: its target is replaced and the link
      stays. Progress, warnings, errors and the summary go to standard error.

Subcommands:
  check FILE         Reads the MPEG-1 system stream FILE ('-' for standard
                     input) and prints its streams, packs and system header and
                     the first violations found, each with its byte offset; then
                     timing notes from the standard's decoder model (time stamps
                     or SCRs more than 0.7 s apart, bytes faster than mux_rate,
                     STD buffer overflow, access units late), and the verdict.
                     Notes fail the check only with --strict; --json prints
                     JSON; --plot FILE.svg draws the SCRs by byte position and
                     each stream's STD buffer over time.
  extract FILE       Writes each video and audio stream of the MPEG-1 system
                     stream FILE, byte for byte, to BASE.ID.EXT beside it
                     (movie.0xE0.m1v, movie.0xC0.mp2; .m2v for MPEG-2 video,
                     .bin for a private stream): -d DIR writes into DIR,
                     --stream ID (repeatable) chooses streams, --stream ID
                     -o PATH writes one stream to PATH ('-': standard output),
                     -q leaves out the summary, --json prints it as JSON.
  register [MODULE]  Calls DllRegisterServer of MODULE (default: the module
                     installed with tarnmux) for this user; with --system (as
                     root) for every user of the machine.
  unregister [MODULE]
                     Calls DllUnregisterServer of MODULE (same default, and
                     --system as above); when MODULE's file is gone, removes
                     its registration. Both say what they did.

Options:
  -o, --output OUTPUT  The file to write; '-' is standard output.
  -q, --quiet          No progress line and no summary; warnings and errors
                       are still shown.
  --progress           Show a single updating progress line: percent of input
                       read, media time reached, MB/s and time left.
  --no-progress        Do not show it. The default is to show it when standard
                       error is a terminal and --quiet is not given.
  --verify             Read the output back and confirm that every stream's
                       payload equals its input byte for byte (not with
                       '-o -', a named pipe or a device as the output, nor
                       with standard input as an input).
  --json               Print the summary as JSON on standard output (not with
                       '-o -'); see the man page for its fields.
  --timing TIMING      How the stream is timed. decoder (the default): for the
                       standard's system target decoder, as players and strict
                       demuxers expect; tarnmux check --strict finds nothing in
                       it. block: the multiplexer's own block timing, the
                       bytes of earlier releases (each block's time as its SCR,
                       mux rate 14062). The summary says which was used.
  --trace FLAGS        The multiplexer's trace flags: 0x and 1 to 8 hex digits,
                       or a decimal number (default: TARN_TRACE_FLAGS, else 0x10).
  --trace-file PATH    Where trace lines go (default: TARN_TRACE_FILE, else
                       $XDG_STATE_HOME/tarn/TarnTrace.txt, or
                       ~/.local/state/tarn/TarnTrace.txt when XDG_STATE_HOME is
                       not set).
  -h, --help           Show this text and exit.
  --version            Show the version and exit.
  --                   Everything after it is an INPUT, even if it begins
                       with '-'.

Short options may be bundled (-qo OUTPUT) and take a value attached
(-oOUTPUT); long options may be shortened while unambiguous (--out) and take a
value as --option=VALUE.

Exit codes:
  0    success; for check, the stream is well formed
  1    a failure while muxing or writing; for check, violations were found
       (or timing notes, with --strict)
  2    bad usage, an input that cannot be muxed, or a file that cannot be read;
       more than 16 inputs or streams are refused before anything is written
  3    the output files were made, but the --json summary could not be written
       to standard output
  130  stopped by SIGINT (143: by SIGTERM; 128 + the signal's number); the run
       was stopped and its output abandoned

Examples:
  tarnmux -o movie.mpg video.m1v audio.mp2
  tarnmux --verify -o movie.mpg video.m1v commentary.mp3 music.mp2
  tarnmux -o both.mpg movie.mpg commentary.mp2
  ffmpeg -i in.wav -f mp2 - | tarnmux -o - video.m1v - > movie.mpg
  tarnmux check movie.mpg
  tarnmux extract -d streams movie.mpg
  tarnmux register /usr/local/lib/tarn/libtarnmpeg1mux.so
)";
}

// The three pieces are joined by the compiler, which works only if TARNMUX_VERSION expands to a
// quoted string literal; a bare number defined by the build would pass the #ifndef above and then
// fail to compile here. The line ends with its own newline because fputs does not supply one.
// Scripts may read this line, so the program's name followed by a space and the version is best
// kept at the front.
const char* VersionText() { return "tarnmux " TARNMUX_VERSION " (Tarn MPEG1 Multiplexer)\n"; }
