#!/usr/bin/env bash
# Builds the Debian package of TOVRA in BUILD_DIR and checks what it holds,
# without installing it: the package is unpacked into a scratch root, and
# the machine is left as it was.
#
#   scripts/check-package.sh BUILD_DIR
#
# Checks: the control fields; the files; that the installed documents name
# only files the package holds (scripts/check-package-docs.py); the
# unpacked tovra, run once in an
# empty directory (it must say "HS.LOG or TOVRA.CFG does not exist." and end
# with exit code 0); the unpacked tovra-inspect, run on a small upload
# directory data file, and its sample laid out, with tovra --version run in
# it; both manual pages through `mandoc -T lint` (any
# message fails) and `man -l`. Exits non-zero at the first failure.
set -euo pipefail

fail() {
  echo "check-package: FAIL: $*" >&2
  exit 1
}
step() { echo "== check-package: $*"; }

[ $# -eq 1 ] || {
  echo "usage: $0 BUILD_DIR" >&2
  exit 64
}
[ -f "$1/CMakeCache.txt" ] || fail "$1 is no CMake build directory (cmake -S . -B $1 first)"
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

for tool in cmake cpack dpkg dpkg-deb mandoc man timeout python3; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (Debian packages: cmake dpkg-dev mandoc man-db coreutils python3)"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tovra-check-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

step "building $build"
cmake --build "$build" >"$scratch/build.log" 2>&1 || {
  cat "$scratch/build.log" >&2
  fail "the build failed"
}

