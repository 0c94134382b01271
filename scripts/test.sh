#!/usr/bin/env bash
# Builds TOVRA twice (a normal build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite: the unit tests
# under both builds, the end-to-end tests on the normal one.
# As root it first installs the Debian packages the tests need; otherwise it
# names the packages that are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-deps

jobs=$(nproc 2>/dev/null || echo 2)
python=/usr/bin/python3

# A build directory keeps the generator it was made with.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_TESTS=ON \
  -DPython3_EXECUTABLE=$python
cmake --build build -j "$jobs"
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DTOVRA_TESTS=ON \
  -DTOVRA_SANITIZE=ON
cmake --build build-asan -j "$jobs" --target tovra_tests tovra

export ASAN_OPTIONS=exitcode=86:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1
summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs" | tee -a "$summary"
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== unit and end-to-end tests"
ctest --test-dir build --output-on-failure -j "$jobs" | tee -a "$summary"

echo "== fuzzing: the corpora, the reproducers, and a fixed number of runs"
bash scripts/fuzz.sh ci

echo "== the Debian package"
bash scripts/check-package.sh build

# Both CTest runs passed (set -o pipefail stops the script otherwise).
total=0
for n in $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$summary"); do total=$((total + n)); done
echo "ctest: $total passed, 0 failed"
