#!/usr/bin/env bash
# runtime.sh TARGET: the intro's SDL 1.2 runtime for a release target, built from source:
# sdl12-compat (SDL 1.2 over the target's own SDL 2), SDL_mixer 1.2 with MP3 through libmad,
# and the system root they and the program are built against. Fetches Debian's source
# packages (scripts/sources.sh) and cross-builds them into a folder under build-runtime/
# kept for that set of versions and build steps, whose path it prints last: its sysroot/,
# prefix/ (lib/, include/, the pkg-config files, share/licenses/, share/sources.txt) and
# sources/ (the files the prefix was built from).
# TARGET: aarch64, 64-bit ARM Linux with glibc 2.31's symbols at most, built with the host's
# clang and lld against Debian 11's arm64 C library (the handheld consoles' port).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/setup.sh
. scripts/sources.sh

fail() { echo "runtime.sh: $*" >&2; exit 1; }
target=${1:?usage: runtime.sh TARGET (aarch64)}
[ "$target" = aarch64 ] || fail "unknown target '$target' (aarch64)"

TRIPLET=aarch64-linux-gnu
# sdl12-compat, libmad and SDL_mixer 1.2 by their source package names, in the order they
# build, all from Debian 13, the release whose SDL 1.2 is sdl12-compat.
PACKAGES=(sdl12-compat libmad sdl-mixer1.2)
RELEASES=(trixie)
# The system root: Debian 11's arm64 C library, GCC's start files and C++ library, and SDL 2's
# headers (which include X11's), from its last point release. Its glibc, 2.31, is the
# oldest the consoles' common firmwares approach, and the linker takes each symbol's oldest
# version, so what is built needs no newer glibc symbol than the program really uses.
SYSROOT_RELEASE=bullseye
SYSROOT_ARCH=arm64
SYSROOT_PACKAGES=(libc6 libc6-dev linux-libc-dev libgcc-10-dev libgcc-s1 libstdc++-10-dev libsdl2-dev
    libx11-dev x11proto-dev)

work=$top/build-runtime
logs=$work/logs
downloads=$work/sources # the source packages as fetched, of every version taken so far
debs=$work/debs/$SYSROOT_RELEASE-$SYSROOT_ARCH

# apt-get over a configuration of our own listing the system root's release for its
# architecture alone, so that apt-get download gets its packages, checked against the signed
# index, without touching the system's lists or architectures.
apt_root() {
    local conf=$work/apt/$SYSROOT_RELEASE-$SYSROOT_ARCH
    apt-get -qq -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$conf/sources.list.d" \
        -o Dir::State::Lists="$conf/lists" -o Dir::Cache="$conf/cache" -o Dir::State::status=/dev/null \
        -o APT::Architecture=$SYSROOT_ARCH -o APT::Architectures::=$SYSROOT_ARCH -o APT::Sandbox::User=root "$@"
}

# The system root's packages, downloaded once into $debs: their file names, one a line.
fetch_sysroot() {
    local conf=$work/apt/$SYSROOT_RELEASE-$SYSROOT_ARCH names
    mkdir -p "$conf/sources.list.d" "$conf/lists/partial" "$conf/cache" "$debs"
    # The release's own suite only: its updates are listed but no longer served here.
    debian_suites $SYSROOT_RELEASE | awk -v suite=$SYSROOT_RELEASE '$2 == suite { print "deb " $1 " " $2 " main" }' \
        >"$conf/sources.list.d/debian.list"
    [ -s "$conf/sources.list.d/debian.list" ] || fail "the machine's apt configuration names no Debian mirror"
    apt_root update >"$logs/apt-update-sysroot.log" 2>&1 ||
        fail "apt-get update of Debian $SYSROOT_RELEASE's $SYSROOT_ARCH lists failed; see $logs/apt-update-sysroot.log"
    names=$(apt_root download --print-uris "${SYSROOT_PACKAGES[@]}" 2>"$logs/sysroot-debs.log" | cut -d' ' -f2) ||
        fail "Debian $SYSROOT_RELEASE's $SYSROOT_ARCH packages cannot be listed; see $logs/sysroot-debs.log"
    (cd "$debs" && apt_root download "${SYSROOT_PACKAGES[@]}") >>"$logs/sysroot-debs.log" 2>&1 ||
        fail "Debian $SYSROOT_RELEASE's $SYSROOT_ARCH packages did not download; see $logs/sysroot-debs.log"
    echo "$names"
}

