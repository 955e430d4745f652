#!/bin/sh
# Checks a made Debian package without installing it: control fields, contents, and the
# launcher starting the real program from a throw-away root (dpkg -x) in a temporary HOME.
# usage: check-package.sh <tavlin_*.deb | directory holding one>
# Exit status 77 when the directory holds no package (the CTest is then skipped).
# shellcheck disable=SC2015 # "test && test || fail" is meant
set -eu

if [ $# -ne 1 ]; then
    echo "usage: check-package.sh <tavlin_*.deb | directory>" >&2
    exit 2
fi
deb=$1
if [ -d "$deb" ]; then
    found=$(find "$deb" -maxdepth 1 -name 'tavlin_*.deb' | sort | tail -n 1)
    if [ -z "$found" ]; then
        echo "no tavlin_*.deb in $deb: run scripts/package first"
        exit 77
    fi
    deb=$found
fi
deb=$(readlink -f -- "$deb")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
app=$root/usr/lib/tavlin

# --- control fields -------------------------------------------------------------------------
for field in Package Version Architecture Maintainer Section Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
done
[ "$(dpkg-deb -f "$deb" Package)" = tavlin ] || fail "package name is not tavlin"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# Run-time parts nothing links, and libraries that only dpkg-shlibdeps can have found; the Qt
# ones of the Qt version the package was built with (TAVLIN_PACKAGE_QT, 6 unless told 5).
case ${TAVLIN_PACKAGE_QT:-6} in
5) qt_deps="libqt5sql5-sqlite libqt5sql5-psql qttranslations5-l10n libqt5core5a libqt5widgets5 libqt5serialport5 libqt5sql5" ;;
*) qt_deps="libqt6sql6-sqlite libqt6sql6-psql qt6-translations-l10n libqt6core6 libqt6widgets6 libqt6serialport6 libqt6sql6" ;;
esac
for dep in $qt_deps fonts-wqy-zenhei libreoffice-writer-nogui python3-uno cups-client \
    libsodium libzip libpugixml libc6; do
    case " $depends" in
    *[\ ,]"$dep"*) ;;
    *) fail "Depends lacks $dep: $depends" ;;
    esac
done
pass "control fields ($(dpkg-deb -f "$deb" Package) $(dpkg-deb -f "$deb" Version))"

# --- contents -------------------------------------------------------------------------------
listing=$tmp/listing
dpkg-deb -c "$deb" >"$listing"
if awk '$2 != "root/root"' "$listing" | grep -q .; then
    fail "entries not owned by root: $(awk '$2 != "root/root" {print $6}' "$listing" | head -n 3)"
fi
# Nothing a run of the program leaves behind.
if grep -E '/usr/lib/tavlin/(log|reports)/|info\.sqlite|\.lock$|\.jpg$|before-sim' "$listing"; then
    fail "user data in the package"
fi
dpkg-deb -x "$deb" "$root"

while read -r kind path; do
    case $kind in
    x) [ -f "$root/$path" ] && [ -x "$root/$path" ] || fail "$path missing or not executable" ;;
    f) [ -f "$root/$path" ] && [ ! -x "$root/$path" ] || fail "$path missing or executable" ;;
    esac
done <<'LAYOUT'
x usr/bin/tavlin
x usr/lib/tavlin/tavlin
x usr/lib/tavlin/device-sim
x usr/lib/tavlin/tavlin-dbcopy
x usr/bin/tavlin-dbcopy
f usr/lib/tavlin/config.ini
f usr/lib/tavlin/simsun.ttc
f usr/lib/tavlin/main.ico
f usr/lib/tavlin/start.png
f usr/lib/tavlin/description.png
f usr/lib/tavlin/TAVLINTemplate.docx
f usr/lib/tavlin/TAVLINTemplate_en.docx
f usr/lib/tavlin/en_US/LC_MESSAGES/tavlin.mo
f usr/lib/tavlin/zh_CN/LC_MESSAGES/tavlin.mo
f usr/share/applications/tavlin.desktop
f usr/share/icons/hicolor/64x64/apps/tavlin.png
f usr/share/doc/tavlin/copyright
LAYOUT

# The files are what their names say.
for template in TAVLINTemplate.docx TAVLINTemplate_en.docx; do
    unzip -tq "$app/$template" >/dev/null || fail "$template is not a zip file"
done
[ "$(head -c 8 "$root/usr/share/icons/hicolor/64x64/apps/tavlin.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "tavlin.png is not a PNG file"
for lang in en_US zh_CN; do
    magic=$(head -c 4 "$app/$lang/LC_MESSAGES/tavlin.mo" | od -An -tx1 | tr -d ' \n')
    [ "$magic" = de120495 ] || [ "$magic" = 950412de ] || fail "$lang catalog is not an MO file"
done
cmp -s "$app/config.ini" "$(dirname "$0")/../../install/config.ini" || fail "installed config.ini differs from install/config.ini"

# The font is carried, or is a link to a file of a package the tavlin package depends on.
if [ -L "$app/simsun.ttc" ]; then
    font=$(readlink -- "$app/simsun.ttc")
    owner=$(dpkg-query -S "$font" 2>/dev/null | sed 's/[:,].*//') || owner=""
    case ", $depends," in
    *", $owner,"* | *", $owner "*) ;;
    *) fail "simsun.ttc links to $font, whose package ($owner) is not a dependency" ;;
    esac
