#!/usr/bin/env bash
# runtime.sh TARGET: the intro's SDL 1.2 runtime for a release target, built from source:
# sdl12-compat (SDL 1.2 over SDL 2) and SDL_mixer 1.2 with MP3 through libmad, with SDL 2
# itself where the target has none, or else the system root they and the program are built
# against. Fetches Debian's source packages (scripts/sources.sh) and cross-builds them into a
# folder under build-runtime/ kept for that set of versions and build steps, whose path it
# prints last: its prefix/ (bin/ and lib/, include/, the pkg-config files, share/licenses/,
# share/sources.txt), sources/ (the files the prefix was built from) and, for aarch64, sysroot/.
# TARGET:
#   aarch64  64-bit ARM Linux with glibc 2.31's symbols at most, built with the host's clang
#            and lld against Debian 11's arm64 C library (the handheld consoles' port), whose
#            firmware brings SDL 2;
#   windows  64-bit Windows, built with Debian's mingw-w64, SDL 2 included (the Windows zip).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. scripts/setup.sh
. scripts/sources.sh

fail() { echo "runtime.sh: $*" >&2; exit 1; }
target=${1:?usage: runtime.sh TARGET (aarch64 or windows)}
# sdl12-compat, libmad and SDL_mixer 1.2 by their source package names, in the order they
# build, all from Debian 13, the release whose SDL 1.2 is sdl12-compat; SDL 2 first, where
# built, from the machine's own release.
PACKAGES=(sdl12-compat libmad sdl-mixer1.2)
RELEASES=(trixie)
case $target in
aarch64)
    TRIPLET=aarch64-linux-gnu TOOLCHAIN=aarch64-linux-gnu.cmake
    TOOLS=(clang lld llvm) LIBS=(sdl12compat libmad mixer) ;;
windows)
    TRIPLET=x86_64-w64-mingw32 TOOLCHAIN=mingw-w64-x86_64.cmake
    TOOLS=("${WINDOWS_PACKAGES[@]}") LIBS=(sdl2 sdl12compat libmad mixer)
    PACKAGES=(libsdl2 "${PACKAGES[@]}")
    RELEASES_OF[libsdl2]=$(host_codename) ;;
*) fail "unknown target '$target' (aarch64 or windows)" ;;
esac
# aarch64's system root: Debian 11's arm64 C library, GCC's start files and C++ library, and SDL 2's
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

# The target's C compiler and flags, for configure (CC, CFLAGS, LDFLAGS) and for CMake
# (CMAKE_FLAGS, beside the toolchain file). aarch64: the linker choice in CC, where libtool
# cannot leave it out of a link. Windows: the win32 thread model, as in the toolchain file,
# so that nothing needs libwinpthread. No build folder in what is compiled and no link time
# in a DLL's header, so that the libraries rebuild to the same bytes anywhere.
target_flags() {
    if [ "$target" = windows ]; then
        CC=$TRIPLET-gcc-win32 CFLAGS="-O2 -ffile-prefix-map=$linked/=" LDFLAGS="-L$prefix/lib -Wl,--no-insert-timestamp"
        CMAKE_FLAGS=(-DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp)
    else
        CC="clang --target=$TRIPLET --sysroot=$sysroot -fuse-ld=lld" CFLAGS="-O2 -fPIC -ffile-prefix-map=$linked/=" \
            LDFLAGS="-L$prefix/lib"
        CMAKE_FLAGS=(-DCMAKE_SYSROOT="$sysroot")
    fi
}

# Runs configure, with autotools-dev's config.sub and config.guess in place of the package's
# own (2004 and 2009), which know no aarch64.
configure_target() {
    local dir
    dir=$(dirname "$(find . -maxdepth 2 -name config.sub -print -quit)")
    cp /usr/share/misc/config.sub /usr/share/misc/config.guess "$dir/"
    ./configure --host=$TRIPLET --prefix="$prefix" CC="$CC" CFLAGS="$CFLAGS" LDFLAGS="$LDFLAGS" "$@"
}

