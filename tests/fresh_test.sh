#!/usr/bin/env bash
# fresh_test.sh run RELEASE | deb RELEASE PACKAGE | port RELEASE ZIP | stop RELEASE | suites:
# a newcomer on a brand-new Debian RELEASE root (scripts/fresh_root.sh), of the package's
# architecture in deb mode (under qemu-user when it is not this machine's), a handheld
# console's userspace, and the mirrors such a root is given.
#   run: ./run.sh as the very first command leaves a screenshot with the logo at (190, 50).
#   deb: the package installs with apt, runs from / as a normal user, ends with 0 on a key
#        press, its metainfo validates strictly, and a purge leaves none of its paths behind.
#        On Debian 13, whose sdl12-compat scales the picture, it runs under a window manager
#        on a 1920x1080x24 screen with a crisp picture (only the logo's own colours where the
#        scaled logo is; started without its launcher's setting, smoothed colours appear
#        there). On Debian 12, whose classic SDL 1.2 does not scale, it runs on the intro's
#        own 640x480 screen: the logo exact at (190, 50), and snow falling above it.
#   port: the handheld port's zip unpacked into the ports folder of an arm64 root under
#        qemu-user with SDL 2 and nothing of SDL 1.2, and its launcher started there as the
#        port manager would, with a stand-in for its control.txt, on a 640x480x16 Xvfb of this
#        machine: the logo exact at (190, 50), snow falling, the text moving, the tune playing,
#        and a key ends it with 0; without its libraries it fails, saying so in its log.txt.
#   stop: ended by SIGTERM while its command runs (as timeout sends it, or sudo passes it on),
#        fresh_root.sh ends within 30 s with status 143, having ended every process of the
#        command, and the --out folder and what the command wrote there are still the
#        caller's (not checked for a caller of uid 1000, the newcomer's own).
#   suites: on a machine whose apt lists are gone, whose Debian mirror is a mirror list, whose
#        sources name a suite as "stable-updates" and whose other repositories use its
#        codename too, the mirrors named are Debian's alone, as plain URIs, by codename; and
#        a root made where a mirror is a local folder (file:) finds it at its own path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: fresh_test.sh run RELEASE | deb RELEASE PACKAGE | port RELEASE ZIP | stop RELEASE | suites"
mode=${1:?$usage} release=${2:-}
[ "$mode" = suites ] || : "${release:?$usage}"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# How many pixels of PNG's WxH+X+Y area differ from REFERENCE.png beyond the rounding between
# 16-bit and 24-bit colour.
misses() {
    convert "$1" -crop "$2" +repage "$out/area.png"
    compare -metric AE -fuzz 3% "$out/area.png" "$3" null: 2>&1 || true
}
convert "$top/assets/logo.bmp" -depth 8 "$out/logo.png"

# How many pixels of PNG's WxH+X+Y area are in colours that logo.bmp does not have.
foreign_pixels() {
    convert "$1" -crop "$2" +repage "$out/area.png"
    convert "$out/area.png" +dither -remap "$out/logo.png" "$out/remapped.png"
    compare -metric AE -fuzz 3% "$out/area.png" "$out/remapped.png" null: 2>&1 || true
}

# How many pixels of PNG's WxH+X+Y area are not black.
lit_pixels() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 0 -format '%[fx:round(mean*w*h)]' info:
}

# Fails unless the logo is exact at (190, 50) of the unscaled 640x480 picture PNG.
check_logo() {
    local wrong
    wrong=$(misses "$1" 260x72+190+50 "$out/logo.png")
    [ "$wrong" = 0 ] || fail "$wrong pixels of the logo area at (190, 50) are not the logo's"
}

# The pictures of the installed program, taken inside the root by the newcomer. Scaled by
# sdl12-compat: the launcher's and the bare program's, under a window manager on a large screen.
scaled_pictures() {
    ensure_packages openbox x11-utils
    "${newcomer[@]}" scripts/screenshot.sh --screen 1920x1080x24 --wm openbox --bin /usr/games/snowintro \
        --cwd / /out/launcher.png 3 >/dev/null
    "${newcomer[@]}" scripts/screenshot.sh --screen 1920x1080x24 --wm openbox \
        --bin /usr/lib/games/snowintro/snowintro --cwd /usr/share/games/snowintro /out/program.png 3 >/dev/null
}
# Unscaled: the launcher's on the intro's own screen, and the same a second later.
unscaled_pictures() {
    "${newcomer[@]}" scripts/screenshot.sh --bin /usr/games/snowintro --cwd / --later /out/later.png \
        /out/launcher.png 3 >/dev/null
}

