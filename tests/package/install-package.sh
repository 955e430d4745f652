#!/bin/sh
# Installs a made package on this machine with apt-get (declared dependencies included),
# starts the installed launcher as an unprivileged user under Xvfb, and removes the package
# again. Prints the install time. Needs root; refuses when tavlin is already installed, so
# that it never removes an installation it did not make.
# usage: install-package.sh <tavlin_*.deb>
# shellcheck disable=SC2015 # "test && test || fail" is meant
set -eu

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: install-package.sh <tavlin_*.deb>" >&2
    exit 2
fi
deb=$(readlink -f -- "$1")
if [ "$(id -u)" -ne 0 ]; then
    echo "install-package.sh: needs root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' tavlin 2>/dev/null | grep -q 'install ok installed'; then
    echo "install-package.sh: tavlin is installed already; remove it first" >&2
    exit 1
fi

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tmp=$(mktemp -d)
installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        apt-get remove -y -q tavlin >/dev/null || echo "could not remove tavlin" >&2
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
started=$(date +%s.%N)
apt-get install -y -q "$deb"
ended=$(date +%s.%N)
installed=yes
install_seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')

[ "$(command -v tavlin)" = /usr/bin/tavlin ] || fail "tavlin is not on the PATH"
dpkg -L tavlin | grep -qx /usr/lib/tavlin/tavlin || fail "dpkg does not list the program"

# An ordinary user, whose HOME is all that is writable.
chmod 755 "$tmp"
home=$tmp/home
mkdir "$home"
chown nobody:nogroup "$home"
as_user() {
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 "$@"
}

# The program on a real X server reaches its login step and ends...
status=0
as_user TAVLIN_STARTUP_PROBE=1 xvfb-run -a timeout 120 tavlin >"$tmp/out" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q 'login step reached' "$tmp/out"; then
    fail "the installed program did not reach the login step (exit status $status)"
    sed 's/^/    /' "$tmp/out" >&2
fi
# ...and, left alone, keeps waiting at the login dialog.
status=0
as_user xvfb-run -a timeout 8 tavlin >"$tmp/out" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    fail "the installed program ended by itself (exit status $status)"
    sed 's/^/    /' "$tmp/out" >&2
fi
work=$home/.local/share/tavlin
[ -s "$work/info.sqlite" ] && [ -d "$work/log" ] || fail "no working directory with a database in $work"

started=$(date +%s.%N)
apt-get remove -y -q tavlin >/dev/null
ended=$(date +%s.%N)
installed=no
remove_seconds=$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')
[ ! -e /usr/lib/tavlin ] && [ ! -e /usr/bin/tavlin ] || fail "files left after removal"
[ -s "$work/info.sqlite" ] || fail "removal touched the user's data"

echo "install: ${install_seconds} s, remove: ${remove_seconds} s, package: $(stat -c %s "$deb") bytes, installed: $(dpkg-deb -f "$deb" Installed-Size) KiB"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed package works"