# Configures a CMake project in build/ for the target; C flags are given by the caller.
cmake_target() {
    cmake -S . -B build -DCMAKE_TOOLCHAIN_FILE="$top/cmake/$TOOLCHAIN" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        "${CMAKE_FLAGS[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib "$@"
}

# Strips libraries. Rewriting a PE file stamps its header with the clock's time, or with
# SOURCE_DATE_EPOCH's: 0 here, no time, as the linker was told (so for CMake's strip too).
strip_target() {
    if [ "$target" = windows ]; then
        SOURCE_DATE_EPOCH=0 $TRIPLET-strip --strip-unneeded "$@"
    else
        llvm-strip --strip-unneeded "$@"
    fi
}

# SDL 2, where the target has none (Windows): its library alone, with its headers. Also the
# licence of mingw-w64's start-up code, which every DLL and the program link in.
build_sdl2() {
    unpack "$linked" libsdl2
    step sdl2-configure cmake_target -DCMAKE_C_FLAGS="-ffile-prefix-map=$linked/=" -DSDL_SHARED=ON -DSDL_STATIC=OFF \
        -DSDL_TEST=OFF
    step sdl2-build cmake --build build -j"$(nproc)"
    step sdl2-install env SOURCE_DATE_EPOCH=0 cmake --install build --strip
    # It installs its licence into a folder of its own: beside the others instead.
    mv "$prefix/share/licenses/SDL2/LICENSE.txt" "$prefix/share/licenses/SDL2-LICENSE.txt"
    rmdir "$prefix/share/licenses/SDL2"
    install -D -m 644 /usr/share/doc/mingw-w64-x86-64-dev/copyright "$prefix/share/licenses/mingw-w64-runtime.txt"
}

# sdl12-compat, with the headers, pkg-config file and sdl-config that SDL_mixer builds with.
# SDL 2 is opened at run time, so only its headers are needed: the target's own, or those
# built. As sdl.pc too, the name under which SDL_mixer asks for it.
# Its version log line names the time it was built, which clang takes from the clock alone:
# its source's time instead, so that it rebuilds to the same bytes.
# It scales the 640x480 screen to the display smoothly unless asked for whole pixels
# (SDL12COMPAT_SCALE_METHOD=nearest): whole pixels unless asked otherwise instead, so that
# the flakes and letters stay sharp on a screen of any size.
build_sdl12compat() {
    unpack "$linked" sdl12-compat
    local epoch sdl2_include=$prefix/include/SDL2
    [ "$target" = windows ] || sdl2_include=$sysroot/usr/include/SDL2
    sed -i 's/(scale_method_env && !SDL20_strcmp(scale_method_env, "nearest"))/(!scale_method_env || !SDL20_strcmp(scale_method_env, "nearest"))/' \
        src/SDL12_compat.c
    grep -q '(!scale_method_env || ' src/SDL12_compat.c || fail "sdl12-compat's scale method default was not found to change"
    epoch=$(stat -c %Y CMakeLists.txt)
    mkdir -p build
    printf '#define __DATE__ "%s"\n#define __TIME__ "%s"\n' "$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y')" \
        "$(date -u -d "@$epoch" +%T)" >build/source-date.h
    step sdl12compat-configure cmake_target \
        -DCMAKE_C_FLAGS="-ffile-prefix-map=$linked/= -Wno-builtin-macro-redefined -include $PWD/build/source-date.h" \
        -DSDL2_INCLUDE_DIR="$sdl2_include" -DSDL12TESTS=OFF -DSDL12DEVEL=ON
    step sdl12compat-build cmake --build build -j"$(nproc)"
    step sdl12compat-install env SOURCE_DATE_EPOCH=0 cmake --install build --strip
    ln -sf sdl12_compat.pc "$prefix/lib/pkgconfig/sdl.pc"
    install -D -m 644 LICENSE.txt "$prefix/share/licenses/sdl12-compat-LICENSE.txt"
}

