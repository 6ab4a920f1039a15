#!/usr/bin/env bash
# release/windows.sh: the Windows release. Builds the SDL 1.2 runtime for Windows with
# scripts/runtime.sh (sdl12-compat over SDL 2, SDL_mixer with libmad), the intro's committed
# tree against it with the project's CMakeLists and the mingw-w64 toolchain file, and leaves
# the zip and its corresponding source in dist/.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/setup.sh

top=$PWD
work=$top/build-windows
logs=$work # each build step's log
version=$(project_version)
name=snowintro-$version
dist=$top/dist
zip=$dist/$name-windows-x64.zip
tarball=$dist/$name-windows-x64-sources.tar.xz

fail() { echo "release/windows.sh: $*" >&2; exit 1; }

ensure_packages "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
# No earlier zip stays to be taken for this one, should this build fail.
rm -f "$zip" "$tarball"
runtime=$(scripts/runtime.sh windows) # it says why where it fails

rm -rf "$work"
mkdir -p "$work" "$dist"
# A folder whose name has a space cannot be carried in pkg-config's flags: the runtime is
# found through a link to it from a private folder whose name has none.
link=$(mktemp -d /var/tmp/snowintro-windows.XXXXXX)
trap 'rm -rf "$link"' EXIT
ln -s "$runtime" "$link/runtime"

# The corresponding source: the project's committed tree and the source files of the runtime.
stage=$work/stage
source_dir=$stage/$name-windows-x64-sources
export_commit "$source_dir/$name"
mkdir -p "$source_dir/debian"
cp -t "$source_dir/debian/" "$runtime"/sources/*

# The program, from that tree through the project's own build description; its install step
# lays out the zip's folder.
step exe-configure \
    cmake -S "$source_dir/$name" -B "$work/exe" -DCMAKE_TOOLCHAIN_FILE="$source_dir/$name/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$link/runtime/prefix" -DBUILD_TESTING=OFF
step exe-build cmake --build "$work/exe" -j"$(nproc)"
step exe-install env SOURCE_DATE_EPOCH=0 cmake --install "$work/exe" --strip --prefix "$stage/zip/$name"

# Both archives as the commit made them, whenever and wherever they are built: its time on
# every member (the zip's times are local, so in UTC), members in name order, no owners, and
# modes that do not depend on the umask.
epoch=$(git log -1 --format=%ct)
chmod -R u+w,go-w,a+rX "$stage"
find "$stage" -exec touch -h -d "@$epoch" {} +
rm -f "$zip" "$tarball"
(cd "$stage/zip" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX "$zip" -@)
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=gnu \
    -cf - "$name-windows-x64-sources" | xz -T1 >"$tarball"

echo "$zip ($(du -k "$zip" | cut -f1) KB)"
echo "$tarball ($(du -k "$tarball" | cut -f1) KB)"
