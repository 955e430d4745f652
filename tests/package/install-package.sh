#!/bin/sh
# Installs a made package, with the tools package beside it (tavlin-tools_*.deb, the device
# simulator), on this machine with apt-get (declared dependencies included),
# starts the installed launcher as an unprivileged user under Xvfb, and removes the package
# again. Prints the install time. Needs root; refuses when tavlin is already installed, so
# that it never removes an installation it did not make.
#
# Given the build directory that made the package, it also takes the installed program through
# an operator's whole road: the road driver (a Qt plugin from tools/road-driver, loaded into the
# unchanged program) logs in with the initial password, creates a patient, downloads an
# assessment from the installed device simulator, previews the report, prints it to a CUPS PDF
# printer, deletes it and quits. The printed PDF must be the patient's one-page A4 report.
# TAVLIN_ROAD_PRINTED=FILE keeps a copy of the printed PDF.
# usage: install-package.sh <tavlin_*.deb> [<build directory>]
# shellcheck disable=SC2015 # "test && test || fail" is meant
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ]; then
    echo "usage: install-package.sh <tavlin_*.deb> [<build directory>]" >&2
    exit 2
fi
deb=$(readlink -f -- "$1")
build=${2:-}
tools_deb=$(find "$(dirname "$deb")" -maxdepth 1 -name 'tavlin-tools_*.deb' | sort | tail -n 1)
if [ -n "$build" ] && [ -z "$tools_deb" ]; then
    echo "install-package.sh: no tavlin-tools_*.deb beside $deb (the road needs the simulator)" >&2
    exit 2
fi
packages=tavlin
[ -z "$tools_deb" ] || packages="tavlin tavlin-tools"
if [ -n "$build" ]; then
    road_plugin=$build/plugins/generic/libtavlinroad.so
    [ -f "$road_plugin" ] || { echo "install-package.sh: $road_plugin is missing" >&2; exit 2; }
fi
# A road driver that Qt cannot load would leave the program waiting at its login dialog.
road_driver_loads() {
    if ldd "$road_plugin" | grep 'not found' >&2; then
        fail "the road driver cannot be loaded (is Qt's test library, libqt6test6, installed?)"
        return 1
    fi
}
if [ "$(id -u)" -ne 0 ]; then
    echo "install-package.sh: needs root" >&2
    exit 1
fi
for package in tavlin tavlin-tools; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        echo "install-package.sh: $package is installed already; remove it first" >&2
        exit 1
    fi
done

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Seconds since the `date +%s.%N` reading $1, to a tenth.
seconds_since() {
    awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'
}
# Runs COMMAND up to TRIES times, PAUSE seconds apart, until it succeeds; fails if it never does.
retry() {
    tries=$1 pause=$2
    shift 2
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep "$pause"
    done
    return 1
}
scheduler_runs() {
    lpstat -r 2>/dev/null | grep -q 'is running'
}
pdf_printed() {
    find "$home/PDF" -name '*.pdf' -size +1k 2>/dev/null | grep -q .
}
no_process_of() {
    ! pgrep -u "$1" >/dev/null
}

