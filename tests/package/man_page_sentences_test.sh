#!/usr/bin/env bash
# man_page_sentences_test.sh TARNMUX MAN_PAGE: every sentence of --help is in the man page, word
# for word once both are laid out as plain text, so that the page says at least what the help
# says.
set -euo pipefail
tarnmux=$1 man_page=$2
command -v groff >/dev/null || { echo "FAIL: groff is missing; scripts/install-deps installs it" >&2; exit 1; }

# The page as plain text on one line: no hyphenation, no line breaks, single spaces.
page=$(groff -man -Tascii -rLL=5000n -rHY=0 -P-cbou "$man_page" 2>/dev/null | tr -s ' \n\t' '   ')

# The help's prose, one item a line: a paragraph, or the description of an option, subcommand or
# exit code (the text after the two spaces that end its term). Terms, usage lines, examples and
# headings are left out.
items=$("$tarnmux" --help | awk '
  function flush() { if (item != "") print item; item = "" }
  /^$/ { flush(); next }
  /^[^ ].*:$/ { flush(); next }
  /^[^ ]/ { item = item " " $0; next }
  /^  [^ ]/ {
    flush()
    line = substr($0, 3)
    gap = index(line, "  ")
    if (gap > 0) item = substr(line, gap)
    next
  }
  { item = item " " $0 }
  END { flush() }')

missing=0
while IFS= read -r item; do
  # Sentences end at a full stop followed by a space.
  while IFS= read -r sentence; do
    sentence=$(tr -s ' ' ' ' <<<"$sentence" | sed 's/^ //; s/ $//')
    [ -n "$sentence" ] || continue
    if ! grep -qF -- "$sentence" <<<"$page"; then
      echo "FAIL: the man page does not say: $sentence" >&2
      missing=1
    fi
  done < <(sed 's/\. /.\n/g' <<<"$item")
done <<<"$items"
exit $missing
