#!/bin/sh
# scripts/install-packages against a dpkg database of its own (DPKG_ADMINDIR) and an
# apt-get that installs into it: it calls apt-get for exactly the packages that are not
# installed, leaves it alone once they are, and refuses a name dpkg never reports
# installed (a virtual package, which apt-get installs under its provider's name).
#   install-packages.sh SOURCE_DIR
set -u
root=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/railnum-install-packages.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

# name | status in the database | what it provides; "absent" is not in it.
stanzas() {
    while IFS="|" read -r name state provides; do
        printf 'Package: %s\nStatus: %s\nArchitecture: all\nVersion: 1\n' "$name" "$state"
        printf 'Maintainer: nobody <nobody@example.org>\nDescription: a test package\n'
        [ -n "$provides" ] && printf 'Provides: %s\n' "$provides"
        printf '\n'
    done
}
database() {
    stanzas <<'PACKAGES'
installed|install ok installed|
held|hold ok installed|
removed|deinstall ok config-files|
unpacked|install ok unpacked|
provider|install ok installed|virtual
PACKAGES
}

# apt-get: logs each install and marks the real packages among its names installed.
mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
[ "$1" = install ] || exit 0
shift
names=""
for arg in "$@"; do
    case $arg in -*) ;; *) names="$names $arg" ;; esac
done
echo "install$names" >>"$APT_LOG"
for name in $names; do
    [ "$name" = virtual ] && continue  # installed as its provider
    awk -v name="$name" 'BEGIN { RS = ""; ORS = "\n\n" } $2 != name' "$DPKG_ADMINDIR/status" >"$DPKG_ADMINDIR/new"
    printf 'Package: %s\nStatus: install ok installed\nArchitecture: all\nVersion: 1\n' "$name" >>"$DPKG_ADMINDIR/new"
    printf 'Maintainer: nobody <nobody@example.org>\nDescription: a test package\n\n' >>"$DPKG_ADMINDIR/new"
    mv "$DPKG_ADMINDIR/new" "$DPKG_ADMINDIR/status"
done
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

status=0
# names | apt-get's installs, first run;second run ("-": never called) | exit status, first run then second
while IFS='|' read -r names installs exits; do
    admin="$work/dpkg"
    rm -rf "$admin" "$work/apt.log"
    mkdir -p "$admin/info" "$admin/updates"
    database >"$admin/status"
    : >"$admin/available"
    runs=""
    for _ in 1 2; do
        # shellcheck disable=SC2086 # $names is meant to split into package names
        DPKG_ADMINDIR=$admin APT_LOG=$work/apt.log PATH="$work/bin:$PATH" \
            "$root/scripts/install-packages" $names >"$work/out" 2>&1
        runs="$runs $?"
    done
    log=$(paste -sd ';' "$work/apt.log" 2>/dev/null || echo -)
    if [ "$log" != "$installs" ] || [ "$runs" != " $exits" ]; then
        echo "FAIL: $names: apt-get ran [$log], exits$runs; expected [$installs], exits $exits"
        cat "$work/out"
        status=1
    fi
done <<'CASES'
installed|-|0 0
held|-|0 0
installed held|-|0 0
absent|install absent|0 0
removed|install removed|0 0
unpacked|install unpacked|0 0
installed absent held removed|install absent removed|0 0
virtual|install virtual;install virtual|1 1
CASES

[ "$status" -eq 0 ] && echo "install-packages: apt-get called for exactly the missing packages, once"
exit "$status"
