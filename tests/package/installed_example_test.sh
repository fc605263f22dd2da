#!/usr/bin/env bash
# installed_example_test.sh BUILD_DIR SOURCE_DIR CXX MAKE_PROGRAM SANITIZER
set -euo pipefail
build=$1 source=$2 cxx=$3 make_program=$4 sanitizer=${5:-}
# The C compiler of the same family, for the C example.
case "$cxx" in
  *clang++) cc=${cxx%++} ;;
  *g++) cc=${cxx%g++}gcc ;;
  *c++) cc=${cxx%c++}cc ;;
  *) cc=cc ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A sanitized tree needs a sanitized application: its runtime must come first.
case "$sanitizer" in
  address) flags="-fsanitize=address,undefined -fno-omit-frame-pointer" ;;
  thread) flags="-fsanitize=thread" ;;
  *) flags="" ;;
esac

cmake --install "$build" --prefix "$work/staged" >/dev/null
# Everything must be found relative to the tree, wherever it ends up.
mv "$work/staged" "$work/prefix"
prefix=$work/prefix
tarnmux=$prefix/bin/tarnmux

for file in include/tarn/platform/win32/types.h include/tarn/platform/dshow/strmbase/base_filter.h \
            include/tarn/server/mpeg1mux_clsid.h share/man/man1/tarnmux.1.gz share/doc/tarnmux/README; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
gzip -dc "$prefix/share/man/man1/tarnmux.1.gz" | cmp -s - "$source/docs/tarnmux.1" \
  || fail "the installed manual page is not docs/tarnmux.1"
cmp -s "$prefix/share/tarnmux/tarnmux-check.schema.json" "$source/docs/tarnmux-check.schema.json" \
  || fail "the JSON Schema of check is not installed as docs/tarnmux-check.schema.json"
# The user's README, which names the manual page, uncompressed as dh_compress leaves a short one.
grep -qF 'tarnmux(1)' "$prefix/share/doc/tarnmux/README" || fail "the installed README is not the user's"
[ ! -e "$prefix/include/tarn/platform/dshow/graph" ] || fail "the graph's own headers are installed"
libdir=$(dirname "$(find "$prefix" -name 'libtarnplatform.so.*.*' | head -1)")
[ -L "$libdir/libtarnplatform.so" ] || fail "no libtarnplatform.so development link"
readelf -d "$libdir/libtarnplatform.so" | grep -q 'SONAME.*\[libtarnplatform\.so\.[0-9]*\]' \
  || fail "libtarnplatform.so has no versioned soname"
module=$libdir/tarn/libtarnmpeg1mux.so
[ -f "$module" ] && [ ! -L "$module" ] || fail "the module is not installed as $module"
# The program the module's package registers it with: it finds the platform library from its
# place in the moved tree too.
TARN_SYSTEM_REGISTRY=$work/machine-registry "$libdir/tarn/tarn-regsvr" "$module" \
  2>"$work/regsvr.txt" || fail "tarn-regsvr: $(cat "$work/regsvr.txt")"
grep -qF "value \"\" sz \"$module\"" "$work/machine-registry" \
  || fail "tarn-regsvr registered something else: $(cat "$work/machine-registry")"
# The exit status the module's postinst goes by: 1 when the registry cannot be changed (the file
# left as it was), 2 when the module cannot be loaded.
printf 'no registry\n' >"$work/garbage-registry"
for case in "garbage-registry $module 1" "machine-registry $work/missing.so 2"; do
  read -r registry named expected <<<"$case"
  status=0
  TARN_SYSTEM_REGISTRY=$work/$registry "$libdir/tarn/tarn-regsvr" "$named" 2>/dev/null || status=$?
  [ "$status" = "$expected" ] || fail "tarn-regsvr $named over $registry exits $status, not $expected"
done
[ "$(cat "$work/garbage-registry")" = "no registry" ] || fail "tarn-regsvr changed a garbage registry"

"$tarnmux" --version | grep -q '^tarnmux ' || fail "the installed tarnmux does not run"

# Each installed header compiles on its own: none reaches for a header left out of the tree.
export cxx prefix
(cd "$prefix/include/tarn" && find . -name '*.h' -printf '%P\n') | xargs -P "$(nproc)" -I{} sh -c \
  'printf "#include \"%s\"\n" "{}" | "$cxx" -std=c++20 -fsyntax-only -I"$prefix/include/tarn" -x c++ - \
     || { echo "FAIL: {} does not compile on its own" >&2; exit 255; }' \
  || fail "an installed header does not compile on its own"

