#!/usr/bin/env bash
# install_test.sh cmake BUILD_DIR | deb PACKAGE | port ZIP: installs the intro into a scratch
# root, with cmake --install in the GNU layout or by unpacking the Debian package (after
# lintian and its Depends, and that its ELF files are for its architecture). Checks the
# installed files, the desktop entry, metainfo and man page, then, for this machine's
# architecture, starts the installed launcher from /: it must become the intro, run in its
# assets' folder, play the tune, and end with 0 on SIGTERM.
# port: the handheld port's zip as unzipped into a ports folder, and its submission folder
# and sources beside it; running it is fresh_test.sh's.
set -euo pipefail
. "$(dirname "$0")/../scripts/setup.sh"
mode=$1 source=$2
arch=$(dpkg --print-architecture) # the package's own, in deb mode
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

shared_files="share/applications/snowintro.desktop
share/icons/hicolor/48x48/apps/snowintro.png
share/icons/hicolor/64x64/apps/snowintro.png
share/icons/hicolor/128x128/apps/snowintro.png
share/icons/hicolor/256x256/apps/snowintro.png
share/icons/hicolor/scalable/apps/snowintro.svg
share/metainfo/io.github.snowintro.snowintro.metainfo.xml"

# Fails unless every ELF file under $root is for Debian architecture $1; prints their paths.
check_elf_files() {
    local machine file elf_machine elf_files=0
    case $1 in
    amd64) machine='Advanced Micro Devices X86-64' ;;
    arm64) machine=AArch64 ;;
    *) fail "no ELF machine known for the architecture $1" ;;
    esac
    while read -r file; do
        elf_machine=$(readelf -h "$file" 2>/dev/null | sed -n 's/^ *Machine: *//p') || continue # no ELF
        [ "$elf_machine" = "$machine" ] || fail "${file#"$root"} is for $elf_machine, not $1"
        echo "$file"
        elf_files=$((elf_files + 1))
    done < <(find "$root" -type f)
    [ "$elf_files" -gt 0 ] || fail "no ELF file under ${root}"
}

