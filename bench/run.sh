#!/usr/bin/env bash
# The benchmark of a whole TOVRA run: builds an optimised binary (Release,
# -O2) in build-bench/, generates scratch BBS trees of growing size, measures
# each figure beside a floor in the same run, and writes bench/RESULTS.md,
# bench/results/ (latest.json, pass.dat, transfer.dat) and the plot
# bench/results/pass.png.
#
#   bench/run.sh            the full run (about three minutes, a 60 s wait included)
#   bench/run.sh --quick    fewer runs and a 10 s wait, to try it out
#
# Environment: BUILD (default build-bench), TMPDIR (where the scratch trees go).
# Nothing here runs in CI, and the test suite times nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

python=/usr/bin/python3
build=${BUILD:-build-bench}

# Tool, and the Debian package it comes from.
need=(
  "cmake:cmake" "ninja:ninja-build" "g++:g++" "$python:python3" "strace:strace"
  "/usr/bin/time:time" "gnuplot:gnuplot-nox" "valgrind:valgrind"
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
  echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$build" --target tovra

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$python" bench/bench.py --tovra "$build/tovra" --work "$work" --out bench "$@"
"$python" bench/report.py bench