# Run inside the root, in the newcomer's clone, with PACKAGE at /out/snowintro.deb; $1 takes
# the pictures. A root of another architecture runs this as root, without sudo (qemu-user
# honours no set-uid bit), so the pictures are taken as the newcomer through runuser there,
# with SDL 2's software renderer, which scales with the same filter: its OpenGL one runs on an
# emulated llvmpipe there and had drawn nothing 20 seconds after the window showed on a busy
# machine.
on_desktop() {
    set -euo pipefail
    . scripts/setup.sh
    local newcomer=()
    # runuser from its own folder: the root's PATH is the newcomer's, without /sbin.
    [ "$(id -u)" -ne 0 ] || newcomer=(/sbin/runuser -u newcomer -- env HOME=/home/newcomer USER=newcomer
        LOGNAME=newcomer SDL_RENDER_DRIVER=software)
    ensure_packages xvfb xdotool imagemagick appstream
    cp /out/snowintro.deb /tmp/ # apt's own user cannot read the newcomer's /out
    apt_get install -y /tmp/snowintro.deb
    dpkg-query -L snowintro >/out/paths
    validate_metainfo "$(grep '\.metainfo\.xml$' /out/paths)" >/out/appstream 2>&1 || { cat /out/appstream; exit 1; }
    "$1"
    apt_get purge -y snowintro
    local path
    while read -r path; do # the list starts with "/."
        [ ! -e "$path" ] || [ "$path" = /. ] || dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path"
    done </out/paths >/out/left
}

# Fails unless snow falls through the rows above the logo of the unscaled pictures $1 and, a
# second later, $2: there are flakes, and they are elsewhere.
check_snow() {
    local sky=640x48+0+1 flakes moved
    flakes=$(lit_pixels "$1" $sky)
    [ "$flakes" -ge 20 ] || fail "$flakes lit pixels above the logo: hardly any snow"
    convert "$2" -crop $sky +repage "$out/later-sky.png"
    moved=$(misses "$1" $sky "$out/later-sky.png")
    [ "$moved" -gt 0 ] || fail "the snow above the logo stood still for a second"
}

# Run inside a console's stand-in root, with the port unzipped in /out/ports: the console's SDL
# 2, then the launcher without the port's libraries (it must fail, saying why in its log),
# then with them, playing the tune into /out/audio.raw; its status is the run's.
on_console() {
    set -euo pipefail
    . scripts/setup.sh
    ensure_packages libsdl2-2.0-0
    mkdir -p /roms
    cp -a /out/ports /roms/
    local game=/roms/ports/snowintro status=0 i
    mv $game/libs.aarch64 /out/libs
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy bash /roms/ports/Snowfall.sh >/dev/null 2>&1 || status=$?
    # tee, behind the launcher's output, can finish after it.
    for ((i = 0; i < 100; i++)); do ! grep -q 'libSDL' $game/log.txt || break; sleep 0.1; done
    cp $game/log.txt /out/log-without-libs.txt
    [ $status -ne 0 ] || { echo "the launcher ended with 0 without the port's libraries" >&2; exit 1; }
    mv /out/libs $game/libs.aarch64
    SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/out/audio.raw bash /roms/ports/Snowfall.sh
}

# The port manager as the launcher sees it: where the card is, how to run as root, the key
# helper (none here: the test's keys come from the X server) and the device's architecture.
control_stand_in() {
    cat <<'EOF'
directory=roms
ESUDO=""
GPTOKEYB=true
DEVICE_ARCH=aarch64
get_controls() { :; }
pm_finish() { :; }
EOF
}

port_test() {
    local zip=$1 audible text=640x48+0+355
    [ -e "$zip" ] || { "$top/scripts/runtime.sh" aarch64 >/dev/null; fail "no $zip"; }
    unzip -q "$zip" -d "$out/ports"
    mkdir "$out/ports/PortMaster"
    control_stand_in >"$out/ports/PortMaster/control.txt"
    # What screenshot.sh starts as the intro: the root, made and set up before the window shows.
    printf '#!/bin/bash\nexec %q --out %q --arch arm64 --display %q %q\n' "$top/scripts/fresh_root.sh" "$out" \
        "$release" "$(declare -f on_console); on_console" >"$out/console"
    chmod +x "$out/console"
    "$top/scripts/screenshot.sh" --bin "$out/console" --cwd "$out" --wait 1200 --later "$out/later.png" \
        "$out/first.png" 3 >/dev/null || fail "the port on a Debian $release arm64 root (see above)"
    grep -q 'error while loading shared libraries: libSDL' "$out/log-without-libs.txt" ||
        fail "without its libraries, log.txt says: $(cat "$out/log-without-libs.txt")"
    check_logo "$out/first.png"
    check_snow "$out/first.png" "$out/later.png"
    # The message scrolls through the rows from 360 down: there, and a second later elsewhere.
    [ "$(lit_pixels "$out/first.png" $text)" -ge 500 ] || fail "no message on the screen"
    convert "$out/later.png" -crop $text +repage "$out/later-text.png"
    [ "$(misses "$out/first.png" $text "$out/later-text.png")" -gt 500 ] || fail "the message stood still"
    audible=$(tr -d '\0' <"$out/audio.raw" | wc -c)
    [ "$audible" -gt 0 ] || fail "the tune was silent"
    echo "Debian $release arm64, as a console: the port showed the logo at (190, 50), falling snow and the" \
        "moving message, played the tune, ended with 0 on a key, and without its libraries said so in log.txt"
}