# The handheld port. What the consoles give it is glibc's libraries: anything else it needs
# must be in its own folder, and no symbol newer than its port.json says, which may be no
# newer than ArkOS's glibc 2.30.
check_port() {
    local zip=$1 launcher=Snowfall.sh dir=snowintro expected files min_glibc file needed newest button
    expected="$launcher
$dir/font.bmp
$dir/libs.aarch64/libSDL-1.2.so.0
$dir/libs.aarch64/libSDL_mixer-1.2.so.0
$dir/licenses/GPL-2.0.txt
$dir/licenses/SDL_mixer-COPYING.txt
$dir/licenses/libmad-COPYRIGHT.txt
$dir/licenses/sdl12-compat-LICENSE.txt
$dir/licenses/snowintro.txt
$dir/logo.bmp
$dir/port.json
$dir/screenshot.png
$dir/snowintro
$dir/snowintro.gptk
$dir/velimora.mp3"
    files=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
    [ "$files" = "$expected" ] || fail "the zip holds: $(diff <(echo "$expected") <(echo "$files") | grep '^[<>]' | tr '\n' ' ')"
    # Unzipped by the firmware's tools, the run bits must come from the zip itself.
    for file in "$launcher" "$dir/snowintro"; do
        [[ $(unzip -Z "$zip" "$file" | cut -c1-10) == -rwx* ]] || fail "$file has no run bit in the zip"
    done
    unzip -q "$zip" -d "$root"
    # A launcher or button map with CR line ends gives a black screen and an empty log.
    ! grep -l $'\r' "$root/$launcher" "$root/$dir/snowintro.gptk" || fail "CR line ends in the files above"
    [ "$(head -n 1 "$root/$launcher")" = '#!/bin/bash' ] || fail "$launcher does not start with #!/bin/bash"
    bash -n "$root/$launcher" || fail "$launcher is no valid bash"
    # Every button a key, any of which ends the intro; the sticks none.
    for button in a b x y start back l1 l2 r1 r2 up down left right; do
        grep -Eq "^$button = [a-z0-9]+\$" "$root/$dir/snowintro.gptk" || fail "button $button is no key in the button map"
    done
    ! grep -q analog "$root/$dir/snowintro.gptk" || fail "the button map gives a stick keys"

    jq -e '.name == "snowintro.zip" and .items == ["Snowfall.sh", "snowintro/"] and
        .attr.title == "Snowfall" and .attr.inst == "Ready to run." and .attr.rtr == true and
        .attr.arch == ["aarch64"] and .attr.runtime == null and (.attr.desc | length) > 0 and
        (.attr.genres | length) > 0 and (.attr.porter | length) > 0' "$root/$dir/port.json" >/dev/null ||
        fail "port.json lacks a field or has a wrong one: $(jq -c . "$root/$dir/port.json")"
    min_glibc=$(jq -r .attr.min_glibc "$root/$dir/port.json")
    [ "$(printf '%s\n' "$min_glibc" 2.30 | sort -V | tail -n 1)" = 2.30 ] || fail "min_glibc $min_glibc is newer than 2.30"

    while read -r file; do
        newest=$(readelf -V "$file" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
        [ "$(printf '%s\n' "$newest" "$min_glibc" | sort -V | tail -n 1)" = "$min_glibc" ] ||
            fail "${file#"$root/"} needs glibc $newest, newer than port.json's $min_glibc"
        needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
            { grep -Ev '^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|ld-linux-aarch64\.so\.1)$' || true; } |
            while read -r lib; do [ -e "$root/$dir/libs.aarch64/$lib" ] || echo "$lib"; done)
        [ -z "$needed" ] || fail "${file#"$root/"} needs $needed, which neither glibc nor the port brings"
        ! readelf -d "$file" | grep -Eq '\((RPATH|RUNPATH)\)' || fail "${file#"$root/"} names a library path"
        echo "${file#"$root/"}: glibc $newest"
    done < <(check_elf_files arm64)

    # The submission folder beside it: the collection's files, and the zip's own alike.
    local submission=${zip%/*}/handheld/snowintro
    for file in port.json README.md screenshot.png gameinfo.xml; do
        [ -s "$submission/$file" ] || fail "the submission folder lacks $file"
    done
    diff -rq --exclude=port.json --exclude=README.md --exclude=screenshot.png --exclude=gameinfo.xml \
        "$submission" "$root" || fail "the submission folder's port differs from the zip's"
    [ "$(identify -format %wx%h "$submission/screenshot.png")" = 640x480 ] || fail "the screenshot is not 640x480"
    grep -q '<path>./Snowfall.sh</path>' "$submission/gameinfo.xml" &&
        grep -q '<image>./snowintro/screenshot.png</image>' "$submission/gameinfo.xml" ||
        fail "gameinfo.xml names no launcher or screenshot of the port"

    # Its sources: the tree, and each bundled library's.
    local sources
    sources=$(tar -tJf "${zip%.zip}-sources.tar.xz")
    for file in sdl12-compat_ libmad_ sdl-mixer1.2_ snowintro-; do
        grep -q "/$file[^/]*\.tar\.gz\$\|/$file[^/]*/CMakeLists.txt\$" <<<"$sources" ||
            fail "the sources archive has no $file sources"
    done
}

case $mode in
port)
    [ -e "$source" ] || { "$(dirname "$0")/../scripts/runtime.sh" aarch64 >/dev/null; fail "no $source"; }
    check_port "$source"
    echo "port: layout, launcher, button map, port.json, submission folder and sources checked; every ELF file aarch64, needing only glibc and the port's libraries"
    exit 0
    ;;
