#!/usr/bin/env bash
# Checks that the project builds as a subproject: a wrapper project in a temporary folder adds
# this tree with add_subdirectory and builds only the program KorUtility and the resource
# library zadezir.dll, which must both come out, side by side, in the subproject's bin folder.
# EMBED_JOBS sets the build's parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
. scripts/deps.sh
kor_install_deps

work=$(mktemp -d "${TMPDIR:-/tmp}/kor-embed-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/wrapper"
cat >"$work/wrapper/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(KorWrapper LANGUAGES CXX)
add_subdirectory("$src" korutility)
EOF

cmake -S "$work/wrapper" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOR_BUILD_TESTS=OFF
cmake --build "$work/build" -j "${EMBED_JOBS:-2}" --target KorUtility zadezir

bin=$work/build/korutility/bin
status=0
for f in KorUtility zadezir.dll; do
    if [ -s "$bin/$f" ]; then
        echo "built: korutility/bin/$f ($(stat -c %s "$bin/$f") bytes)"
    else
        echo "missing: korutility/bin/$f" >&2
        status=1
    fi
done
[ -x "$bin/KorUtility" ] || { echo "KorUtility is not executable" >&2; status=1; }
[ $status -eq 0 ] && echo "the project builds as a subproject"
exit $status
