#!/usr/bin/env bash
# A whole upload run on a ready sample: builds TOVRA if needed, lays out a
# scratch BBS tree with `tovra-inspect sample`, runs the door with you as the caller (when this is a
# terminal; otherwise the answers are typed in for you), and shows what the
# run changed. The local screen's copy goes to demo-bbs/screen.log.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [ ! -x build/tovra ] || [ ! -x build/tovra-inspect ]; then
  bash .ci/install-deps build
  echo "Building TOVRA in build/ ..."
  if [ ! -f build/CMakeCache.txt ]; then
    gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
    cmake -S . -B build "${gen[@]}" >/dev/null
  fi
  cmake --build build --target tovra tovra-inspect -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
inspect() { TOVRA_DRIVE_C=$tree "$top/build/tovra-inspect" "$@"; }

tree=$top/demo-bbs
rm -rf "$tree"
"$top/build/tovra-inspect" sample "$tree" >/dev/null
echo "A scratch BBS tree is laid out in $tree (drive C:) by tovra-inspect sample."
echo "Ada Lovelace has just uploaded two files with HS/Link; a third transfer failed."
echo "Her files still waiting for a description in C:\\UL\\ULDIR.DAT:"
inspect --waiting --uploader "Ada Lovelace" uploads 'C:\UL\ULDIR.DAT'
echo

cd "$tree/DOOR"
export TOVRA_DRIVE_C=$tree TOVRA_LINE=stdio
status=0
if [ -t 0 ] && [ -t 1 ]; then
  echo "You are the caller now: type a description for each file, then Enter."
  echo "-----------------------------------------------------------------------"
  "$top/build/tovra" 2>"$tree/screen.log" || status=$?
else
  printf 'The difference engine, notes\rNotes on the engine\rBernoulli numbers\r' |
    "$top/build/tovra" 2>"$tree/screen.log" || status=$?
  echo
fi
echo "-----------------------------------------------------------------------"
echo "TOVRA ended with exit code $status."
echo
names() { (cd "$1" && ls | paste -sd ' ' -); }
echo "Files in the BBS upload directory C:\\UL\\: $(names "$tree/UL")"
left=$(names "$tree/HSLINK/UP")
echo "Left in the HS/Link directory: ${left:-nothing}"
echo
echo "SYSOP.LOG:"
tr -d '\r' <"$tree/BBS/SYSOP.LOG"
echo
echo "C:\\UL\\ULDIR.DAT as tovra-inspect shows it:"
inspect uploads 'C:\UL\ULDIR.DAT'
echo
echo "Her user record (number 1 of C:\\BBS\\USERS.LST), credited:"
inspect --record 1 users 'C:\BBS\USERS.LST'
