#!/bin/sh
# Checks a made Debian package without installing it: control fields, contents, hardening of
# the programs, lintian (every tag not listed in packaging/lintian-kept fails), the tools
# package beside it (tavlin-tools_*.deb), and the launcher starting the real program from a
# throw-away root (dpkg -x) in a temporary HOME.
# usage: check-package.sh <tavlin_*.deb | directory holding one>
# Exit status 77 when the directory holds no package (the CTest is then skipped).
# TAVLIN_LINTIAN=0 leaves lintian out.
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
here=$(dirname "$(readlink -f -- "$0")")
source_dir=$(dirname "$(dirname "$here")")
tools_deb=$(find "$(dirname "$deb")" -maxdepth 1 -name 'tavlin-tools_*.deb' | sort | tail -n 1)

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
share=$root/usr/share/tavlin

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
for dep in $qt_deps libreoffice-writer-nogui python3-uno cups-client \
    libsodium libzip libpugixml libc6; do
    case " $depends" in
    *[\ ,]"$dep"*) ;;
    *) fail "Depends lacks $dep: $depends" ;;
    esac
done
# One CJK font package (the form font's, which also has the charts' sans face).
fonts=$(echo "$depends" | tr ',' '\n' | grep -c 'fonts-' || true)
[ "$fonts" -le 1 ] || fail "more than one font package in Depends: $depends"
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
# A relative link to a file of a package we depend on (the form font) points into the throw-away
# root: there the dependency's file is given as a link to this machine's.
find "$root" -type l | while read -r link; do
    target=$(realpath -m -- "$(dirname -- "$link")/$(readlink -- "$link")")
    case $target in
    "$root"/*) ;;
    *) continue ;;
    esac
    system=/${target#"$root"/}
    if [ ! -e "$target" ] && [ -e "$system" ]; then
        mkdir -p -- "$(dirname -- "$target")"
        ln -s -- "$system" "$target"
    fi
done

while read -r kind path; do
    case $kind in
    x) [ -f "$root/$path" ] && [ -x "$root/$path" ] || fail "$path missing or not executable" ;;
    f) [ -f "$root/$path" ] && [ ! -x "$root/$path" ] || fail "$path missing or executable" ;;
    esac
done <<'LAYOUT'
x usr/bin/tavlin
x usr/lib/tavlin/tavlin
x usr/lib/tavlin/tavlin-dbcopy
x usr/bin/tavlin-dbcopy
f usr/share/tavlin/config.ini
f usr/share/tavlin/simsun.ttc
f usr/share/tavlin/main.ico
f usr/share/tavlin/start.png
f usr/share/tavlin/description.png
f usr/share/tavlin/TAVLINTemplate.docx
f usr/share/tavlin/TAVLINTemplate_en.docx
f usr/lib/tavlin/en_US/LC_MESSAGES/tavlin.mo
f usr/lib/tavlin/zh_CN/LC_MESSAGES/tavlin.mo
f usr/share/applications/tavlin.desktop
f usr/share/doc/tavlin/copyright
f usr/share/doc/tavlin/changelog.Debian.gz
f usr/share/doc/tavlin/guide.md
f usr/share/doc/tavlin/server.md
f usr/share/man/man1/tavlin.1.gz
f usr/share/man/man1/tavlin-dbcopy.1.gz
LAYOUT
# Programs only in the program directory; the simulator only in tavlin-tools.
[ ! -e "$app/device-sim" ] || fail "the device simulator is in the clinic's package"
if find "$app" -type f ! -name '*.mo' ! -name tavlin ! -name tavlin-dbcopy | grep .; then
    fail "data files under /usr/lib/tavlin"
fi
# Every link relative.
if grep -- ' -> /' "$listing"; then
    fail "absolute symbolic links"
fi
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/tavlin.png
    [ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
        fail "no ${size}x${size} PNG icon"
    [ "$(od -An -tx1 -j 16 -N 8 "$png" 2>/dev/null | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
        fail "icon ${size}x${size}/apps/tavlin.png is not ${size}x${size}"
done
for page in tavlin tavlin-dbcopy; do
    gzip -dc "$root/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH ' || fail "manual page $page is not groff"
done
# Every picture the installed guide shows is installed with it.
grep -o '](\(guide\|screenshots\)/[^)]*\.png)' "$root/usr/share/doc/tavlin/guide.md" | sed 's/^](//; s/)$//' >"$tmp/pictures"
while read -r picture; do
    [ -f "$root/usr/share/doc/tavlin/$picture" ] || fail "the guide's picture $picture is not installed"
done <"$tmp/pictures"
head -n 1 "$root/usr/share/doc/tavlin/copyright" |
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not machine-readable"
gzip -dc "$root/usr/share/doc/tavlin/changelog.Debian.gz" | head -n 1 |
    grep -qF "tavlin ($(dpkg-deb -f "$deb" Version)) " || fail "changelog does not start with this version"

# Hardening of every program: PIE, read-only relocations bound at start, stack protector; and
# fortified calls (the checked functions are linked as __*_chk) in the two that make such calls
# (the simulator makes none).
harden() {
    elf=$1
    readelf -h "$elf" | grep -q 'Type:.*DYN' || fail "$elf is not position independent"
    readelf -lW "$elf" | grep -q GNU_RELRO || fail "$elf has no RELRO segment"
    readelf -dW "$elf" | grep -Eq 'BIND_NOW|FLAGS.*NOW' || fail "$elf is not bound at start (-z now)"
    syms=$(readelf --dyn-syms -W "$elf")
    echo "$syms" | grep -q '__stack_chk_fail' || fail "$elf has no stack protector"
}
for program in "$app/tavlin" "$app/tavlin-dbcopy"; do
    harden "$program"
    echo "$syms" | grep -q '__[a-z0-9_]*_chk@' || fail "$program calls no fortified function"
done

# The tools package: the simulator, of the same version.
if [ -z "$tools_deb" ]; then
    fail "no tavlin-tools_*.deb beside $deb"
else
    tools_root=$tmp/tools
    dpkg-deb -x "$tools_deb" "$tools_root"
    [ -x "$tools_root/usr/lib/tavlin/device-sim" ] || fail "tavlin-tools has no device-sim"
    harden "$tools_root/usr/lib/tavlin/device-sim"
    if ldd "$tools_root/usr/lib/tavlin/device-sim" | grep 'not found'; then
        fail "device-sim: libraries not found"
    fi
    [ "$(dpkg-deb -f "$tools_deb" Version)" = "$(dpkg-deb -f "$deb" Version)" ] || fail "tavlin-tools version differs"
fi

# lintian, pedantic: every tag it gives must be one we chose to keep (packaging/lintian-kept:
# a tag and why it is kept, one a line).
if [ "${TAVLIN_LINTIAN:-1}" = 0 ]; then
    echo "lintian left out (TAVLIN_LINTIAN=0)"
elif ! command -v lintian >/dev/null; then
    fail "lintian is not installed (scripts/deps installs it; TAVLIN_LINTIAN=0 leaves it out)"
else
    kept=$(sed -n 's/^\([a-z0-9-]*\) .*/\1/p' "$source_dir/packaging/lintian-kept")
    # shellcheck disable=SC2086 # no tools package: no argument
    lintian --pedantic --display-info --tag-display-limit 0 "$deb" $tools_deb >"$tmp/lintian" 2>&1 || true
    sed 's/^/    lintian: /' "$tmp/lintian"
    unexpected=$(grep -E '^[EWIPX]: ' "$tmp/lintian" | while read -r _ _ tag _; do
        echo "$kept" | grep -qx -- "$tag" || echo "$tag"
    done | sort -u | tr '\n' ' ')
    [ -z "$unexpected" ] || fail "lintian tags not kept in packaging/lintian-kept: $unexpected"
    pass "lintian"
