#!/bin/sh
# The window builds with none of the other parts' packages: configured with only the
# window on and every other part's package hidden from CMake, railnum-demo builds.
# And a part that needs another refuses to configure without it, saying which.
#   window-alone.sh SOURCE_DIR [CMAKE]
set -u
root=$1
cmake=${2:-cmake}

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-window-alone.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
status=0

hidden=""
for package in GTest benchmark CLI11 nlohmann_json Freetype ZLIB; do
    hidden="$hidden -DCMAKE_DISABLE_FIND_PACKAGE_$package=ON"
done
# shellcheck disable=SC2086 # $hidden is meant to split into options
if ! "$cmake" -S "$root" -B "$work/window" -DRAILNUM_BUILD_WINDOW=ON -DRAILNUM_BUILD_CLI=OFF \
        -DRAILNUM_BUILD_TOOLS=OFF -DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_BENCH=OFF $hidden \
        >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAIL: the window alone does not configure without the other parts' packages"
    exit 1
fi
if ! "$cmake" --build "$work/window" -j 2 --target railnum-demo >"$work/build.log" 2>&1; then
    tail -n 40 "$work/build.log"
    echo "FAIL: railnum-demo does not build without the other parts' packages"
    status=1
fi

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
-DRAILNUM_BUILD_TESTS=OFF -DRAILNUM_BUILD_CLI=ON -DRAILNUM_BUILD_TOOLS=OFF|RAILNUM_BUILD_TOOLS
CASES

[ "$status" -eq 0 ] && echo "window-alone: railnum-demo built without the other parts' packages"
exit "$status"
