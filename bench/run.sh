#!/usr/bin/env bash
# The benchmark of a whole TOVRA run: builds an optimised binary (Release,
# -O2) and the floor of the moves (bench/move_floor.c) in build-bench/,
# generates scratch BBS trees, measures each figure beside its floor in the
# same run, and writes bench/RESULTS.md, bench/results/ (latest.json,
# pass.dat, transfer.dat) and the plot bench/results/bench.png.
#
#   bench/run.sh            the full run (several minutes while every move
#                           lists the whole upload directory; a 60 s wait included)
#   bench/run.sh --quick    a smaller table, fewer runs and a 2 s wait, to try
#                           it out: well under a minute once built; writes
#                           build-bench/quick/RESULTS.md and leaves bench/ alone
#
# The peak memory of each figure is compared with bench/results/peaks-main.json,
# made from a build of the main branch with
#   python3 bench/bench.py --tovra MAIN_BUILD/tovra --work SCRATCH \
#     --peaks-only bench/results/peaks-main.json
#
# Environment: BUILD (default build-bench), TMPDIR (where the scratch trees go).
# Nothing here runs in CI, and the test suite times nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
build=${BUILD:-build-bench}
out=bench
for arg in "$@"; do
  if [ "$arg" = --quick ]; then out=$build/quick; fi
done

# Tool, and the Debian package it comes from.
need=(
  "cmake:cmake" "ninja:ninja-build" "g++:g++" "cc:gcc" "$python:python3" "strace:strace"
  "/usr/bin/time:time" "gnuplot:gnuplot-nox" "valgrind:valgrind" "arj:arj" "arc:arc"
  "bindfs:bindfs" "fusermount3:fuse3"
)
missing=()
for item in "${need[@]}"; do
  command -v "${item%%:*}" >/dev/null 2>&1 || missing+=("${item##*:}")
done
if [ -x "$python" ] && ! "$python" -c 'import pexpect' 2>/dev/null; then
  missing+=(python3-pexpect)  # the tests' tree builder, bench/make_tree.py uses it
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/run.sh: missing packages: ${missing[*]}" >&2
  echo "install them with: sudo bash .ci/install-deps bench" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" --target tovra
cc -O2 -Wall -Wextra -o "$build/move_floor" bench/move_floor.c

# A build of an earlier commit of the program (when the repository has it),
# for what a change bought: the same run without it. $1: its name in
# $build, $2: the commit, $3: the option of bench.py that takes it.
build_earlier() {
  git rev-parse -q --verify "$2^{commit}" >/dev/null 2>&1 || return 0
  local src="$build/$1-src"
  if [ ! -f "$src/CMakeLists.txt" ]; then
    mkdir -p "$src" && git archive "$2" | tar -x -C "$src"
  fi
  cmake -S "$src" -B "$build/$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DTOVRA_TESTS=OFF -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
  cmake --build "$build/$1" --target tovra >/dev/null
  earlier+=("$3" "$build/$1/tovra")
}
earlier=()
# Just before the crash journal: what the journal and its syncs cost.
build_earlier before-journal 3c63861 --without-journal
# Just before the directory views were kept without inotify and the syncs
# merged: what those changes bought.
build_earlier before-views 5aad741 --before-views
set -- "$@" "${earlier[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-bench.XXXXXX")
# A FUSE mount left by a stopped run is taken down before the tree goes.
trap 'fusermount3 -u -z "$work/fuse-mount" 2>/dev/null || true; rm -rf "$work"' EXIT

"$python" bench/bench.py --tovra "$build/tovra" --floor "$build/move_floor" --work "$work" \
  --out "$out" "$@"
"$python" bench/report.py "$out"
