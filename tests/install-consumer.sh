#!/bin/sh
# The build installed into a prefix of its own, and a project of its own built against
# it with find_package(railnum) and with pkg-config: the example of docs/library.md, run on the
# shipped capture and a wagon's test frames.
# The consumer is compiled with the flags the library was (the sanitizers' in their build).
# Usage: install-consumer.sh CMAKE BUILD_DIR SOURCE_DIR LIBDIR (CMAKE_INSTALL_LIBDIR) [CXX_FLAGS]
set -eu
cmake=$1
build=$2
source=$3
libdir=$4
flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

fail() {
    echo "install-consumer: $*" >&2
    exit 1
}

# The layout packages build on; no tool, test or benchmark.
for file in bin/railnum bin/railnum-frames bin/railnum-demo include/railnum/railnum.h include/railnum/Export.h \
            share/railnum/baza.dat share/railnum/frames.dat share/railnum/cap001.bmp share/railnum/cap020.bmp \
            share/railnum/labels.csv $libdir/cmake/railnum/railnumConfig.cmake \
            $libdir/cmake/railnum/railnumConfigVersion.cmake $libdir/cmake/railnum/railnumTargets.cmake \
            $libdir/pkgconfig/railnum.pc; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
ls "$prefix/$libdir"/librailnum.so.* > /dev/null || fail "librailnum.so is not installed"
for tool in make_captures train_base make_scenes make_frame_strips engine_bench; do
    [ ! -e "$prefix/bin/$tool" ] || fail "$tool is installed"
done
# Only the library's own namespace is exported (and the standard library's templates
# it instantiates, which keep their default visibility), none of the engine's names;
# AddressSanitizer adds an indicator of its own for each exported variable.
others=$(nm -D --defined-only "$prefix/$libdir"/librailnum.so | awk '{print $3}' | grep -v '^__odr_asan\.' |
         c++filt | grep -v -e 'railnum::' -e 'std::' -e '^__bss_start$' -e '^_edata$' -e '^_end$' || true)
[ -z "$others" ] || fail "librailnum.so exports symbols outside railnum:: $others"

data=$prefix/share/railnum
frames=$source/tests/data/frames
expected="cap001.bmp: 66730565 OK, check digit holds
$frames/w0001_f01.jpg: none
$frames/w0001_f02.jpg: 75646083 at 99,262 134x21
$frames/w0001_f03.jpg: 75646083 at 486,262 135x22
$frames/w0001_f04.jpg: none
wagon: 75646083, 2 of 4 frames agree"
check_run() {
    output=$("$@" "$data" "$frames"/w0001_f0[1-4].jpg) || fail "$1 failed"
    [ "$output" = "$expected" ] || fail "$1 printed
$output
instead of
$expected"
}

# find_package(railnum)
"$cmake" -S "$source/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="$flags" \
    > "$work/configure.log" ||
    { cat "$work/configure.log" >&2; fail "the consumer does not configure"; }
"$cmake" --build "$work/consumer" > "$work/build.log" || { cat "$work/build.log" >&2; fail "the consumer does not build"; }
check_run "$work/consumer/railnum_consumer"

# pkg-config
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
[ "$(cd "$(pkg-config --variable=datadir railnum)" && pwd -P)" = "$(cd "$data" && pwd -P)" ] ||
    fail "railnum.pc's datadir is not $data"
# shellcheck disable=SC2046,SC2086  # the flags are words
c++ -std=c++17 $flags -o "$work/pkg-consumer" "$source/tests/consumer/main.cpp" $(pkg-config --cflags --libs railnum) ||
    fail "the consumer does not build with pkg-config's flags"
LD_LIBRARY_PATH="$prefix/$libdir" check_run "$work/pkg-consumer"

# The installed tool hands read over to the railnum-frames installed beside it, and
# finds its bases in the installed data from any folder.
(cd / && env -u RAILNUM_DATA_DIR "$prefix/bin/railnum" read "$frames/w0001_f02.jpg" 2> /dev/null) |
    grep -q "	75646083	" || fail "the installed railnum read does not read $frames/w0001_f02.jpg"
(cd / && env -u RAILNUM_DATA_DIR "$prefix/bin/railnum" recognize "$data/cap001.bmp" 2> /dev/null) |
    grep -q "	66730565	OK	" || fail "the installed railnum recognize does not read $data/cap001.bmp"
echo "installed into $prefix; the consumer read as expected, built both ways"
