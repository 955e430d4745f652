#!/bin/sh
# The package on a fresh Debian 12: debootstrap makes a minimal bookworm root, the package is
# installed there with apt-get as a clinic would (every dependency downloaded from the Debian
# mirror), and then install-package.sh runs inside that root: the installed program goes the
# whole road (login, patient, download from the simulator, report, preview, print to PDF,
# delete). Prints the time of each stage. Needs root, network access to the Debian mirror and
# a few GB of disk; the root is removed at the end unless --keep is given.
# usage: fresh-root.sh [--keep] <tavlin_*.deb> <build directory> [<root directory>]
set -eu

keep=no
if [ "${1:-}" = --keep ]; then
    keep=yes
    shift
fi
if [ $# -lt 2 ] || [ $# -gt 3 ] || [ ! -f "$1" ] || [ ! -d "$2" ]; then
    echo "usage: fresh-root.sh [--keep] <tavlin_*.deb> <build directory> [<root directory>]" >&2
    exit 2
fi
deb=$(readlink -f -- "$1")
build=$(readlink -f -- "$2")
root=${3:-$build/fresh-root}
here=$(dirname "$(readlink -f -- "$0")")
mirror=${TAVLIN_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${TAVLIN_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-root.sh: needs root" >&2
    exit 1
fi
if [ -e "$root" ]; then
    echo "fresh-root.sh: $root exists already; remove it first" >&2
    exit 1
fi
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap

mounted=""
cleanup() {
    for target in $mounted; do
        umount -R "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
    done
    if [ "$keep" = no ]; then
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT

seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }'
}
in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

started=$(date +%s.%N)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
    tail -n 20 "$root.debootstrap.log" >&2
    exit 1
}
rm -f "$root.debootstrap.log"
echo "fresh root: debootstrap in $(seconds_since "$started") s"

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
mount -t proc proc "$root/proc"
mounted="$root/proc $mounted"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mounted="$root/dev $mounted"
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root apt-get update -q >/dev/null
mkdir -p "$root/tmp/debs"
cp "$deb" "$root/tmp/debs/"
find "$(dirname "$deb")" -maxdepth 1 -name 'tavlin-tools_*.deb' -exec cp {} "$root/tmp/debs/" \;
inside_deb=/tmp/debs/$(basename "$deb")

# As a clinic installs it: apt-get brings every dependency.
started=$(date +%s.%N)
in_root apt-get install -y -q "$inside_deb" >"$root/tmp/install.log" 2>&1 || {
    tail -n 30 "$root/tmp/install.log" >&2
    exit 1
}
newly=$(grep -c '^Setting up ' "$root/tmp/install.log" || true)
echo "fresh root: apt-get install of the package with $newly packages in $(seconds_since "$started") s"
# shellcheck disable=SC2016 # dpkg's format, not the shell's
in_root dpkg-query -W -f='${Status}\n' tavlin | grep -q 'install ok installed' || {
    echo "fresh root: the package is not installed" >&2
    exit 1
}

# Taken away again so that the installation test below makes its own; the dependencies stay.
in_root apt-get remove -y -q tavlin >/dev/null

# What the test itself uses: an X server, a PDF printer, pdftotext, Qt's test library (the road
# driver's).
started=$(date +%s.%N)
in_root apt-get install -y -q --no-install-recommends xvfb xauth cups printer-driver-cups-pdf \
    poppler-utils libqt6test6 >"$root/tmp/tools.log" 2>&1 || {
    tail -n 30 "$root/tmp/tools.log" >&2
    exit 1
}
echo "fresh root: test tools in $(seconds_since "$started") s"

mkdir -p "$root/tmp/build/plugins/generic"
cp "$build/plugins/generic/libtavlinroad.so" "$root/tmp/build/plugins/generic/"
cp "$here/install-package.sh" "$root/tmp/install-package.sh"
in_root sh /tmp/install-package.sh "$inside_deb" /tmp/build
