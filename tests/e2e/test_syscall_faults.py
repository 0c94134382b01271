"""Every system call that the real program makes on the BBS files, failed
one at a time with strace: the N-th such call for N = 1, 2, ... until a run
makes no N-th call. Each stop must carry the DOS number of the error as its
exit code and its report on the local screen, and leave every step whole or
not there (invariants.py).

One error per system call; the wider matrix of errors is in-process, in
the unit tests.
"""
import re

import pytest

import invariants
from bbs import UPLOAD_SIZE, Bbs, StraceLog, describe, fault_tree, strace_wrapper

REPORT = rb"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$"
MAX_N = 160  # far more calls of one kind than a run of the small tree makes

# System call, the error injected, the DOS number the run must stop with
# (0: the program retries and completes the run).
FAULTS = [
    ("openat", "EACCES", 5),
    ("read", "EIO", 162),
    ("write", "ENOSPC", 101),
    ("lseek", "EIO", 162),
    ("newfstatat", "EIO", 162),
    ("fcntl", "EIO", 162),
    ("ftruncate", "EROFS", 150),
    ("close", "EIO", 162),
    ("renameat2", "EXDEV", 17),
    ("unlinkat", "EACCES", 5),
    ("unlink", "EACCES", 5),       # the crash journal's erasure
    ("getdents64", "EIO", 162),
    ("fsync", "EIO", 162),
    ("mkdirat", "EACCES", 5),     # the node's state directory, made at the first run
    # A symbolic link that cannot be read on the way to the node directory
    # is taken as no link: the path is used as written.
    ("readlink", "EIO", 0),
    # Without a directory's change time, or the kind of its file system,
    # the folded look-ups list it afresh.
    ("statfs", "EIO", 0),
    ("statx", "EIO", 0),
    # A file system not told apart after a lock is had is taken for one
    # whose caches the lock does not refresh: they are refreshed.
    ("fstatfs", "EIO", 0),
    # Setting a file's writing going early is a hint: its failure changes
    # nothing, the sync after it makes the file durable.
    ("sync_file_range", "EIO", 0),
    # The node directory's lock: a file system that keeps no such locks
    # goes on unlocked, as with no lock at all.
    ("flock", "ENOLCK", 0),
    # An interrupted call is made again.
    ("flock", "EINTR", 0),
    ("openat", "EINTR", 0),
    ("read", "EINTR", 0),
    ("write", "EINTR", 0),
    ("ftruncate", "EINTR", 0),
    ("close", "EINTR", 0),
]

# The move without renameat2's no-replace flag (a file system that does not
# know it): link the new name, then unlink the old one.
FALLBACK = "renameat2:error=EINVAL"
FALLBACK_FAULTS = [
    ("linkat", "EEXIST", 5),
    ("unlinkat", "EPERM", 5),
]


def faulted_run(tmp_path, n, syscall, errno, extra=()):
    case = tmp_path / f"{syscall}-{n}"
    bbs = Bbs(case / "c")
    paths = fault_tree(bbs)
    beside = invariants.plant_outside(bbs.root)
    log = case / "strace.log"
    inject = list(extra) + [f"{syscall}:error={errno}:when={n}"]
    r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths, inject))
    invariants.check_outside(bbs.root, beside, own=["strace.log"])
    return bbs, r, StraceLog(log)


def expected_stop(log, syscall, code):
    """The exit code a run with this injected call must end with: the
    error's number, except for the closes whose failure the program rightly
    takes as harmless."""
    name, args, _ = log.injected_error(syscall)
    calls = list(log.calls())
    at = next(i for i, c in enumerate(calls) if c[0] == syscall and c[2].endswith("(INJECTED)"))
    if name != "close":
        return code
    opened = log.opened_as(at, args)
    first_hs_log = next((i for i, c in enumerate(calls)
                         if c[0] == "openat" and '/DOOR/HS.LOG"' in c[1]), None)
    if opened is not None and (
            "O_DIRECTORY" in calls[opened][1] or opened == first_hs_log):
        # A directory is only searched; HS.LOG as the transfer log pass
        # reads it is released when the program ends, its work done.
        return "released"
    return code