# Whether process $1 runs (and is no zombie), whoever owns it.
running() {
    local state
    state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}

stop_test() {
    . "$top/scripts/setup.sh"
    [ "$(id -u)" -ne 0 ] || chown 1001 "$out" # not the newcomer's, as a CI runner's is not
    chmod 755 "$out" # its files seen while the newcomer owns it
    local owner marker=snowintro-stop-test-$$ pid i status=0 owned
    owner=$(stat -c %u "$out")
    "$top/scripts/fresh_root.sh" --out "$out" "$release" "touch /out/started && exec -a $marker sleep 600" &
    pid=$!
    # Whatever fails, nothing of the run is left; and the test's status stays its own.
    trap "set +e; kill -TERM $pid 2>/dev/null; as_root pkill -f -- $marker; wait $pid; as_root rm -rf $out" EXIT
    for ((i = 0; i < 1200; i++)); do
        [ ! -e "$out/started" ] && running $pid || break
        sleep 0.1
    done
    [ -e "$out/started" ] || fail "the command did not start in the root"
    kill -TERM $pid
    for ((i = 0; i < 300; i++)); do running $pid || break; sleep 0.1; done
    ! running $pid || fail "fresh_root.sh did not end within 30 s of SIGTERM"
    wait $pid || status=$?
    [ $status -eq 143 ] || fail "fresh_root.sh ended with status $status on SIGTERM, not 143"
    ! pgrep -f -- "$marker" >/dev/null || fail "the command outlived fresh_root.sh, ended by SIGTERM"
    # The newcomer is uid 1000: for a caller who is too, ownership shows nothing.
    if [ "$owner" = 1000 ]; then
        owned="its ownership not checked, as the caller is uid 1000 like the root's newcomer"
    else
        [ "$(stat -c %u "$out" "$out/started" | sort -u)" = "$owner" ] ||
            fail "the --out folder or what the command wrote there is no longer its owner's"
        owned="handed the folder back"
    fi
    echo "Debian $release: ended by SIGTERM, fresh_root.sh ended with 143, ended its command and $owned"
}