# Unpacks the packages into $1 without installing them. Their absolute symbolic links (such
# as libdl.so -> /lib/...) would point out of the root, where lld would miss them and take
# the static library instead: made relative.
make_sysroot() {
    local root=$1 name link to
    for name in $SYSROOT_DEBS; do dpkg-deb -x "$debs/$name" "$root"; done
    find "$root" -type l -lname '/*' -print0 | while IFS= read -r -d '' link; do
        to=$(readlink "$link")
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$to")" "$link"
    done
}

# C and its flags for the target, as autotools' configure takes them: the linker choice in CC,
# where libtool cannot leave it out of a link; no build folder in what it compiles, so the
# libraries rebuild to the same bytes anywhere.
target_cc() {
    CC="clang --target=$TRIPLET --sysroot=$sysroot -fuse-ld=lld" CFLAGS="-O2 -fPIC -ffile-prefix-map=$linked/=" \
        LDFLAGS="-L$prefix/lib" "$@"
}

# Runs configure, with autotools-dev's config.sub and config.guess in place of the package's
# own (2004 and 2009), which know no aarch64.
configure_target() {
    local dir
    dir=$(dirname "$(find . -maxdepth 2 -name config.sub -print -quit)")
    cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$dir/"
    target_cc ./configure --host=$TRIPLET --prefix="$prefix" "$@"
}

# sdl12-compat, with the headers, pkg-config file and sdl-config that SDL_mixer builds with.
# SDL 2 is opened at run time, so only its headers are needed. As sdl.pc too, the name under
# which SDL_mixer asks for it.
# Its version log line names the time it was built, which this clang takes from the clock alone:
# its source's time instead, so that it rebuilds to the same bytes.
build_sdl12compat() {
    unpack "$linked" sdl12-compat
    local epoch
    epoch=$(stat -c %Y CMakeLists.txt)
    mkdir -p build
    printf '#define __DATE__ "%s"\n#define __TIME__ "%s"\n' "$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y')" \
        "$(date -u -d "@$epoch" +%T)" >build/source-date.h
    step sdl12compat-configure cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$TRIPLET.cmake" \
        -DCMAKE_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$linked/= -Wno-builtin-macro-redefined -include $PWD/build/source-date.h" \
        -DSDL2_INCLUDE_DIR="$sysroot/usr/include/SDL2" -DSDL12TESTS=OFF -DSDL12DEVEL=ON
    step sdl12compat-build cmake --build build -j"$(nproc)"
    step sdl12compat-install cmake --install build --strip
    ln -sf sdl12_compat.pc "$prefix/lib/pkgconfig/sdl.pc"
    install -D -m 644 LICENSE.txt "$prefix/share/licenses/sdl12-compat-LICENSE.txt"
}

# libmad: static and position-independent, so it ends up inside SDL_mixer's library. clang
# knows none of the gcc-only optimisation flags its configure adds.
build_libmad() {
    unpack "$linked" libmad
    sed -i -E 's/ -f(force-mem|force-addr|thread-jumps|cse-follow-jumps|cse-skip-blocks|regmove|expensive-optimizations|schedule-insns2|strength-reduce|rerun-loop-opt|rerun-cse-after-loop)//g' configure
    step libmad-configure configure_target --disable-shared --enable-static --with-pic --enable-fpm=64bit
    step libmad-build make -j"$(nproc)" install
    install -D -m 644 COPYING "$prefix/share/licenses/GPL-2.0.txt"
    install -D -m 644 COPYRIGHT "$prefix/share/licenses/libmad-COPYRIGHT.txt"
}

