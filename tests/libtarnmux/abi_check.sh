#!/usr/bin/env bash
# libtarnmux keeps its ABI: abidiff against the baseline finds nothing removed or changed, and
# every exported call is named with its version node in docs/libtarnmux-changes.md and in the
# NAME line of a section 3 manual page.
#   abi_check.sh ABIDIFF LIBRARY BASELINE CHANGES MANDIR
set -euo pipefail
abidiff=$1 library=$2 baseline=$3 changes=$4 mandir=$5
fail() { echo "abi_check: $*" >&2; exit 1; }

report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
"$abidiff" --exported-interfaces-only "$baseline" "$library" >"$report" || status=$?
# Bits 1 and 2: abidiff itself failed; 8: an incompatible change. 4 alone is any change,
# additions included, so its summary must show nothing removed or changed.
if (( status & 11 )); then
  cat "$report" >&2
  fail "abidiff exits with $status"
fi
for kind in Functions Variables; do
  grep -q "^$kind changes summary: 0 Removed, 0 Changed" "$report" || {
    cat "$report" >&2
    fail "$kind of the baseline were removed or changed"
  }
done

# name@@NODE for each exported call.
mapfile -t exported < <(readelf --dyn-syms --wide "$library" |
  awk '$7 != "UND" && $8 ~ /^tarn_mux_/ {print $8}')
[ ${#exported[@]} -gt 0 ] || fail "no call exported"
for symbol in "${exported[@]}"; do
  name=${symbol%%@*}
  node=${symbol##*@}
  # The node's section names the call.
  awk -v node="$node" -v name="\`$name\`" '
    /^## / {inside = $2 == node}
    inside && index($0, name) {found = 1}
    END {exit !found}' "$changes" || fail "$changes does not name $name under $node"
  grep -l -E "^$name([ ,].*)? \\\\- " "$mandir"/*.3 >/dev/null ||
    grep -q -E "^(.*, )?$name(,| \\\\-)" "$mandir"/*.3 ||
    fail "no manual page in $mandir names $name"
done
echo "abi_check: ${#exported[@]} calls kept and named"
