#!/bin/sh
# The parts that others build on build without the other parts' packages: configured
# with only that part on and every other part's package hidden from CMake, the window
# builds alone, and so do the library and the Python module over it. And a part that
# needs another refuses to configure without it, saying which.
#   parts-alone.sh SOURCE_DIR [CMAKE]
set -u
root=$1
cmake=${2:-cmake}

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-parts-alone.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
status=0

all_off="-DRAILNUM_BUILD_WINDOW=OFF -DRAILNUM_BUILD_LIBRARY=OFF -DRAILNUM_BUILD_PYTHON=OFF -DRAILNUM_BUILD_CLI=OFF
         -DRAILNUM_BUILD_TOOLS=OFF -DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_BENCH=OFF"

# build_alone NAME "OPTIONS" "HIDDEN PACKAGES" TARGET...
build_alone() {
    name=$1 options=$2 packages=$3
    shift 3
    hidden=""
    for package in $packages; do
        hidden="$hidden -DCMAKE_DISABLE_FIND_PACKAGE_$package=ON"
    done
    # shellcheck disable=SC2086 # the options are meant to split into words
    if ! "$cmake" -S "$root" -B "$work/$name" $all_off $options $hidden >"$work/$name-configure.log" 2>&1; then
        cat "$work/$name-configure.log"
        echo "FAIL: the $name alone does not configure without the other parts' packages"
        status=1
        return
    fi
    for target in "$@"; do
        if ! "$cmake" --build "$work/$name" -j 2 --target "$target" >"$work/$name-build.log" 2>&1; then
            tail -n 40 "$work/$name-build.log"
            echo "FAIL: $target does not build without the other parts' packages"
            status=1
        fi
    done
    rm -rf "${work:?}/$name"
}

build_alone window "-DRAILNUM_BUILD_WINDOW=ON" "GTest benchmark CLI11 nlohmann_json Freetype ZLIB PNG JPEG OpenCV" \
    railnum-demo
build_alone library "-DRAILNUM_BUILD_LIBRARY=ON -DRAILNUM_BUILD_PYTHON=ON" "GTest benchmark CLI11 nlohmann_json Freetype Qt6" \
    railnum_api railnum_python

# options | the option the refusal must name
while IFS='|' read -r options needed; do
    # shellcheck disable=SC2086 # $options is meant to split into options
    if "$cmake" -S "$root" -B "$work/refused" $options >"$work/refused.log" 2>&1; then
        echo "FAIL: $options configured, though it needs $needed"
        status=1
    elif ! tr -s '\n ' '  ' <"$work/refused.log" | grep -q "needs $needed=ON"; then  # CMake wraps lines
        cat "$work/refused.log"
        echo "FAIL: $options was refused without naming $needed"
        status=1
    fi
    rm -rf "$work/refused"
done <<'CASES'
-DRAILNUM_BUILD_TESTS=ON -DRAILNUM_BUILD_CLI=OFF|RAILNUM_BUILD_CLI
-DRAILNUM_BUILD_TESTS=ON -DRAILNUM_BUILD_WINDOW=OFF|RAILNUM_BUILD_WINDOW
-DRAILNUM_BUILD_TESTS=ON -DRAILNUM_BUILD_LIBRARY=OFF|RAILNUM_BUILD_LIBRARY
-DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_CLI=ON -DRAILNUM_BUILD_TOOLS=OFF|RAILNUM_BUILD_TOOLS
-DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_PYTHON=ON -DRAILNUM_BUILD_LIBRARY=OFF|RAILNUM_BUILD_LIBRARY
CASES

[ "$status" -eq 0 ] && echo "parts-alone: the window, the library and the Python module built without the other parts' packages"
exit "$status"
