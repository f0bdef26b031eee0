#!/bin/sh
# What `make demo` would do, read from a dry run (make -n): it installs none of the
# packages only the other parts need, configures no tests, builds the window's target
# alone and in a folder of its own. `make test` installs all the window needs too, and
# every package of both lists is installed here under the name it is listed by, so the
# installer leaves apt-get alone.
#   demo-recipe.sh SOURCE_DIR
set -u
root=$1

# The packages behind the finds parts-alone.sh hides from the window (GoogleTest, Google Benchmark,
# CLI11, nlohmann-json, FreeType, zlib), and the programs only the tests run.
test_only="libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libfreetype-dev zlib1g-dev
           xvfb xdotool imagemagick clang libclang-rt-14-dev"

# The commands `make TARGET` would run, as if from a shell of its own.
recipe() {
    env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -n -C "$root" "$1"
}
# The package names a recipe hands to the installer.
packages_of() {
    printf '%s\n' "$1" | awk '$1 ~ /install-packages$/ { for (i = 2; i <= NF; ++i) print $i }'
}
# The folder after -B in a recipe's configure commands.
build_dir_of() {
    printf '%s\n' "$1" | awk '$1 == "cmake" && $2 == "-S" { for (i = 3; i < NF; ++i) if ($i == "-B") print $(i + 1) }'
}

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-demo-recipe.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
demo=$(recipe demo) || { echo "FAIL: make -n demo"; exit 1; }
test=$(recipe test) || { echo "FAIL: make -n test"; exit 1; }
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

demo_packages=$(packages_of "$demo")
test_packages=$(packages_of "$test")
[ -n "$demo_packages" ] || fail "make demo installs nothing: $demo"
for package in $test_only; do
    printf '%s\n' "$demo_packages" | grep -qx -- "$package" && fail "make demo installs $package, which the window does not need"
done
for package in $demo_packages; do
    printf '%s\n' "$test_packages" | grep -qx -- "$package" || fail "make test does not install $package, which the window needs"
done

# every_line_holds WORDS WHAT LINES: each of LINES, which must be some, holds WORDS.
every_line_holds() {
    [ -n "$3" ] || fail "make demo $2 nothing"
    while read -r line; do
        case " $line " in
            *" $1 "*) ;;
            *) fail "make demo $2 without $1: $line" ;;
        esac
    done <<LINES
$3
LINES
}
every_line_holds -DRAILNUM_BUILD_TESTS=OFF configures "$(printf '%s\n' "$demo" | grep -E '(^|[ ;&])cmake +-S')"
every_line_holds "--target railnum-demo" builds "$(printf '%s\n' "$demo" | grep -E '(^|[ ;&])cmake +--build')"

# An apt-get and a sudo that only say they were called.
mkdir -p "$work/bin"
for program in apt-get sudo; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$program" "$work/called" >"$work/bin/$program"
    chmod +x "$work/bin/$program"
done
# shellcheck disable=SC2086 # the lists are meant to split into package names
PATH="$work/bin:$PATH" "$root/scripts/install-packages" $demo_packages $test_packages >"$work/install.log" 2>&1
if [ -s "$work/called" ]; then
    cat "$work/install.log" "$work/called"
    fail "with everything installed, the installer runs apt-get (a name dpkg does not know, or missing here)"
fi

demo_dir=$(build_dir_of "$demo")
test_dir=$(build_dir_of "$test")
if [ -z "$demo_dir" ] || [ "$demo_dir" = "$test_dir" ]; then
    fail "make demo configures the folder make test builds in (${demo_dir:-none})"
fi

[ "$status" -eq 0 ] && echo "demo-recipe: make demo installs $(printf '%s\n' "$demo_packages" | paste -sd ' ') and builds railnum-demo alone in $demo_dir"
exit "$status"
