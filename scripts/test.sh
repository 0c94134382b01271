#!/usr/bin/env bash
# Builds TOVRA twice (a normal build, and one with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole test suite: the unit tests
# under both builds, the end-to-end tests on the normal one (side by side,
# a worker a core), the fuzzers' fixed runs and the Debian package.
# As root it first installs the Debian packages the tests need; otherwise it
# names the packages that are missing.
#
# On a machine of 8 cores or more the sanitizer build with its unit tests,
# the normal build's tests and the fuzzers run at the same time, once the
# normal build is made; on a smaller one, one after another. Each part's output goes to build/test-logs/PART.log
# and is shown whole when the part fails. A run leaves the working tree as
# it found it (build directories aside): anything it adds is an error.
set -euo pipefail
cd "$(dirname "$0")/.."

bash .ci/install-deps

jobs=$(nproc 2>/dev/null || echo 2)
python=/usr/bin/python3
begun=$SECONDS

tree_state() { git status --porcelain --untracked-files=all 2>/dev/null || true; }
tree_before=$(tree_state)

# A build directory keeps the generator it was made with.
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }
echo "== building build/ (build-asan/ is built with its tests)"
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_TESTS=ON \
  -DPython3_EXECUTABLE=$python >/dev/null
cmake -S . -B build-asan $(generator build-asan) -DCMAKE_BUILD_TYPE=Debug -DTOVRA_TESTS=ON \
  -DTOVRA_SANITIZE=ON >/dev/null
cmake --build build -j "$jobs"
echo "   built in $((SECONDS - begun)) s"

logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

# The sanitizer build is made in its part: on a large machine it is built
# while the normal build's tests run, which leave cores idle as they wait.
asan_unit() {
  cmake --build build-asan -j "$jobs" --target tovra_tests tovra
  ASAN_OPTIONS=exitcode=86:detect_leaks=1 \
    UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1 \
    ctest --test-dir build-asan -L unit --output-on-failure -j "$jobs"
}
unit_and_e2e() {
  PYTEST_XDIST_AUTO_NUM_WORKERS=$jobs ctest --test-dir build --output-on-failure -j "$jobs"
}
fuzzing() { bash scripts/fuzz.sh ci; }
package() { bash scripts/check-package.sh build; }

declare -A what=(
  [asan_unit]="unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  [unit_and_e2e]="unit and end-to-end tests"
  [fuzzing]="fuzzing: the corpora, the reproducers, and a fixed number of runs"
  [package]="the Debian package"
)
failed=()

# Runs part $1 with its output in its log; "PART STATUS SECONDS" on stdout.
run_part() {
  local part=$1 start=$SECONDS status=0
  "$part" >"$logs/$part.log" 2>&1 || status=$?
  echo "$part $status $((SECONDS - start))"
}

report() {
  local part=$1 status=$2 seconds=$3
  if [ "$status" -eq 0 ]; then
    echo "== ${what[$part]}: passed in $seconds s"
    grep -E '^(100% tests passed|[0-9]+ passed|Total Test time)' "$logs/$part.log" | sed 's/^/   /' ||
      true
  else
    echo "== ${what[$part]}: FAILED (exit $status) in $seconds s; its output:"
    cat "$logs/$part.log"
    failed+=("$part")
  fi
}

parts=(asan_unit unit_and_e2e fuzzing)
if [ "$jobs" -ge 8 ]; then
  results=$logs/results
  for part in "${parts[@]}"; do run_part "$part" >>"$results" & done
  wait
  while read -r part status seconds; do report "$part" "$status" "$seconds"; done <"$results"
else
  for part in "${parts[@]}"; do report $(run_part "$part"); done
fi
report $(run_part package)

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi

left=$(comm -13 <(sort <<<"$tree_before") <(tree_state | sort))
if [ -n "$left" ]; then
  echo "FAILED: the suite left files in the working tree:" >&2
  echo "$left" >&2
  exit 1
fi

total=0
for n in $(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$logs/asan_unit.log" \
  "$logs/unit_and_e2e.log"); do
  total=$((total + n))
done
echo "ctest: $total passed, 0 failed, in $((SECONDS - begun)) s on $jobs cores"
