#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

# How long each phase took, printed at the end, failed or not, so that a slow first run
# shows where its time went.
timings="" phase_name="" phase_start=$SECONDS
phase() {
    [ -z "$phase_name" ] || timings+="$phase_name $((SECONDS - phase_start)) s, "
    phase_name=$1 phase_start=$SECONDS
}
# Entries skipped for want of a source file say which, once, at the end.
skipped() {
    grep -h 'is served by no mirror here' build*/Testing/Temporary/LastTest.log 2>/dev/null |
        grep -v '^Skip regular expression' | sort -u | sed 's/^/test.sh: the handheld and Windows entries were skipped: /' || true
}
trap 'phase ""; skipped; echo "test.sh: ${timings%, }; $SECONDS s in all"' EXIT
phase packages

# Tests: GoogleTest, a private X server with key presses, both SDL 1.2 runtimes, clang
# with its libFuzzer runtime for the font fuzzer, and Valgrind for the memcheck runs.
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev xvfb xdotool libx11-dev libsdl1.2-compat \
    clang libclang-rt-dev valgrind
# The installed tree's and the Debian package's checks (release/deb.sh installs what
# building the package needs).
ensure_packages lintian desktop-file-utils appstream man-db
# The fresh roots' runs: debootstrap, and ImageMagick to look at their screenshots.
ensure_packages debootstrap imagemagick
# Browser tests: Debian's emscripten, its three browser engines (Chromium; Firefox ESR;
# WebKitGTK through its WebDriver, with GStreamer's PulseAudio output for its sound), a
# PulseAudio for Firefox's and WebKit's sound, and npm for the drivers' packages (a node that
# brings its own npm conflicts with Debian's).
ensure_packages emscripten chromium firefox-esr webkit2gtk-driver gstreamer1.0-plugins-good \
    pulseaudio $(command -v npm >/dev/null || echo npm)
# The release video and the preview: ffmpeg, with x264, AAC and WebP.
ensure_packages ffmpeg
# Windows zip: its cross-build, unzip and icoutils to inspect it, Wine to run it, xrandr to
# see that it leaves the screen's mode alone.
ensure_packages "${WINDOWS_PACKAGES[@]}" unzip icoutils wine wine64 x11-xserver-utils
# The handheld port: jq to read its port.json (its build and its arm64 root install the rest).
ensure_packages jq

phase build
build_into build -DBUILD_TESTING=ON
phase tests
ctest --test-dir build --output-on-failure

# Everything again under ASan and UBSan, but for what does not depend on how the tree
# was compiled.
phase "sanitizer build and tests"
build_into build-asan -DSNOWINTRO_SANITIZE=ON
ctest --test-dir build-asan --output-on-failure -LE "$SANITIZER_SKIPPED_LABELS"