# A local repository at $1 whose Release files name $2 as their origin, with suites $3...,
# each SUITE or SUITE=CODENAME (as "stable" is a codename's).
local_repository() {
    local dir=$1 origin=$2 suite codename packages
    shift 2
    for suite in "$@"; do
        codename=${suite#*=} suite=${suite%%=*}
        packages=$dir/dists/$suite/main/binary-$(dpkg --print-architecture)/Packages
        mkdir -p "${packages%/*}"
        printf 'Package: example\nVersion: 1\nArchitecture: all\n\n' >"$packages"
        printf 'Origin: %s\nSuite: %s\nCodename: %s\nDate: %s\nSHA256:\n %s %s %s\n' "$origin" "$suite" \
            "$codename" "$(date -uR)" "$(sha256sum <"$packages" | cut -d' ' -f1)" "$(stat -c %s "$packages")" \
            "${packages#"$dir/dists/$suite/"}" >"$dir/dists/$suite/Release"
    done
}

# Debian's mirror through a mirror list, its updates written as "stable-updates", and Docker's
# and PostgreSQL's repositories sorting before it, none of them in the lists yet.
suites_test() {
    . "$top/scripts/setup.sh"
    local c
    c=$(host_codename)
    local_repository "$out/debian" Debian "$c" "stable-updates=$c-updates"
    local_repository "$out/a-docker" Docker "$c"
    local_repository "$out/a-pgdg" PostgreSQL "$c-pgdg"
    printf '# comment\nfile:%s\tpriority:1\n' "$out/debian" >"$out/mirrors.list"
    printf 'deb [trusted=yes] %s main\n' "mirror+file:$out/mirrors.list $c" "mirror+file:$out/mirrors.list stable-updates" \
        "file:$out/a-docker $c" "file:$out/a-pgdg $c-pgdg" >"$out/sources.list"
    mkdir -p "$out/lists/partial" "$out/cache" "$out/parts"
    printf '%s "%s";\n' Dir::Etc::SourceList "$out/sources.list" Dir::Etc::SourceParts "$out/parts" \
        Dir::State::Lists "$out/lists" Dir::Cache "$out/cache" APT::Sandbox::User root >"$out/apt.conf"
    local named
    named=$(APT_CONFIG=$out/apt.conf SNOWINTRO_APT_UPDATED='' debian_suites sid)
    # apt-get update ran as root and left root's files there, which a user cannot remove.
    as_root rm -rf "$out/lists" "$out/cache"
    [ "$named" = "file:$out/debian/ sid"$'\n'"file:$out/debian/ sid-updates" ] ||
        fail "the mirrors named for Debian's suites: ${named:-none}"

    # A root made on a machine with such a mirror beside its own finds it at the same path. For
    # the updates alone, so that the root's base still comes from the machine's real mirror.
    { cat /etc/apt/sources.list 2>/dev/null || true; echo "deb [trusted=yes] file:$out/debian stable-updates main"; } \
        >"$out/sources.list"
    printf '%s "%s";\n' Dir::Etc::SourceList "$out/sources.list" Dir::State::Lists "$out/lists" \
        Dir::Cache "$out/cache" APT::Sandbox::User root >"$out/apt.conf"
    mkdir -p "$out/lists/partial" "$out/cache"
    APT_CONFIG=$out/apt.conf SNOWINTRO_APT_UPDATED='' "$top/scripts/fresh_root.sh" "$c" \
        "$(declare -f local_mirrors_seen); local_mirrors_seen" || fail "the file: mirror in a root (see above)"
    as_root rm -rf "$out/lists" "$out/cache"
    echo "Debian's mirrors alone, as plain URIs, after downloading the lists; a file: mirror bound into a root at its own path"
}

# Run inside a root: fails unless its sources name a file: mirror and each is there.
local_mirrors_seen() {
    local path
    grep -q '^deb file:' /etc/apt/sources.list || { echo "the root's sources name no file: mirror" >&2; return 1; }
    for path in $(awk '$2 ~ /^file:/ { sub("^file:/*", "/", $2); print $2 }' /etc/apt/sources.list); do
        [ -e "$path/dists" ] || { echo "the mirror $path is not in the root" >&2; return 1; }
    done
}

case $mode in
run)
    "$top/scripts/fresh_root.sh" --out "$out" "$release" './run.sh && cp build/screenshot.png /out/' ||
        fail "./run.sh as the first command on a fresh Debian $release"
    check_logo "$out/screenshot.png"
    echo "Debian $release: ./run.sh as the first command showed the logo at (190, 50)"
    ;;
deb)
    cp "${3:?$usage}" "$out/snowintro.deb"
    arch=$(dpkg-deb -f "$out/snowintro.deb" Architecture)
    case $release in
    13 | trixie) pictures=scaled_pictures ;;
    *) pictures=unscaled_pictures ;;
    esac
    arch_option=()
    [ "$arch" = "$(dpkg --print-architecture)" ] || arch_option=(--arch "$arch")
    "$top/scripts/fresh_root.sh" --out "$out" "${arch_option[@]}" "$release" \
        "$(declare -f on_desktop $pictures); on_desktop $pictures" ||
        fail "the $arch package on a fresh Debian $release (see above)"
    [ ! -s "$out/left" ] || fail "the purge left $(tr '\n' ' ' <"$out/left")"
    if [ $pictures = unscaled_pictures ]; then
        check_logo "$out/launcher.png"
        check_snow "$out/launcher.png" "$out/later.png"
        seen="the logo at (190, 50) and falling snow"
    else
        # The 640x480 picture fills the 1080-row screen's height, 2.25 screen pixels a pixel,
        # pillarboxed: the logo's 260x72 at (190, 50) covers (667.5, 112.5) to (1252.5, 274.5).
        # Three pixels in from its edges, every colour is the logo's when scaled whole.
        logo_area=578x155+671+116
        # The logo is there at all, lit throughout: a black screen has no foreign colours either.
        lit=$(lit_pixels "$out/launcher.png" $logo_area)
        [ "$lit" -ge $((578 * 155 * 9 / 10)) ] || fail "from the launcher, only $lit pixels of the logo's area are lit"
        foreign=$(foreign_pixels "$out/launcher.png" $logo_area)
        [ "$foreign" = 0 ] || fail "from the launcher, $foreign pixels of the logo are in colours logo.bmp lacks"
        smoothed=$(foreign_pixels "$out/program.png" $logo_area)
        [ "$smoothed" != 0 ] || fail "without the launcher the logo is crisp too, so the check cannot tell"
        seen="a crisp logo ($smoothed smoothed pixels without its launcher)"
    fi
    echo "Debian $release $arch: the package installed with apt, showed $seen from /, ended with 0" \
        "on a key, validated, and purged clean"
    ;;
port)
    port_test "${3:?$usage}"
    ;;
stop)
    stop_test
    ;;
suites)
    suites_test
    ;;
*)
    fail "$usage"
    ;;
esac
