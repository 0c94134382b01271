#!/bin/sh
# ul-test.sh: an upload tester for TOVRA. In tovra.cfg:
#     UL_TEST = C:\BBS\UL-TEST.SH
#     UL_TEST_SECS = 60
# TOVRA runs it, never through a shell, on each received file before it
# puts the file in place, as
#     ul-test.sh FILE NAME UPLOADER
# FILE is the host path of the file, NAME its name on the BBS, UPLOADER the
# caller's name. Standard input is /dev/null; what it prints goes to the
# sysop's screen, never to the caller, and its last line to the sysop log
# when the file does not pass.
#
# Exit status 0 passes the file; 1 says the file is bad: it goes to
# BAD_UL_DIR when that is set, else it is erased when KILL_BAD_UL = Y, else
# left in HS_UL_DIR. Anything else (2 here when a scanner or archive test
# reports an error of its own, another status, a signal, UL_TEST_SECS used
# up, the file removed or no longer a regular file) means the file could
# not be tested: it is never erased nor put in place, and goes to
# BAD_UL_DIR when that is set, else stays in HS_UL_DIR. A tester may
# replace the file with another (a cleaned or repacked one): the file there
# when it exits 0 is the one put in place.
#
# Each check runs where its program is installed (Debian's clamav, 7zip).
# UL_TEST_CLAMAV_DB, in the environment TOVRA is started with, names the
# signature database for clamscan (a file or a directory, as its --database
# takes); unset, clamscan uses its own (freshclam's /var/lib/clamav).
file=$1
name=$2

# A virus scanner: clamscan exits 0 when the file is clean, 1 when it finds
# a virus, 2 on an error of its own (no signatures yet, say). It names the
# file by its host path: each of its lines is shown with the name on the
# BBS in its place (NAME: Win.Test.EICAR_HDB-1 FOUND), so that the sysop log
# line keeps what it found, not the path.
if command -v clamscan >/dev/null 2>&1; then
  set -- --no-summary --infected
  if [ -n "${UL_TEST_CLAMAV_DB-}" ]; then set -- "$@" --database="$UL_TEST_CLAMAV_DB"; fi
  said=$(clamscan "$@" -- "$file" 2>&1)
  status=$?
  said=$(printf '%s\n' "$said" | UL_TEST_FILE=$file UL_TEST_NAME=$name awk '
    NF == 0 { next }
    {
      f = ENVIRON["UL_TEST_FILE"]
      while ((at = index($0, f)) > 0)
        $0 = substr($0, 1, at - 1) ENVIRON["UL_TEST_NAME"] substr($0, at + length(f))
      print
    }')
  [ -z "$said" ] || printf '%s\n' "$said"
  case $status in
    0) ;;
    1) exit 1 ;;
    *)
      first=$(printf '%s\n' "$said" | head -n 1)
      echo "ul-test.sh: clamscan could not scan $name (exit code $status)${first:+: $first}"
      exit 2
      ;;
  esac
fi

# An archive test by the name's extension: every kind of archive that
# TOVRA's FILE_ID.DIZ import reads, with the name 7zz gives that format
# (ARC: Debian's arc).
case $(printf '%s' "$name" | tr '[:lower:]' '[:upper:]') in
  *.ZIP) format=zip ;;
  *.7Z) format=7z ;;
  *.RAR) format=Rar ;;
  *.ARJ) format=Arj ;;
  *.LZH | *.LHA) format=Lzh ;;
  *.CAB) format=Cab ;;
  *.TAR) format=tar ;;
  *.GZ | *.TGZ) format=gzip ;;
  *.BZ2 | *.TBZ | *.TBZ2) format=bzip2 ;;
  *.XZ | *.TXZ) format=xz ;;
  *.LZMA) format=lzma ;;
  *.Z | *.TAZ) format=Z ;;
  *.ZST | *.TZST) format=zstd ;;
  *.ARC) format=arc ;;
  *.LZ | *.TLZ | *.LZ4 | *.PAK | *.ZOO) format=none ;;  # none of these is tested here
  *) exit 0 ;;
esac

# ARC, with Debian's arc where it is installed: arc t exits 1 for a file
# that is no ARC archive or is cut short, 2 when an entry fails its CRC.
# It takes no long path: it is given the file's own name, in its directory.
if [ "$format" = arc ]; then
  if ! command -v arc >/dev/null 2>&1; then
    echo "ul-test.sh: no archive test for $name here"
    exit 0
  fi
  case $file in */*) dir=${file%/*} ;; *) dir=. ;; esac
  (cd -- "${dir:-/}" && arc t "./${file##*/}") >/dev/null 2>&1
  case $? in
    0) exit 0 ;;
    1 | 2) echo "ul-test.sh: $name is a damaged archive"; exit 1 ;;
    *) echo "ul-test.sh: arc could not test $name"; exit 2 ;;
  esac
fi

command -v 7zz >/dev/null 2>&1 || exit 0
# A kind that this 7zz cannot read (Debian's reads no RAR) is not tested:
# the file passes, as it would without 7zz.
if ! 7zz i 2>/dev/null |
  awk -v f="$format" '/^Formats:/ { on = 1; next } /^Codecs:/ { on = 0 }
    on && $2 == f { found = 1 } END { exit !found }'; then
  echo "ul-test.sh: no archive test for $name here"
  exit 0
fi
# 7zz exits 2 for a damaged or truncated archive, or a file that is no
# archive of its kind (1: a warning, such as data after its end); any other
# status is an error of 7zz's own.
7zz t -bd -- "$file" >/dev/null 2>&1
case $? in
  0) exit 0 ;;
  1 | 2) echo "ul-test.sh: $name is a damaged archive"; exit 1 ;;
  *) echo "ul-test.sh: 7zz could not test $name"; exit 2 ;;
esac
