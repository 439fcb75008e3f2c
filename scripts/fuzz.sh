#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build/fuzz), and runs each for SECONDS (default 60), several at
# a time (half the processors), each for its full time. Then prints for each target its
# executions, its coverage and its findings, and exits non-zero when there is a finding.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: see tests/fuzz/CMakeLists.txt
#
# The seed corpus of a target is tests/fuzz/corpus/TARGET (read only); what a run adds goes to
# build/fuzz/corpus/TARGET, which later runs start from; findings go to
# build/fuzz/findings/TARGET and the full output to build/fuzz/logs/TARGET.log.
# FUZZ_JOBS sets how many targets run at once; FUZZ_ARGS adds libFuzzer options.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: $0 [SECONDS] [TARGET...]" >&2
    exit 2
fi
[ $# -gt 0 ] && shift

. scripts/deps.sh
kor_packages+=(clang)
kor_install_deps

build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKOR_FUZZ=ON -DKOR_BUILD_TESTS=OFF >/dev/null
all=$(cat "$build/fuzz/targets.txt")
targets=("$@")
[ ${#targets[@]} -eq 0 ] && read -r -a targets <<<"$(echo $all)"
for t in "${targets[@]}"; do
    if ! grep -qx "$t" <<<"$all"; then
        echo "unknown fuzz target: $t (known: $(echo $all))" >&2
        exit 2
    fi
done
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]/#/fuzz_}"

jobs=${FUZZ_JOBS:-$(( $(nproc) / 2 ))}
[ "$jobs" -lt 1 ] && jobs=1
# The targets write their files under TMPDIR; this run's own folder goes afterwards.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/kor-fuzz-run-XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

run_one() {
    local t=$1
    mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs" "$run_tmp/$t"
    # A slow input is a finding too: nothing may keep the utility busy for long.
    local status=0
    TMPDIR="$run_tmp/$t" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$build/findings/$t/" ${FUZZ_ARGS:-} \
        "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 || status=$?
    echo "$status" >"$build/logs/$t.status"
}

echo "running ${#targets[@]} fuzz targets for $seconds s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
    rm -f "$build/logs/$t.status"
    find "$build/findings/$t" -type f -delete 2>/dev/null || true
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait || true

failed=0
printf '%-20s %14s %8s %8s %8s  %s\n' target executions cov ft corpus findings
for t in "${targets[@]}"; do
    log=$build/logs/$t.log
    status=$(cat "$build/logs/$t.status" 2>/dev/null || echo "?")
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -n 1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    # libFuzzer also keeps inputs that ran over 10 s (slow-unit-*): worth a look on an idle
    # machine, but a finding only when they pass the timeout above (timeout-*).
    findings=$(find "$build/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
    slow=$(find "$build/findings/$t" -type f -name 'slow-unit-*' | wc -l)
    note=$findings
    if [ "$findings" -gt 0 ] || [ "$status" != 0 ]; then
        failed=1
        note="$findings (exit $status; see $log and $build/findings/$t/)"
    fi
    [ "$slow" -gt 0 ] && note="$note, $slow slow input(s) kept in $build/findings/$t/"
    printf '%-20s %14s %8s %8s %8s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corpus:-?}" "$note"
done
exit $failed