cmake)
    cmake --install "$source" --prefix "$root" >/dev/null
    prefix=$root
    launcher=bin/snowintro program=libexec/snowintro/snowintro data=share/snowintro
    man_page=share/man/man6/snowintro.6
    own_files=
    files=$(cd "$root" && find . ! -type d | sed 's|^\./||')
    ;;
deb)
    # Debian 13's lintian runs AppStream 1.0 over the metainfo, which warns of the homepage
    # the project does not have; the metainfo is validated strictly below instead.
    lintian=(lintian --fail-on error,warning)
    ! lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1 ||
        lintian+=(--suppress-tags appstream-metadata-validation-failed)
    "${lintian[@]}" "$source" || fail "lintian reports the tags above"
    depends=$(dpkg-deb -f "$source" Depends)
    grep -q 'libsdl1.2debian' <<<"$depends" && grep -q 'libsdl-mixer1.2' <<<"$depends" ||
        fail "Depends lacks SDL 1.2 or SDL_mixer 1.2: $depends"
    dpkg -x "$source" "$root"
    # Every ELF file is built for the package's architecture, not the machine that built it.
    arch=$(dpkg-deb -f "$source" Architecture)
    check_elf_files "$arch" >/dev/null
    prefix=$root/usr
    launcher=games/snowintro program=lib/games/snowintro/snowintro data=share/games/snowintro
    man_page=share/man/man6/snowintro.6.gz
    own_files="share/doc/snowintro/copyright
share/doc/snowintro/changelog.Debian.gz
share/lintian/overrides/snowintro"
    files=$(dpkg-deb -c "$source" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||')
    ;;
*)
    fail "mode must be cmake or deb, not '$mode'"
    ;;
esac

expected=$(printf '%s\n' "$launcher" "$program" "$data/font.bmp" "$data/logo.bmp" \
    "$data/velimora.mp3" "$man_page" "$shared_files" $own_files | sort)
[ "$(sort <<<"$files")" = "$expected" ] ||
    fail "installed files differ from the layout: $(diff <(echo "$expected") <(sort <<<"$files") | grep '^[<>]' | tr '\n' ' ')"
[ -x "$prefix/$launcher" ] && [ -x "$prefix/$program" ] || fail "launcher or program not executable"

desktop-file-validate "$prefix/share/applications/snowintro.desktop" || fail "desktop entry"
validate_metainfo "$prefix"/share/metainfo/*.metainfo.xml >/dev/null ||
    fail "metainfo: $(validate_metainfo "$prefix"/share/metainfo/*.metainfo.xml)"
man_warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/$man_page" 2>&1 >/dev/null) ||
    fail "man cannot render the page"
[ -z "$man_warnings" ] || fail "man page: $man_warnings"
# The man page names the data folder where this install put it.
data_path=$prefix/$data
[ "$mode" = deb ] && data_path=/usr/$data
zgrep -q "^\.I $data_path/font.bmp" "$prefix/$man_page" || fail "man page does not name $data_path"

# A program for another architecture cannot run here; fresh_test.sh runs it in a root of its own.
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    echo "$mode install for $arch: ELF machine, layout, desktop entry, metainfo and man page checked"
    exit 0
fi

cd /
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$prefix/$launcher" &
pid=$!
sleep 1
exe=$(readlink "/proc/$pid/exe")
cwd=$(readlink "/proc/$pid/cwd")
open_files=$(ls -l "/proc/$pid/fd")
kill -TERM "$pid" # a quit request
status=0
wait "$pid" || status=$?

[ "$exe" = "$prefix/$program" ] || fail "the launcher did not exec the program: $exe runs"
[ "$cwd" = "$prefix/$data" ] || fail "runs in $cwd"
grep -q 'velimora.mp3' <<<"$open_files" || fail "the music is not open"
[ "$status" -eq 0 ] || fail "ended with status $status"
echo "$mode install: layout, desktop entry, metainfo and man page checked; the launcher ran the intro in its assets' folder and it ended with 0"
