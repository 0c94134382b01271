#!/usr/bin/env bash
# Runs the end-to-end suite RUNS times in a row (10 unless given) on the
# normal build, side by side as scripts/test.sh runs it, and prints which
# tests failed in which runs. Exits 1 when any test failed in any run.
#
#   scripts/flake-hunt.sh [RUNS] [PYTEST ARGS...]
#
# PYTEST ARGS, when given, name what to run in place of the whole suite:
#   scripts/flake-hunt.sh 50 tests/e2e/test_callers_clients.py -k burst
# Each run's output and JUnit report are kept in build/flake-hunt/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/flake-hunt.sh [RUNS] [PYTEST ARGS...]" >&2
  exit 2
fi
shift || true
[ $# -gt 0 ] || set -- tests/e2e

bash .ci/install-deps
jobs=$(nproc 2>/dev/null || echo 2)
python=/usr/bin/python3
generator() { [ -f "$1/CMakeCache.txt" ] || echo "-GNinja"; }
cmake -S . -B build $(generator build) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRA_TESTS=ON \
  -DPython3_EXECUTABLE=$python >/dev/null
cmake --build build -j "$jobs" --target tovra tovra-inspect tovra-diz

out=build/flake-hunt
rm -rf "$out"
mkdir -p "$out"
export TOVRA_BIN=$PWD/build/tovra TOVRA_INSPECT_BIN=$PWD/build/tovra-inspect
for i in $(seq 1 "$runs"); do
  start=$SECONDS
  status=0
  $python -m pytest -q -p no:cacheprovider -n "$jobs" --junitxml="$out/run-$i.xml" "$@" \
    >"$out/run-$i.log" 2>&1 || status=$?
  echo "run $i: $(tail -n 1 "$out/run-$i.log" | sed 's/^=* *//; s/ *=*$//') (exit $status," \
    "$((SECONDS - start)) s)"
done

$python - "$out" "$runs" <<'EOF'
import sys
import xml.etree.ElementTree as ET

out, runs = sys.argv[1], int(sys.argv[2])
failed = {}  # test -> the runs it failed in
for i in range(1, runs + 1):
    try:
        tree = ET.parse(f"{out}/run-{i}.xml")
    except (OSError, ET.ParseError):
        failed.setdefault("(the whole run: no report, see run-%d.log)" % i, []).append(i)
        continue
    for case in tree.iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            name = f"{case.get('classname')}::{case.get('name')}"
            failed.setdefault(name, []).append(i)
if not failed:
    print(f"no test failed in {runs} runs")
    sys.exit(0)
print(f"tests that failed, and in which of the {runs} runs (logs in {out}/run-N.log):")
for name, where in sorted(failed.items()):
    print(f"  {name}: runs {', '.join(map(str, where))} ({len(where)} of {runs})")
sys.exit(1)
EOF
