#!/usr/bin/env bash
# release/handheld.sh: the port for 64-bit ARM Linux handheld consoles (PortMaster's ports).
# Builds the SDL 1.2 runtime with scripts/runtime.sh, the intro's committed tree against it with
# the project's CMakeLists and the aarch64 toolchain file, and leaves in dist/ the port's zip,
# its corresponding source, and in dist/handheld/ the port collection's submission folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/setup.sh

top=$PWD
work=$top/build-handheld
logs=$work # each build step's log
version=$(project_version)
name=snowintro-$version
port=snowintro # the port's folder and name in the collection
dist=$top/dist
zip=$dist/$name-handheld-aarch64.zip
tarball=$dist/$name-handheld-aarch64-sources.tar.xz
submission=$dist/handheld/$port

fail() { echo "release/handheld.sh: $*" >&2; exit 1; }

ensure_packages "${BUILD_PACKAGES[@]}" zip xz-utils
# No earlier port stays to be taken for this one, should this build fail.
rm -rf "$zip" "$tarball" "$dist/handheld"
runtime=$(scripts/runtime.sh aarch64) # it says why where it fails

rm -rf "$work"
mkdir -p "$work" "$dist"
# A folder whose name has a space cannot be carried in pkg-config's flags: the runtime is
# found through a link to it from a private folder whose name has none.
link=$(mktemp -d /var/tmp/snowintro-handheld.XXXXXX)
trap 'rm -rf "$link"' EXIT
ln -s "$runtime" "$link/runtime"

# The corresponding source: the project's committed tree and the source files of the runtime.
stage=$work/stage
source_dir=$stage/$name-handheld-aarch64-sources
export_commit "$source_dir/$name"
mkdir -p "$source_dir/debian"
cp -t "$source_dir/debian/" "$runtime"/sources/*

# The program, from that tree through the project's own build description; its install step
# lays out the port.
tree=$source_dir/$name
step configure cmake -S "$tree" -B "$work/exe" -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_SYSROOT="$link/runtime/sysroot" -DCMAKE_FIND_ROOT_PATH="$link/runtime/prefix" \
    -DSNOWINTRO_HANDHELD=ON -DBUILD_TESTING=OFF
step build cmake --build "$work/exe" -j"$(nproc)"
step install cmake --install "$work/exe" --strip --prefix "$stage/zip"

# The submission folder: the port's files as the collection keeps them, beside its zip's.
rm -rf "$dist/handheld"
mkdir -p "$submission"
cp -a "$stage/zip/." "$submission/"
cp "$stage/zip/$port/port.json" "$stage/zip/$port/screenshot.png" "$tree/packaging/handheld/README.md" \
    "$work/exe/packaging/handheld/gameinfo.xml" "$submission/"

# The archives and the folder as the commit made them, whenever and wherever they are
# built: its time on every member (the zip's times are local, so in UTC), members in name
# order, no owners, and modes that do not depend on the umask.
epoch=$(git log -1 --format=%ct)
chmod -R u+w,go-w,a+rX "$stage" "$dist/handheld"
find "$stage" "$dist/handheld" -exec touch -h -d "@$epoch" {} +
rm -f "$zip" "$tarball"
(cd "$stage/zip" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | TZ=UTC zip -qX "$zip" -@)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=gnu \
    -cf - "$name-handheld-aarch64-sources" | xz -T1 >"$tarball"

echo "$zip ($(du -k "$zip" | cut -f1) KB)"
echo "$tarball ($(du -k "$tarball" | cut -f1) KB)"
echo "$submission/"
