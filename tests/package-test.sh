#!/bin/sh
# The Debian package made from the built tree: its files, its control fields, and the
# programs unpacked from it reading the shipped capture and a test frame with the
# shipped bases. Exits 77 (skipped) where dpkg-deb is missing.
# Usage: package-test.sh CPACK BUILD_DIR SOURCE_DIR VERSION LIBDIR PYTHON_MODULE
#   LIBDIR is CMAKE_INSTALL_LIBDIR; PYTHON_MODULE 1 when the build has the Python module.
set -eu
cpack=$1
build=$2
source=$3
version=$4
libdir=$5
python_module=$6

command -v dpkg-deb > /dev/null || { echo "package-test: no dpkg-deb, skipped"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-package.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

fail() {
    echo "package-test: $*" >&2
    exit 1
}

# Into a folder of its own, so that the package `make package` left in the build stays.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
architecture=$(dpkg --print-architecture)
package=$work/out/railnum_${version}_$architecture.deb
[ -f "$package" ] || { ls "$work/out" >&2; fail "cpack made no railnum_${version}_$architecture.deb"; }

dpkg-deb -c "$package" | sed -e 's/ -> .*//' | awk '{print $NF}' | sed 's|^\./||' > "$work/files"
has() {
    grep -qx "$1" "$work/files" || fail "the package holds no $1"
}
for file in usr/bin/railnum usr/bin/railnum-frames usr/bin/railnum-demo "usr/$libdir/librailnum.so" \
            "usr/$libdir/librailnum.so.$version" usr/include/railnum/railnum.h usr/include/railnum/Export.h \
            usr/share/railnum/baza.dat usr/share/railnum/frames.dat usr/share/railnum/cap001.bmp \
            usr/share/railnum/cap020.bmp usr/share/railnum/labels.csv usr/share/railnum/linenet.onnx \
            usr/share/railnum/linenet.threshold usr/share/man/man1/railnum.1.gz \
            usr/share/man/man1/railnum-demo.1.gz "usr/$libdir/cmake/railnum/railnumConfig.cmake" \
            "usr/$libdir/cmake/railnum/railnumTargets.cmake" "usr/$libdir/pkgconfig/railnum.pc"; do
    has "$file"
done
# Every frame base the build's data holds, under whatever names it has.
for base in "$source"/data/frames*.dat; do
    has "usr/share/railnum/${base##*/}"
done
for tool in make_captures train_base make_scenes make_frame_strips engine_bench; do
    ! grep -q "/$tool\$" "$work/files" || fail "the package holds the build's $tool"
done
! grep -qv '^usr/' "$work/files" || fail "the package holds files outside /usr: $(grep -v '^usr/' "$work/files")"
owners=$(dpkg-deb -c "$package" | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] || fail "the package's files are owned by $owners, not root/root"

field() {
    dpkg-deb -f "$package" "$1"
}
[ "$(field Package)" = railnum ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = "$architecture" ] || fail "Architecture is $(field Architecture), not $architecture"
[ -n "$(field Maintainer)" ] || fail "the package has no Maintainer"
[ -n "$(field Description)" ] || fail "the package has no Description"
depends=$(field Depends)
for library in libopencv libqt6 libpng qt6-qpa-plugins; do
    echo "$depends" | grep -q "$library" || fail "Depends names no $library: $depends"
done

# The manual pages are gzipped roff, each naming its own program.
for page in railnum railnum-demo; do
    name=$(dpkg-deb --fsys-tarfile "$package" | tar -xOf - "./usr/share/man/man1/$page.1.gz" | gzip -dc |
           sed -n '/^\.SH NAME/{n;s/\\-/-/g;p;}')
    case $name in
        "$page - "*) ;;
        *) fail "$page.1.gz is not the manual page of $page: NAME is $name" ;;
    esac
done

# The programs unpacked from the package, reading with the data unpacked beside them.
root=$work/root
dpkg-deb -x "$package" "$root"
data=$root/usr/share/railnum
export LD_LIBRARY_PATH="$root/usr/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
output=$("$root/usr/bin/railnum" recognize --base "$data/baza.dat" "$data/cap001.bmp" 2> /dev/null) ||
    fail "the packaged railnum recognize failed"
echo "$output" | grep -q "	66730565	OK	" || fail "the packaged railnum recognize printed $output"
set --
for base in "$data"/frames*.dat; do
    set -- "$@" --base "$base"
done
frame=$source/tests/data/frames/w0001_f02.jpg
output=$("$root/usr/bin/railnum" read "$@" "$frame" 2> /dev/null) || fail "the packaged railnum read failed"
echo "$output" | grep -q "	75646083	" || fail "the packaged railnum read printed $output"

# The Python module unpacked from the package, in Debian's interpreter it was built
# for, finds the data from where it lies.
if [ "$python_module" = 1 ]; then
    module=$(grep -E '^usr/.*/railnum\.cpython-[^/]*\.so$' "$work/files") ||
        fail "the package holds no Python module railnum"
    output=$(cd "$work" && PYTHONPATH="$root/${module%/*}" /usr/bin/python3 -c 'import os, railnum
print(os.path.realpath(railnum.data_dir()))
print(railnum.recognize(os.path.join(railnum.data_dir(), "cap001.bmp")).text)') ||
        fail "the packaged Python module failed"
    [ "$output" = "$(cd "$data" && pwd -P)
66730565" ] || fail "the packaged Python module printed $output"
fi

# What `apt install ./railnum_*.deb` would do: every dependency is found.
if command -v apt-get > /dev/null; then
    apt-get install --simulate --no-install-recommends "$package" > "$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get cannot install the package's dependencies"; }
fi
echo "package-test: $(wc -l < "$work/files") entries, $(du -k "$package" | cut -f1) KiB; the unpacked programs read as expected"
