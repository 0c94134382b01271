#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) into build-fuzz/ with clang++-14 and
# runs them.
#
#   scripts/fuzz.sh [ci]          replays every seed corpus (fuzz/corpus/<target>)
#                                 and every reproducer (fuzz/reproducers/<target>),
#                                 then fuzzes each target with a fixed seed and a
#                                 fixed number of runs: the same work on every
#                                 machine, about 3 minutes on 2 cores
#   scripts/fuzz.sh long SECONDS  fuzzes each target for SECONDS (a new seed each
#                                 time, which libFuzzer prints in its log) and
#                                 prints the executions of each
#
# Fuzzing works on a scratch copy of each corpus: the committed corpus never
# changes. An input that fails is left in build-fuzz/artifacts/; keep it in
# fuzz/reproducers/<target>/ and in tests/unit/fuzz_reproducers_test.cc.
# Exits non-zero when any target fails.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-ci}
case "$mode" in
  ci) ;;
  long)
    seconds=${2:?usage: scripts/fuzz.sh long SECONDS}
    ;;
  *)
    echo "usage: scripts/fuzz.sh [ci | long SECONDS]" >&2
    exit 2
    ;;
esac

cxx=${TOVRA_FUZZ_CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz.sh: $cxx is missing (Debian packages clang-14 and libclang-rt-14-dev)" >&2
  exit 2
fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build build-fuzz -j "$jobs"

# The target, the longest input it is given, and its runs in ci mode.
targets=(
  "caller_log      300  150000"
  "config          600   80000"
  "diz_scan       4096   20000"
  "diz_text        600  200000"
  "door_read_line  512  100000"
  "real6           16   800000"
  "record_file    800  100000"
  "records         800  300000"
  "telnet_line    1024  100000"
  "text_reader     512   20000"
  "transfer_log   1024   30000"
  "words           320  200000"
)

export ASAN_OPTIONS=exitcode=86:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:exitcode=87:print_stacktrace=1

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts=build-fuzz/artifacts
mkdir -p "$artifacts"

# Runs the fuzzer of target $1 over a scratch copy of its corpus, with the
# libFuzzer options that follow; its output goes to $work/$1.log.
fuzz_target() {
  local target=$1
  shift
  rm -rf "${work:?}/$target"
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  (cd "$work" && "$OLDPWD/build-fuzz/${target}_fuzzer" -timeout=20 \
      -artifact_prefix="$OLDPWD/$artifacts/$target-" "$@" "$work/$target") \
    >"$work/$target.log" 2>&1
}

failed=0
report_failure() {
  echo "FAILED: $1" >&2
  grep -E "CHECK FAILED|UNEXPECTED|ERROR|SUMMARY|Test unit written" "$work/$1.log" >&2 || true
  failed=1
}

# Runs fuzz_target for every target, $jobs at a time, and waits for them.
fuzz_all() {
  local pids=() names=() line target max_len runs
  for line in "${targets[@]}"; do
    read -r target max_len runs <<<"$line"
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    fuzz_target "$target" -max_len="$max_len" "$@" "$(runs_option "$runs")" &
    pids+=($!)
    names+=("$target")
  done
  local i
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then report_failure "${names[$i]}"; fi
  done
}

if [ "$mode" = ci ]; then
  start=$(date +%s)
  echo "== replaying the seed corpora and the reproducers"
  for line in "${targets[@]}"; do
    read -r target _ <<<"$line"
    dirs=(fuzz/corpus/"$target")
    if compgen -G "fuzz/reproducers/$target/*" >/dev/null; then dirs+=(fuzz/reproducers/"$target"); fi
    if ! build-fuzz/"${target}"_fuzzer -runs=0 "${dirs[@]}" >"$work/$target.log" 2>&1; then
      report_failure "$target"
    else
      echo "$target: $(ls "${dirs[@]}" | grep -vc ':$\|^$') inputs"
    fi
  done
  echo "== fuzzing each target with -seed=1 and a fixed number of runs"
  runs_option() { echo "-runs=$1"; }
  fuzz_all -seed=1
  for line in "${targets[@]}"; do
    read -r target _ runs <<<"$line"
    echo "$target: $(grep -h '^Done' "$work/$target.log" || echo "no result")"
  done
  echo "== $(($(date +%s) - start)) s"
else
  runs_option() { echo "-max_total_time=$seconds"; }
  fuzz_all
  printf '%-16s %14s %8s %10s\n' target executions seconds "exec/s"
  for line in "${targets[@]}"; do
    read -r target _ <<<"$line"
    if done_line=$(grep -h '^Done' "$work/$target.log"); then
      read -r _ runs _ _ secs _ <<<"$done_line"
      printf '%-16s %14s %8s %10s\n' "$target" "$runs" "$secs" "$((runs / (secs > 0 ? secs : 1)))"
    else
      printf '%-16s %14s\n' "$target" "no result"
    fi
  done
fi

exit "$failed"