step "making the package"
rm -f "$build"/tovra_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
}
debs=("$build"/tovra_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no tovra_*.deb in $build"
[ ${#debs[@]} -eq 1 ] || fail "cpack made more than one package: ${debs[*]}"
deb=${debs[0]}
echo "$deb"

step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tovra ] || fail "Package is '$(field Package)', not tovra"
[ "$(field Maintainer)" = "TOVRA developers <sysop@localhost>" ] ||
  fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = misc ] || fail "Section is '$(field Section)', not misc"
depends=$(field Depends)
for lib in libc6 libstdc++6; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends ('$depends') does not name $lib"
done
# Each library the programs link, such as libarchive13 (or a renamed build
# of it, such as libarchive13t64) for the DIZ reader.
if ldd "$build/tovra" "$build/tovra-diz" | grep -q 'libarchive\.so'; then
  [[ ", $depends," == *", libarchive13"* ]] || fail "Depends ('$depends') does not name libarchive13"
fi
# libcrypto (OpenSSL's libssl3) for the SHA-256 of the duplicate check by content.
if ldd "$build/tovra" | grep -q 'libcrypto\.so'; then
  [[ ", $depends," == *", libssl3"* ]] || fail "Depends ('$depends') does not name libssl3"
fi
[ -n "$(field Description)" ] || fail "no Description"

step "unpacking into a scratch root"
root="$scratch/root"
dpkg -x "$deb" "$root" || fail "dpkg -x $deb failed"
man1="$root/usr/share/man/man1"
pages=()
for name in tovra tovra-inspect; do
  if [ -f "$man1/$name.1.gz" ]; then
    pages+=("$man1/$name.1.gz")
  elif [ -f "$man1/$name.1" ]; then
    pages+=("$man1/$name.1")
  else
    fail "the package holds no manual page $name.1 in /usr/share/man/man1"
  fi
done
for f in usr/bin/tovra usr/bin/tovra-inspect usr/libexec/tovra/tovra-diz; do
  [ -x "$root/$f" ] || fail "the package holds no program /$f"
done
for f in tovra.cfg README.md formats.md copyright; do
  [ -f "$root/usr/share/doc/tovra/$f" ] || fail "the package holds no /usr/share/doc/tovra/$f"
done
[ -x "$root/usr/share/doc/tovra/examples/ul-test.sh" ] ||
  fail "the package holds no example upload tester /usr/share/doc/tovra/examples/ul-test.sh"
# The package's own README, not the source tree's.
grep -qF "What the package holds" "$root/usr/share/doc/tovra/README.md" ||
  fail "/usr/share/doc/tovra/README.md is not the package's guide (share/README.md)"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$" \
  "$root/usr/share/doc/tovra/copyright" ||
  fail "/usr/share/doc/tovra/copyright is not in the machine-readable copyright format"

step "the installed documents name only what the package holds"
python3 "$here/check-package-docs.py" "$root" || fail "a document names a file the package does not hold"

step "tovra in an empty directory"
mkdir "$scratch/run"
set +e
(cd "$scratch/run" && env -i PATH=/usr/bin:/bin TOVRA_LINE=/dev/tovra-check-no-such-line \
  timeout 60 "$root/usr/bin/tovra" </dev/null >"$scratch/tovra.out" 2>"$scratch/tovra.err")
code=$?
set -e
[ $code -eq 0 ] || {
  cat "$scratch/tovra.out" "$scratch/tovra.err" >&2
  fail "tovra ended with exit code $code, not 0"
}
grep -qF "HS.LOG or TOVRA.CFG does not exist." "$scratch/tovra.out" || {
  cat "$scratch/tovra.out" "$scratch/tovra.err" >&2
  fail "tovra did not say \"HS.LOG or TOVRA.CFG does not exist.\""
}
[ -z "$(ls -A "$scratch/run")" ] || fail "tovra left files in the empty directory: $(ls -A "$scratch/run")"

step "tovra-inspect on a small upload directory data file"
# One 147-byte record: FOO.ZIP, waiting for its description ("?"), 100
# blocks, uploaded by John Doe on 03/05/95 (day 3715), flags 01.
{
  printf '\007FOO.ZIP'; head -c 5 /dev/zero
  printf '\001?'; head -c 77 /dev/zero
  head -c 3 /dev/zero
  printf '\144\000'
  printf '\010John Doe'; head -c 28 /dev/zero
  printf '\01003/05/95'
  printf '\203\016\001\000'
} >"$scratch/run/ULDIR.DAT"
size=$(stat -c %s "$scratch/run/ULDIR.DAT")
[ "$size" -eq 147 ] || fail "the test record has $size bytes, not 147"
before=$(sha256sum <"$scratch/run/ULDIR.DAT")
set +e
(cd "$scratch/run" && env -i PATH=/usr/bin:/bin \
  timeout 60 "$root/usr/bin/tovra-inspect" --json --waiting uploads ULDIR.DAT \
  </dev/null >"$scratch/inspect.out" 2>"$scratch/inspect.err")
code=$?
set -e
[ $code -eq 0 ] || {
  cat "$scratch/inspect.out" "$scratch/inspect.err" >&2
  fail "tovra-inspect ended with exit code $code, not 0"
}
for want in '"record_count": 1,' '"partial_bytes": 0,' '"FileName": "FOO.ZIP"' \
  '"Uploader": "John Doe"' '"DayNumber": 3715' '"SizeBlocks": 100'; do
  grep -qF "$want" "$scratch/inspect.out" || {
    cat "$scratch/inspect.out" >&2
    fail "tovra-inspect's JSON lacks $want"
  }
done
[ "$(sha256sum <"$scratch/run/ULDIR.DAT")" = "$before" ] || fail "tovra-inspect changed the file"
set +e
(cd "$scratch/run" && env -i PATH=/usr/bin:/bin timeout 60 "$root/usr/bin/tovra-inspect" \
  uploads NONE.DAT </dev/null >/dev/null 2>"$scratch/inspect.err")
code=$?
set -e
[ $code -eq 2 ] && grep -qE '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.' "$scratch/inspect.err" ||
  fail "tovra-inspect on a missing file: exit code $code, '$(cat "$scratch/inspect.err")'"

step "tovra-inspect sample, tovra --version"
(cd "$scratch" && env -i PATH=/usr/bin:/bin timeout 60 "$root/usr/bin/tovra-inspect" sample sample \
  </dev/null >"$scratch/sample.out" 2>&1) || {
  cat "$scratch/sample.out" >&2
  fail "tovra-inspect sample failed"
}
grep -qF "TOVRA_LINE=stdio $root/usr/bin/tovra " "$scratch/sample.out" || {
  cat "$scratch/sample.out" >&2
  fail "tovra-inspect sample did not print the command that runs the packaged tovra"
}
for f in DOOR/tovra.cfg DOOR/HS.LOG BBS/USERS.LST BBS/CALLER.LOG BBS/SYSOP.LOG UL/ULDIR.DAT; do
  [ -f "$scratch/sample/$f" ] || fail "tovra-inspect sample made no $f"
done
version=$(cd "$scratch/sample/DOOR" && env -i PATH=/usr/bin:/bin "$root/usr/bin/tovra" --version) ||
  fail "tovra --version failed"
[[ "$version" =~ ^tovra\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "tovra --version said '$version'"

step "manual pages"
for page in "${pages[@]}"; do
  name=${page#"$root"}
  if ! mandoc -T lint "$page" >"$scratch/lint.out" 2>&1; then
    cat "$scratch/lint.out" >&2
    fail "mandoc -T lint finds fault with $name"
  fi
  [ ! -s "$scratch/lint.out" ] || {
    cat "$scratch/lint.out" >&2
    fail "mandoc -T lint has messages about $name"
  }
  if ! MANPAGER=cat MANWIDTH=80 man -l "$page" >/dev/null 2>"$scratch/man.err"; then
    cat "$scratch/man.err" >&2
    fail "man -l $name failed"
  fi
  echo "$name"
done

echo "check-package: OK: $deb"
