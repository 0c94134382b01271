"""Kills during a run with every upload check on, and the run that the BBS
starts next for the same HS.LOG.

The tree takes each kind of step the checks add: A.ZIP brings its
description in a FILE_ID.DIZ; DUP.ZIP is on the BBS already (erased);
BAD.ZIP fails the tester (moved to BAD_UL_DIR); RACE.ZIP gets its name
taken in the BBS upload directory after its check (the tester of B.ZIP
plays another node), so its move finds the name taken (erased); B.ZIP
passes. strace kills the program at the N-th call of a kind that changes a
file (N = 1, 2, ... until a run makes no N-th call); the next run must
leave the tree as one complete run does, each file placed, refused and
counted once, each sysop log line once.
"""
import os
import signal

import pytest

import invariants
from archives import zip_bytes
from bbs import (UPLOAD_SIZE, Bbs, StraceLog, crlf, describe, hs_line, run_collecting,
                 split_records, strace_wrapper, upload_record, user_record)

MAX_N = 40
JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
OLD = upload_record("DUP.ZIP", "Already here", 10, "Arnold Anders", "01/02/95", 3654, 1)
FILES = {
    "A.ZIP": zip_bytes([("FILE_ID.DIZ", b"A described archive")]),
    "DUP.ZIP": b"the same file again" * 10,
    "BAD.ZIP": b"a file the tester fails" * 10,
    "RACE.ZIP": b"a file whose name another node takes" * 10,
    "B.ZIP": b"a plain file" * 100,
}
TESTER = """#!/bin/sh
case "$2" in
BAD.ZIP) exit 1 ;;
B.ZIP) printf 'put there by another node' > "$TOVRA_DRIVE_C/UL/RACE.ZIP" ;;
esac
exit 0
"""
PER_FILE_LINES = [
    ' - TOVRA uploaded "A.ZIP" = 0K',
    ' - TOVRA described "A.ZIP" from its FILE_ID.DIZ',
    ' - TOVRA refused "DUP.ZIP": already on the BBS; erased',
    ' - TOVRA refused "BAD.ZIP": upload test, exit code 1; moved to BAD_UL_DIR',
    ' - TOVRA refused "RACE.ZIP": already on the BBS; erased',
    ' - TOVRA uploaded "B.ZIP" = 1K',
]
COMPLETED = "-- TOVRA: Completed the interrupted run of John Smith"
CREDITED = "-- TOVRA: File credited upon upload"


def checks_tree(bbs):
    """Writes the tree; returns the host paths for strace's -P: the BBS
    files, the directories the files move through, the node directory and
    its journal."""
    bbs.config.update({"DUPE_CHECK": "Y", "DIZ_IMPORT": "Y", "UL_TEST": "C:\\BIN\\TEST.SH",
                       "BAD_UL_DIR": "C:\\BAD\\"})
    bbs.write("BIN/TEST.SH", TESTER)
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    os.makedirs(bbs.path("BAD"))
    for name, data in FILES.items():
        bbs.write("HSUP/" + name, data)
    bbs.standard([JOHN], 0, [hs_line("H", len(d), "C:\\HSUP\\" + n) for n, d in FILES.items()],
                 uploads=OLD)
    return [bbs.path(*p.split("/")) for p in (
        "BBS/USERS.LST", "BBS/SYSOP.LOG", "UL/ULDIR.DAT", "DOOR/.tovra/TOVRA.JNL", "HSUP", "UL", "BAD",
        "DOOR")]


@pytest.fixture(scope="module")
def complete(tmp_path_factory):
    """The tree after one complete run."""
    bbs = Bbs(tmp_path_factory.mktemp("complete") / "c")
    checks_tree(bbs)
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == ["B.ZIP"]
    tree = bbs.snapshot()
    assert tree["BBS/SYSOP.LOG"] == crlf(
        "Earlier line", *PER_FILE_LINES, " - Totaling 2 files in 1 Kbytes - finished 2:05 pm",
        CREDITED)
    assert tree["UL/RACE.ZIP"] == b"put there by another node"
    assert "BAD/BAD.ZIP" in tree and "UL/A.ZIP" in tree and "UL/B.ZIP" in tree
    return tree