def finish(bbs, before, after, complete, trace):
    """The next run, with nothing failing and the same HS.LOG, finishes the
    stopped run's work exactly once; unless the stop came at the
    description prompts, when nothing is left to finish."""
    records = len(after["UL/ULDIR.DAT"]) // UPLOAD_SIZE
    if invariants.JOURNAL not in after and records == len(complete["UL/ULDIR.DAT"]) // UPLOAD_SIZE:
        return
    again = bbs.run_answering(describe)
    assert again.code == 0, (trace, again.screen)
    invariants.check_finished(before, bbs.snapshot(), complete, trace + ", the next run")


def loop(tmp_path, reference, syscall, errno, code, extra=()):
    """Fails the N-th call for N = 1, 2, ... and judges each run. Returns
    the injected calls, one per N."""
    before, complete = reference
    hits = []
    for n in range(1, MAX_N + 1):
        bbs, r, log = faulted_run(tmp_path, n, syscall, errno, extra)
        after = bbs.snapshot()
        trace = f"{syscall}:{errno} when={n}"
        hit = log.injected_error(syscall)
        if hit is None:
            assert r.code == 0, (trace, r.screen)
            assert invariants.comparable(after) == invariants.comparable(complete), trace
            return hits
        hits.append(hit)
        expect = expected_stop(log, syscall, code)
        if expect == "released" or code == 0:
            assert r.code == 0, (trace, hit, r.screen)
            assert invariants.comparable(after) == invariants.comparable(complete), (trace, hit)
            continue
        assert r.code == expect, (trace, hit, r.screen)
        assert re.search(REPORT % expect, r.screen), (trace, hit, r.screen)
        try:
            invariants.check(before, after, complete, caller=1)
        except invariants.Broken as e:
            pytest.fail(f"{trace} at {hit}: {e}")
        finish(bbs, before, after, complete, f"{trace} at {hit}")
    pytest.fail(f"{syscall}: still injecting at when={MAX_N}")


def touched(hits):
    """The BBS files (base names) of the injected calls that name a path."""
    return {m.group(1) for _, args, _ in hits for m in [re.search(r'"(?:[^"]*/)?([^/"]+)"', args)]
            if m}


def test_every_call_the_run_makes_on_the_bbs_files_is_failed_here(tmp_path):
    bbs = Bbs(tmp_path / "c")
    paths = fault_tree(bbs)
    log = tmp_path / "strace.log"
    r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths, []))
    assert r.code == 0, r.screen
    made = {name for name, _, _ in StraceLog(log).calls()}
    assert made <= {s for s, _, _ in FAULTS}, "calls not failed in turn: " + str(
        made - {s for s, _, _ in FAULTS})


@pytest.mark.parametrize("syscall,errno,code", FAULTS, ids=[f"{s}-{e}" for s, e, _ in FAULTS])
def test_each_call_failed_in_turn(tmp_path, reference, syscall, errno, code):
    hits = loop(tmp_path, reference, syscall, errno, code)
    print(f"{syscall}:{errno}: {len(hits)} calls failed in turn")
    assert hits, "the run makes no such call on the BBS files"
    if syscall == "openat":
        # Every file the run opens was failed once.
        assert touched(hits) == {"tovra.cfg", "CALLER.LOG", "USERS.LST", "ULDIR.DAT",
                                 "SYSOP.LOG", "HS.LOG", "A.ZIP", "BAD.ZIP", "B.ZIP", "HSUP",
                                 "UL", "DOOR", ".tovra", "TOVRA.JNL", "TOVRA.DON"}
    if syscall == "renameat2":
        assert touched(hits) == {"B.ZIP", "A.ZIP"}


@pytest.mark.parametrize("syscall,errno,code", FALLBACK_FAULTS,
                         ids=[f"{s}-{e}" for s, e, _ in FALLBACK_FAULTS])
def test_each_call_of_the_move_by_link_failed_in_turn(tmp_path, reference, syscall, errno, code):
    hits = loop(tmp_path, reference, syscall, errno, code, extra=[FALLBACK])
    print(f"{syscall}:{errno} (move by link): {len(hits)} calls failed in turn")
    assert hits
