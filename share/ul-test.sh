#!/bin/sh
# ul-test.sh: an upload tester for TOVRA. In tovra.cfg:
#     UL_TEST = C:\BBS\UL-TEST.SH
#     UL_TEST_SECS = 60
# TOVRA runs it, never through a shell, on each received file before it
# puts the file in place, as
#     ul-test.sh FILE NAME UPLOADER
# FILE is the host path of the file, NAME its name on the BBS, UPLOADER the
# caller's name. Standard input is /dev/null; what it prints goes to the
# sysop's screen, never to the caller.
#
# Exit status 0 passes the file. Anything else fails it (another exit
# status, a signal, UL_TEST_SECS used up, the file removed or no longer a
# regular file): it goes to BAD_UL_DIR when that is set, else it is erased
# when KILL_BAD_UL = Y, else left in HS_UL_DIR. A tester may replace the
# file with another (a cleaned or repacked one): the file there when it
# exits 0 is the one put in place.
file=$1
name=$2

# A virus scanner, where ClamAV is installed (Debian's clamav): clamscan
# exits 1 when it finds a virus, 2 on an error.
if command -v clamscan >/dev/null 2>&1; then
  clamscan --no-summary -- "$file" || exit 1
fi

# An archive test by the name's extension, with Debian's 7zip (7zz), where
# it is installed: 7zz exits 2 for a damaged or truncated archive, or a
# file that is no archive of its kind.
if command -v 7zz >/dev/null 2>&1; then
  case $(printf '%s' "$name" | tr '[:lower:]' '[:upper:]') in
    *.ZIP | *.7Z | *.ARJ | *.RAR | *.CAB | *.LZH | *.LHA | *.GZ | *.TGZ | *.TAR)
      7zz t -bd -- "$file" >/dev/null || exit 1
      ;;
  esac
fi
exit 0
