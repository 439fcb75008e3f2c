#!/usr/bin/env bash
# Builds the program (installing what is missing) and starts it on the current display.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dialog cannot be shown." >&2
    echo "Run it under a virtual X server instead, for example:" >&2
    echo "    xvfb-run ./scripts/run.sh" >&2
    echo "(Debian package: xvfb)" >&2
    exit 1
fi

. scripts/deps.sh
kor_install_deps

cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=Debug
# The program's target brings its resource library along.
cmake --build build/normal --target KorUtility -j "$(nproc)"
exec build/normal/bin/KorUtility