tmp=$(mktemp -d)
installed=no
user=""
cupsd_pid=""
printer=""
simulator_pid=""
cleanup() {
    [ -z "$simulator_pid" ] || kill "$simulator_pid" 2>/dev/null || true
    if [ "$installed" = yes ]; then
        # shellcheck disable=SC2086 # a word list
        apt-get remove -y -q $packages >/dev/null || echo "could not remove tavlin" >&2
    fi
    [ -z "$printer" ] || lpadmin -x "$printer" 2>/dev/null || true
    [ -z "$cupsd_pid" ] || kill "$cupsd_pid" 2>/dev/null || true
    if [ -n "$user" ]; then
        # The user's processes (the printer's, LibreOffice's) end first; userdel refuses otherwise.
        pkill -u "$user" 2>/dev/null || true
        retry 50 0.1 no_process_of "$user" || true
        pkill -KILL -u "$user" 2>/dev/null || true
        sleep 0.2
        userdel "$user" 2>/dev/null || echo "could not remove the user $user" >&2
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
started=$(date +%s.%N)
# shellcheck disable=SC2086 # word lists
apt-get install -y -q "$deb" $tools_deb
install_seconds=$(seconds_since "$started")
installed=yes

[ "$(command -v tavlin)" = /usr/bin/tavlin ] || fail "tavlin is not on the PATH"
dpkg -L tavlin | grep -qx /usr/lib/tavlin/tavlin || fail "dpkg does not list the program"

# An ordinary user made for the test, whose HOME is all that is writable (the PDF printer
# writes into the home that the user database names).
chmod 755 "$tmp"
home=$tmp/home
user=tavlin-road-$$
useradd --system --home-dir "$home" --create-home --shell /usr/sbin/nologin --user-group "$user"
as_user() {
    setpriv --reuid="$user" --regid="$user" --clear-groups \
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

if [ -n "$build" ] && [ "$failures" -eq 0 ] && road_driver_loads; then
    # A PDF printer as the user's default: CUPS with the cups-pdf back end (started here when
    # no scheduler runs); the printer and the scheduler are taken away again at the end.
    if ! scheduler_runs; then
        cupsd -f &
        cupsd_pid=$!
        retry 50 0.2 scheduler_runs || fail "the CUPS scheduler did not start"
    fi
    printer=TavlinRoadPDF$$
    lpadmin -p "$printer" -E -v cups-pdf:/ -P /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null ||
        fail "no PDF printer could be added"
    as_user mkdir -p "$home/.cups"
    echo "Default $printer" | as_user tee "$home/.cups/lpoptions" >/dev/null

    # The device: the installed simulator on a pseudo-terminal of the user's, named in their
    # config.ini.
    mkdir -m 755 "$tmp/plugins" "$tmp/plugins/generic"
    install -m 644 "$road_plugin" "$tmp/plugins/generic/"
    as_user /usr/lib/tavlin/device-sim --scheme standard --seed 5 >"$tmp/sim.out" 2>&1 &
    simulator_pid=$!
    retry 50 0.1 test -s "$tmp/sim.out" || true
    port=$(head -n 1 "$tmp/sim.out")
    case $port in
    /dev/pts/*) ;;
    *) fail "the device simulator did not start: $port" ;;
    esac
    sed -i "s|^COM *=.*|COM = $port|" "$work/config.ini"

    patient="Linnea Road"
    started=$(date +%s.%N)
    status=0
    as_user QT_PLUGIN_PATH="$tmp/plugins" QT_QPA_GENERIC_PLUGINS=tavlinroad TAVLIN_ROAD_PATIENT="$patient" \
        xvfb-run -a -s "-screen 0 1440x900x24" timeout 300 tavlin >"$tmp/road" 2>&1 || status=$?
    road_seconds=$(seconds_since "$started")
    grep '^tavlin-road:' "$tmp/road" || true
    if [ "$status" -ne 0 ] || ! grep -q '^tavlin-road: road complete' "$tmp/road"; then
        fail "the installed program did not go the whole road (exit status $status)"
        sed 's/^/    /' "$tmp/road" >&2
        for log in "$work"/log/*; do
            [ -f "$log" ] && sed 's/^/    log: /' "$log" >&2
        done
    fi

    # What the printer made: the patient's report as a PDF, written once the job has run.
    retry 150 0.2 pdf_printed || true
    printed=$(find "$home/PDF" -name '*.pdf' -size +1k 2>/dev/null | head -n 1)
    # A copy to look at, when asked for.
    [ -z "$printed" ] || [ -z "${TAVLIN_ROAD_PRINTED:-}" ] || cp "$printed" "$TAVLIN_ROAD_PRINTED"
    if [ -z "$printed" ]; then
        fail "nothing was printed to $home/PDF"
    else
        # The printer names the job after the report's document, which carries the patient's
        # name. (The text itself is not always extractable: the PDF printer re-encodes fonts.)
        info=$(pdfinfo "$printed")
        echo "$info" | grep -q "^Title:.*$patient" || fail "the printed PDF $printed is not $patient's report"
        echo "$info" | grep -q '^Pages: *1$' || fail "the printed PDF $printed is not one page"
        echo "$info" | grep -q '^Page size:.*(A4)' || fail "the printed PDF $printed is not A4"
        echo "printed: $(basename "$printed") ($(echo "$info" | awk -F': *' '/^Page size:/ { print $2 }'))"
    fi
    # A deleted report's document waits in the recently deleted (reports/trash), not beside the
    # others.
    if find "$work/reports" -path "$work/reports/trash" -prune -o -name '*.docx' -print | grep -q .; then
        fail "the deleted report's document is still in $work/reports"
    fi
    echo "whole road from the installed program: ${road_seconds} s"
fi

started=$(date +%s.%N)
# shellcheck disable=SC2086 # a word list
apt-get remove -y -q $packages >/dev/null
remove_seconds=$(seconds_since "$started")
installed=no
[ ! -e /usr/lib/tavlin ] && [ ! -e /usr/bin/tavlin ] || fail "files left after removal"
[ -s "$work/info.sqlite" ] || fail "removal touched the user's data"

echo "install: ${install_seconds} s, remove: ${remove_seconds} s, package: $(stat -c %s "$deb") bytes, installed: $(dpkg-deb -f "$deb" Installed-Size) KiB"
if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "installed package works"
