#!/usr/bin/env bash
# man_page_options_test.sh TARNMUX MAN_PAGE: every option and subcommand of --help is in the
# man page, so the two cannot drift apart unnoticed.
set -euo pipefail
tarnmux=$1 man_page=$2
# roff writes a hyphen as \-.
page=$(sed 's/\\-/-/g' "$man_page")
missing=0
for word in $("$tarnmux" --help | grep -oE -- '(^| )--?[a-z][a-z-]*' | sort -u) check register unregister; do
  if ! grep -qF -- "$word" <<<"$page"; then
    echo "FAIL: the man page does not mention $word" >&2
    missing=1
  fi
done
exit $missing