# libmad: static and position-independent, so it ends up inside SDL_mixer's library. Neither
# clang nor today's gcc knows all the old gcc optimisation flags its configure adds.
build_libmad() {
    unpack "$linked" libmad
    sed -i -E 's/ -f(force-mem|force-addr|thread-jumps|cse-follow-jumps|cse-skip-blocks|regmove|expensive-optimizations|schedule-insns2|strength-reduce|rerun-loop-opt|rerun-cse-after-loop)//g' configure
    step libmad-configure configure_target --disable-shared --enable-static --with-pic --enable-fpm=64bit
    step libmad-build make -j"$(nproc)" install
    install -D -m 644 COPYING "$prefix/share/licenses/GPL-2.0.txt"
    install -D -m 644 COPYRIGHT "$prefix/share/licenses/libmad-COPYRIGHT.txt"
}

# SDL_mixer: MP3 through libmad and no other music format, the library alone (its demo
# programs do not build for Windows).
build_mixer() {
    unpack "$linked" sdl-mixer1.2
    # Today's compilers reject the bare "return;" of mad_getSamples, which returns the bytes
    # it left unfilled: none, as it has just filled the stream with silence.
    sed -i '/^mad_getSamples(/,/^}/ s/\breturn;/return 0;/' music_mad.c
    step mixer-configure configure_target --disable-static --with-sdl-prefix="$prefix" \
        CPPFLAGS="-I$prefix/include" --enable-music-mp3-mad-gpl --disable-music-mp3 \
        --disable-music-ogg --disable-music-flac --disable-music-mod --disable-music-midi
    step mixer-build make -j"$(nproc)" install-hdrs install-lib
    if [ "$target" = windows ]; then
        strip_target "$prefix/bin/SDL_mixer.dll"
    else
        strip_target "$prefix"/lib/libSDL_mixer-1.2.so.*.*
    fi
    install -D -m 644 COPYING "$prefix/share/licenses/SDL_mixer-COPYING.txt"
}

# The prefix as found from where its files lie, so that another run's link finds it too;
# libtool's archives, which name it and which nothing here needs, go.
relocate_prefix() {
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|; s|^libdir=.*|libdir=${prefix}/lib|; s|^includedir=.*|includedir=${prefix}/include|' \
        "$prefix"/lib/pkgconfig/*.pc
    sed -i 's|^prefix=.*|prefix=$(cd "$(dirname "$0")/.." \&\& pwd)|; s|^libdir=.*|libdir=${prefix}/lib|; s|^includedir=.*|includedir=${prefix}/include|' \
        "$prefix"/bin/sdl*-config
    rm -f "$prefix"/lib/*.la
}

# What the folder is made from and how: the names of the files it is built from and the
# build steps.
recipe() {
    local pkg
    echo "$SYSROOT_DEBS"
    for pkg in "${PACKAGES[@]}"; do built_from "$pkg"; done
    declare -f unpack make_sysroot target_flags configure_target cmake_target strip_target build_sdl2 \
        build_sdl12compat build_libmad build_mixer relocate_prefix
    cat "$top/cmake/$TOOLCHAIN"
}

# Each library once per set of versions: a stamp marks it built, so a run that failed
# half-way goes on where it stopped. Then the versions, for the release's notes.
build_all() {
    local lib pkg started=$SECONDS
    if [ -n "$SYSROOT_DEBS" ] && [ ! -e "$dir/.built-sysroot" ]; then
        rm -rf "$sysroot"
        make_sysroot "$sysroot"
        touch "$dir/.built-sysroot"
    fi
    target_flags
    for lib in "${LIBS[@]}"; do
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

ensure_packages "${TOOLS[@]}" cmake make pkg-config autotools-dev dpkg-dev xz-utils >&2
mkdir -p "$logs"
SYSROOT_DEBS=""
[ "$target" != aarch64 ] || SYSROOT_DEBS=$(fetch_sysroot)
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
echo "  $target runtime: ${versions//,/, }${SYSROOT_DEBS:+; system root from Debian $SYSROOT_RELEASE $SYSROOT_ARCH}" >&2
build_all >&2
echo "$work/$key"