fi

# The files are what their names say.
for template in TAVLINTemplate.docx TAVLINTemplate_en.docx; do
    unzip -tq "$share/$template" >/dev/null || fail "$template is not a zip file"
done
for lang in en_US zh_CN; do
    magic=$(head -c 4 "$app/$lang/LC_MESSAGES/tavlin.mo" | od -An -tx1 | tr -d ' \n')
    [ "$magic" = de120495 ] || [ "$magic" = 950412de ] || fail "$lang catalog is not an MO file"
done
cmp -s "$share/config.ini" "$source_dir/install/config.ini" || fail "installed config.ini differs from install/config.ini"

# The font is carried, or is a link to a file of a package the tavlin package depends on.
if [ -L "$share/simsun.ttc" ]; then
    font=$(realpath -m -- "/usr/share/tavlin/$(readlink -- "$share/simsun.ttc")")
    owner=$(dpkg-query -S "$font" 2>/dev/null | sed 's/[:,].*//') || owner=""
    case ", $depends," in
    *", $owner,"* | *", $owner "*) ;;
    *) fail "simsun.ttc links to $font, whose package ($owner) is not a dependency" ;;
    esac
fi

for program in "$app/tavlin" "$app/tavlin-dbcopy"; do
    if ldd "$program" | grep 'not found'; then
        fail "$program: libraries not found"
    fi