fi

for program in "$app/tavlin" "$app/device-sim"; do
    if ldd "$program" | grep 'not found'; then
        fail "$program: libraries not found"
    fi
done

desktop=$root/usr/share/applications/tavlin.desktop
grep -qx 'Exec=tavlin' "$desktop" || fail "desktop entry does not start tavlin"
grep -qx 'Icon=tavlin' "$desktop" || fail "desktop entry does not name the icon tavlin"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
fi
pass "contents"

# --- the launcher, starting the unpacked program --------------------------------------------
# TAVLIN_STARTUP_PROBE makes the program print a line and end when it reaches the login step.
# usage: probe <what> [VAR=value...]; true when the launcher started the program that far.
probe() {
    what=$1
    shift
    status=0
    env -u HOME -u XDG_DATA_HOME QT_QPA_PLATFORM=offscreen TAVLIN_STARTUP_PROBE=1 "$@" \
        timeout 120 "$root/usr/bin/tavlin" >"$tmp/out" 2>&1 || status=$?
    if [ "$status" -eq 0 ] && grep -q 'login step reached' "$tmp/out"; then
        return 0
    fi
    fail "$what: the program did not reach the login step (exit status $status):"
    sed 's/^/    /' "$tmp/out" >&2
    return 1
}
link_of() {
    [ -L "$1" ] && readlink -- "$1"
}

home=$tmp/home
mkdir -p "$home"
work=$home/.local/share/tavlin
if ! probe "first start" HOME="$home"; then
    echo "the launcher does not start the program; later checks skipped" >&2
    exit 1
fi
{
    [ "$(stat -c %a "$work")" = 700 ] || fail "working directory is not private: $(stat -c %a "$work")"
    [ -f "$work/config.ini" ] && [ ! -L "$work/config.ini" ] || fail "config.ini was not copied"
    cmp -s "$work/config.ini" "$app/config.ini" || fail "copied config.ini differs"
    for name in simsun.ttc main.ico start.png description.png TAVLINTemplate.docx TAVLINTemplate_en.docx; do
        [ "$(link_of "$work/$name")" = "$app/$name" ] || fail "$name is not a link to the installed file"
    done
    for name in tavlin device-sim en_US zh_CN; do
        [ ! -e "$work/$name" ] || fail "$name should not be in the working directory"
    done
    [ -s "$work/info.sqlite" ] || fail "no database in the working directory"
    [ -d "$work/log" ] && [ -d "$work/reports" ] || fail "no log or reports directory"
    [ ! -e "$app/info.sqlite" ] && [ ! -e "$app/log" ] || fail "the program wrote into the program directory"
    pass "first start"
}

# Second start: the user's config.ini and own files stay, links are refreshed or removed.
echo "# edited by the user" >>"$work/config.ini"
cp "$work/config.ini" "$tmp/edited.ini"
ln -sfn /nonexistent/start.png "$work/start.png"
rm "$work/description.png" && cp "$app/description.png" "$work/description.png"
ln -s "$app/removed-by-upgrade.png" "$work/removed-by-upgrade.png"
chmod 755 "$work" "$work/log" && chmod 644 "$work/info.sqlite" "$work/config.ini"
app_mode=$(stat -c %a "$app/main.ico")
if probe "second start" HOME="$home"; then
    for path in "$work" "$work/log"; do
        [ "$(stat -c %a "$path")" = 700 ] || fail "$path left open: $(stat -c %a "$path")"
    done
    for path in "$work/info.sqlite" "$work/config.ini"; do
        [ "$(stat -c %a "$path")" = 600 ] || fail "$path left readable: $(stat -c %a "$path")"
    done
    [ "$(stat -c %a "$app/main.ico")" = "$app_mode" ] || fail "a shared program file was changed through its link"
    cmp -s "$work/config.ini" "$tmp/edited.ini" || fail "the user's config.ini was replaced"
    [ "$(link_of "$work/start.png")" = "$app/start.png" ] || fail "stale start.png link not refreshed"
    [ -f "$work/description.png" ] && [ ! -L "$work/description.png" ] || fail "the user's own file was replaced"
    [ ! -L "$work/removed-by-upgrade.png" ] || fail "link to a removed file kept"
    pass "second start"
fi

# XDG_DATA_HOME wins over HOME.
if probe "XDG_DATA_HOME" XDG_DATA_HOME="$tmp/xdg" HOME="$tmp/other"; then
    [ -f "$tmp/xdg/tavlin/config.ini" ] && [ ! -e "$tmp/other/.local/share/tavlin" ] || fail "XDG_DATA_HOME not used"
    pass "XDG_DATA_HOME"
fi

# No place for the data: a clear refusal, nothing started.
if env -u HOME -u XDG_DATA_HOME "$root/usr/bin/tavlin" >"$tmp/out" 2>&1; then
    fail "started without HOME"
elif ! grep -q 'HOME' "$tmp/out"; then
    fail "no reason given without HOME: $(cat "$tmp/out")"
else
    pass "refusal without HOME"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $deb" >&2
    exit 1
fi
echo "package $deb: all checks passed"
