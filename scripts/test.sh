#!/usr/bin/env bash
# Builds the whole project and runs every test twice: in a normal build and in one
# built with AddressSanitizer and UndefinedBehaviorSanitizer. Installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
kor_install_deps

jobs=$(nproc)
# CTest shows only that a case skipped; this prints why, from what the case printed.
report_skips() {
    [ -f "$1" ] || return 0
    awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3 }
        /: Skipped$/ { printing = 1; print "skipped: " name; next }
        /^\[  SKIPPED \]/ { printing = 0 }
        printing { print "    " $0 }
    ' "$1"
}
run_build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
    cmake --build "$dir" -j "$jobs"
    local status=0
    ( cd "$dir" && ctest --output-on-failure -j "$jobs" ) || status=$?
    report_skips "$dir/Testing/Temporary/LastTest.log"
    return "$status"
}

export QT_QPA_PLATFORM=offscreen
echo "== normal build =="
run_build build/normal
echo "== sanitizer build =="
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
run_build build/sanitize -DKOR_SANITIZE=ON