done

# Test hooks (TAVLIN_TEST_* variables that log in or close notices) exist in test builds only.
# The simulator comes with tavlin-tools.
for program in "$app/tavlin" "$app/tavlin-dbcopy" ${tools_root:+"$tools_root/usr/lib/tavlin/device-sim"}; do
    if [ ! -f "$program" ]; then
        fail "$program is missing"
    elif grep -a -q TAVLIN_TEST "$program"; then
        fail "$program holds a test hook: $(grep -a -o 'TAVLIN_TEST[A-Z_]*' "$program" | sort -u | tr '\n' ' ')"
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
    cmp -s "$work/config.ini" "$share/config.ini" || fail "copied config.ini differs"
    for name in simsun.ttc main.ico start.png description.png TAVLINTemplate.docx TAVLINTemplate_en.docx; do
        [ "$(link_of "$work/$name")" = "$share/$name" ] || fail "$name is not a link to the installed file"
    done
    for name in tavlin tavlin-dbcopy en_US zh_CN; do
        [ ! -e "$work/$name" ] || fail "$name should not be in the working directory"
    done
    [ -s "$work/info.sqlite" ] || fail "no database in the working directory"
    [ -d "$work/log" ] && [ -d "$work/reports" ] || fail "no log or reports directory"
    [ ! -e "$app/info.sqlite" ] && [ ! -e "$app/log" ] && [ ! -e "$share/info.sqlite" ] && [ ! -e "$share/log" ] || fail "the program wrote into an installed directory"
    pass "first start"
}

# Second start: the user's config.ini and own files stay, links are refreshed or removed.
echo "# edited by the user" >>"$work/config.ini"
cp "$work/config.ini" "$tmp/edited.ini"
ln -sfn /nonexistent/start.png "$work/start.png"
rm "$work/description.png" && cp "$share/description.png" "$work/description.png"
ln -s "$share/removed-by-upgrade.png" "$work/removed-by-upgrade.png"
# A link made by an older package, to a data file then kept in the program directory.
ln -s "$app/moved-by-upgrade.png" "$work/moved-by-upgrade.png"
chmod 755 "$work" "$work/log" && chmod 644 "$work/info.sqlite" "$work/config.ini"
app_mode=$(stat -c %a "$share/main.ico")
if probe "second start" HOME="$home"; then
    for path in "$work" "$work/log"; do
        [ "$(stat -c %a "$path")" = 700 ] || fail "$path left open: $(stat -c %a "$path")"
    done
    for path in "$work/info.sqlite" "$work/config.ini"; do
        [ "$(stat -c %a "$path")" = 600 ] || fail "$path left readable: $(stat -c %a "$path")"
    done
    [ "$(stat -c %a "$share/main.ico")" = "$app_mode" ] || fail "a shared program file was changed through its link"
    cmp -s "$work/config.ini" "$tmp/edited.ini" || fail "the user's config.ini was replaced"
    [ "$(link_of "$work/start.png")" = "$share/start.png" ] || fail "stale start.png link not refreshed"
    [ -f "$work/description.png" ] && [ ! -L "$work/description.png" ] || fail "the user's own file was replaced"
    [ ! -L "$work/removed-by-upgrade.png" ] || fail "link to a removed file kept"
    [ ! -L "$work/moved-by-upgrade.png" ] || fail "link into the program directory kept"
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