# tarnmux register, without a module named, registers the installed one.
export TARN_REGISTRY=$work/registry
"$tarnmux" register 2>"$work/register.txt" || fail "tarnmux register: $(cat "$work/register.txt")"
grep -qF "$(realpath "$module"): registered" "$work/register.txt" \
  || fail "tarnmux register did not take the installed module: $(cat "$work/register.txt")"

cmake -S "$source/examples" -B "$work/example" -G Ninja -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags -Werror" -DCMAKE_C_FLAGS="$flags -Werror" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.txt" \
  || { cat "$work/configure.txt"; fail "the example does not configure against the installed tree"; }
cmake --build "$work/example" >"$work/build.txt" \
  || { cat "$work/build.txt"; fail "the example does not build against the installed tree"; }

"$work/example/silence_mux/silence_mux" "$work/silence.mpg" 2
"$tarnmux" check "$work/silence.mpg" >"$work/check.txt" \
  || { cat "$work/check.txt"; fail "tarnmux check refuses the example's stream"; }
# Two seconds are 84 layer II frames of 576 bytes, every byte of them in the stream.
grep -q '0xC0 MPEG audio: .* 48384 payload bytes' "$work/check.txt" \
  || { cat "$work/check.txt"; fail "the example's stream does not carry its 84 frames"; }

# pkg-config: the same sources build with its flags alone, in the compiler's default standard
# (as the CMake build above, whose project asks for none).
export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg_flags=$(pkg-config --cflags --libs tarn) || fail "pkg-config does not know tarn"
# shellcheck disable=SC2086
"$cxx" $flags "$source"/examples/silence_mux/*.cpp $pkg_flags -Wl,-rpath,"$libdir" \
  -o "$work/silence_mux_pc" || fail "the example does not build with pkg-config's flags"
"$work/silence_mux_pc" "$work/silence_pc.mpg" 1
"$tarnmux" check "$work/silence_pc.mpg" >/dev/null || fail "the pkg-config build's stream is refused"

# libtarnmux: the C example pushes the samples' pictures and frames and gets tarnmux's bytes;
# built with CMake (Tarn::mux) and with tarnmux.pc, in the compiler's default C standard, and
# with pkg-config's flags in strict C11 as well.
video=$source/samples/testsrc-352x288-25fps.m1v audio=$source/samples/sine-48k-stereo-192k.mp2
[ -f "$prefix/include/tarn/mux.h" ] && [ -f "$prefix/include/tarn/mux.hpp" ] \
  || fail "the libtarnmux headers are not installed"
readelf -d "$libdir/libtarnmux.so" | grep -q 'SONAME.*\[libtarnmux\.so\.[0-9]*\]' \
  || fail "libtarnmux.so has no versioned soname"
"$tarnmux" -q -o "$work/reference.mpg" "$video" "$audio"
"$work/example/push_mux/push_mux" "$work/push.mpg" "$video" "$audio" >/dev/null \
  || fail "the C example fails"
cmp -s "$work/reference.mpg" "$work/push.mpg" || fail "the C example's stream is not tarnmux's"
pkg_mux=$(pkg-config --cflags --libs tarnmux) || fail "pkg-config does not know tarnmux"
# shellcheck disable=SC2086
"$cc" $flags "$source/examples/push_mux/push_mux.c" $pkg_mux -Wl,-rpath,"$libdir" \
  -o "$work/push_mux_pc" || fail "the C example does not build with tarnmux.pc's flags"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -Werror -pedantic $flags "$source/examples/push_mux/push_mux.c" \
  $pkg_mux -Wl,-rpath,"$libdir" -o "$work/push_mux_c11" || fail "the C example is not strict C11"
"$work/push_mux_pc" "$work/push_pc.mpg" "$video" "$audio" >/dev/null
cmp -s "$work/reference.mpg" "$work/push_pc.mpg" || fail "the pkg-config build's stream differs"
"$tarnmux" -q -o "$work/audio_reference.mpg" "$audio"
"$work/example/push_mux_cpp/push_mux_cpp" - "$audio" >"$work/push_cpp.mpg" 2>/dev/null \
  || fail "the C++ example fails"
cmp -s "$work/audio_reference.mpg" "$work/push_cpp.mpg" || fail "the C++ example's stream differs"
echo "installed tree at a moved prefix: headers, libraries, module, CMake package, tarn.pc and tarnmux.pc work"
