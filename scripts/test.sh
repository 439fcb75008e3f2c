#!/usr/bin/env bash
# Builds the whole project and runs every test twice: in a normal build and in one
# built with AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
kor_install_deps

jobs=$(nproc)
run_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
    cmake --build "$dir" -j "$jobs"
    ( cd "$dir" && ctest --output-on-failure -j "$jobs" )
}

export QT_QPA_PLATFORM=offscreen
echo "== normal build =="
run_build build/normal
echo "== sanitizer build =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
run_build build/sanitize -DKOR_SANITIZE=ON