# SDL_mixer: MP3 through libmad and no other music format, the library alone.
build_mixer() {
    unpack "$linked" sdl-mixer1.2
    # clang rejects the bare "return;" of mad_getSamples, which returns the bytes it left
    # unfilled: none, as it has just filled the stream with silence.
    sed -i '/^mad_getSamples(/,/^}/ s/\breturn;/return 0;/' music_mad.c
    step mixer-configure configure_target --disable-static --with-sdl-prefix="$prefix" \
        CPPFLAGS="-I$prefix/include" --enable-music-mp3-mad-gpl --disable-music-mp3 \
        --disable-music-ogg --disable-music-flac --disable-music-mod --disable-music-midi
    step mixer-build make -j"$(nproc)" install-hdrs install-lib
    llvm-strip --strip-unneeded "$prefix"/lib/libSDL_mixer-1.2.so.*.*
    install -D -m 644 COPYING "$prefix/share/licenses/SDL_mixer-COPYING.txt"
}

# The prefix as found from where its files lie, so that another run's link finds it too;
# libtool's archives, which name it and which nothing here needs, go.
relocate_prefix() {
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|; s|^libdir=.*|libdir=${prefix}/lib|; s|^includedir=.*|includedir=${prefix}/include|' \
        "$prefix"/lib/pkgconfig/*.pc
    sed -i 's|^prefix=.*|prefix=$(cd "$(dirname "$0")/.." \&\& pwd)|; s|^libdir=.*|libdir=${prefix}/lib|; s|^includedir=.*|includedir=${prefix}/include|' \
        "$prefix/bin/sdl-config"
    rm -f "$prefix"/lib/*.la
}

# What the folder is made from and how: the names of the files it is built from and the
# build steps.
recipe() {
    local pkg
    echo "$SYSROOT_DEBS"
    for pkg in "${PACKAGES[@]}"; do built_from "$pkg"; done
    declare -f unpack make_sysroot target_cc configure_target build_sdl12compat build_libmad build_mixer \
        relocate_prefix
    cat "$top/cmake/$TRIPLET.cmake"
}

# Each library once per set of versions: a stamp marks it built, so a run that failed
# half-way goes on where it stopped. Then the versions, for the release's notes.
build_all() {
    local lib pkg started=$SECONDS
    if [ ! -e "$dir/.built-sysroot" ]; then
        rm -rf "$sysroot"
        make_sysroot "$sysroot"
        touch "$dir/.built-sysroot"
    fi
    for lib in sdl12compat libmad mixer; do
        [ -e "$dir/.built-$lib" ] && continue
        echo "  building $lib for $target"
        (build_$lib)
        relocate_prefix
        touch "$dir/.built-$lib"
    done
    [ $((SECONDS - started)) -lt 1 ] || echo "  libraries built in $((SECONDS - started)) s"
    [ ! -e "$dir/.built-sources" ] || return 0
    for pkg in "${PACKAGES[@]}"; do
        echo "$pkg ${VERSIONS[$pkg]}$(upstream_only "$pkg" && echo " (upstream tarball only, Debian's changes could not be had)")"
    done >"$prefix/share/sources.txt"
    rm -rf "$dir/sources"
    mkdir -p "$dir/sources"
    for pkg in "${PACKAGES[@]}"; do
        for f in $(built_from "$pkg"); do cp "$downloads/$f" "$dir/sources/"; done
    done
    touch "$dir/.built-sources"
}

ensure_packages clang lld llvm cmake make pkg-config autotools-dev dpkg-dev xz-utils >&2
mkdir -p "$logs"
SYSROOT_DEBS=$(fetch_sysroot)
setup_apt_sources
fetch_sources >&2

versions=$(for pkg in "${PACKAGES[@]}"; do echo "${pkg}_${VERSIONS[$pkg]}"; done | paste -sd,)
key=$target-$(recipe | sha1sum | cut -c1-12)
# Autotools can neither build nor install in a folder whose name has a space, nor can CFLAGS
# carry one: the libraries are built through a link to $work from a private folder whose
# name has none.
link=$(mktemp -d /var/tmp/snowintro-runtime.XXXXXX)
trap 'rm -rf "$link"' EXIT
linked=$link/work
ln -s "$work" "$linked"
dir=$linked/$key sysroot=$linked/$key/sysroot prefix=$linked/$key/prefix
mkdir -p "$work/$key"
find "$work" -mindepth 1 -maxdepth 1 -name "$target-*" ! -name "$key" -exec rm -rf {} +
echo "  $target runtime: ${versions//,/, }; system root from Debian $SYSROOT_RELEASE $SYSROOT_ARCH" >&2
build_all >&2
echo "$work/$key"