def check_log(log):
    """The sysop log of a stopped run and the next one together: each
    per-file line once and in order; the summaries of the two runs add up
    to the two files, each with its credit line; at most one line saying
    that the interrupted run was completed."""
    lines = log.decode("latin-1").split("\r\n")
    assert lines[0] == "Earlier line" and lines[-1] == "", lines
    # A run killed after its work was done leaves the same HS.LOG to the
    # next, which skips it in one line.
    lines = [l for l in lines[1:-1] if not invariants.SKIPPED.fullmatch(l.encode())]
    assert [l for l in lines if l.startswith(" - TOVRA ")] == PER_FILE_LINES, lines
    summaries = [i for i, l in enumerate(lines) if l.startswith(" - Totaling ")]
    assert sum(int(lines[i].split()[2]) for i in summaries) == 2, lines
    assert sum(int(lines[i].split()[5]) for i in summaries) == 1, lines
    assert all(lines[i + 1] == CREDITED for i in summaries), lines
    assert lines.count(CREDITED) == len(summaries), lines
    assert lines.count(COMPLETED) <= 1, lines
    assert len(lines) == len(PER_FILE_LINES) + 2 * len(summaries) + lines.count(COMPLETED), lines


@pytest.mark.parametrize("syscall", ["renameat2", "unlinkat", "unlink", "fsync", "write"])
def test_kill_at_each_change_then_run_again(tmp_path, complete, syscall):
    for n in range(1, MAX_N + 1):
        trace = f"SIGKILL at {syscall} when={n}"
        bbs = Bbs(tmp_path / f"{syscall}-{n}" / "c")
        paths = checks_tree(bbs)
        log = tmp_path / f"{syscall}-{n}" / "strace.log"
        first = run_collecting(bbs, describe, wrapper=strace_wrapper(
            log, paths, [f"{syscall}:signal=SIGKILL:when={n}"]))
        if not StraceLog(log).injected_signal():
            assert first.code == 0, (trace, first.screen)
            assert n > 1, "the run makes no such call on the BBS files"
            print(f"{syscall}: killed at {n - 1} points")
            return
        assert first.code == -signal.SIGKILL, (trace, first.code, first.screen)
        journal_left = os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))

        again = run_collecting(bbs, describe)
        trace += f", run again: exit {again.code}"
        after = bbs.snapshot()
        check_log(after.pop("BBS/SYSOP.LOG"))
        want = dict(complete)
        want.pop("BBS/SYSOP.LOG")
        # The note of what was done of HS.LOG: there after both, each
        # counting what its run did.
        assert "DOOR/.tovra/TOVRA.DON" in after, trace
        after.pop("DOOR/.tovra/TOVRA.DON")
        want.pop("DOOR/.tovra/TOVRA.DON")
        if again.code == 2:
            # Killed after its journal was gone, in the last sync: all was
            # done but the descriptions, and the next run finds the first
            # file moved.
            assert not journal_left, trace
            records = split_records(want["UL/ULDIR.DAT"], UPLOAD_SIZE)
            records[-1] = invariants.as_appended(records[-1])
            want["UL/ULDIR.DAT"] = b"".join(records)
        else:
            assert again.code == 0, (trace, again.screen)
        # Asked only when the run again put files of its own in place.
        assert invariants.answered_or_waiting(after.pop("UL/ULDIR.DAT"),
                                              want.pop("UL/ULDIR.DAT")), trace
        after, want = invariants.comparable(after), invariants.comparable(want)
        assert after == want, (trace, sorted(k for k in set(after) | set(want)
                                             if after.get(k) != want.get(k)))
