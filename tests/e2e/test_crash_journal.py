"""The crash journal: a run stopped anywhere is finished by the next run on
its node, exactly once.

A run of the fault tree (two received files and a failed one) is killed at
every system call it makes on the BBS files, its directories and its
journal (strace --inject=SYSCALL:signal=KILL:when=N, for every call of a
clean run's trace). From each killed tree, three runs follow, each on a
tree of its own: another caller's run with an upload of his own on the
same node, a run with the first caller's HS.LOG again, and the same once
the BBS has packed its data file (one old record taken out, or every one,
in turn). Whatever the kill point, every
received file ends in the upload directory with exactly one record, every
caller is credited exactly once, and the sysop log holds every line of the
completed run and, when a journal was finished, the line that says so.
The same with HS_UL_DIR equal to TAG_UL_DIR; and with a full disk at each
write in place of the kill. The order of writes and syncs that keeps this
true after a power cut is checked on the trace of a clean run.
"""
import concurrent.futures
import os
import re
import shutil
import struct
import zlib

import pytest

import invariants
from bbs import (FAULT_USERS, UPLOAD_SIZE, USER_SIZE, Bbs, StraceLog, crlf, describe,
                 fault_tree, hs_line, real6, split_records, strace_wrapper)
from invariants import JOURNAL

ARNOLD = 0  # the other caller: record 0 of the fault tree's user list
C_ZIP = bytes(range(200, 256)) * 40  # 2240 bytes: 18 blocks, 2K
WORKERS = max(2, os.cpu_count() or 2)


def journal_whole(data):
    """Whether the journal's bytes hold a whole plan: its magic and the
    CRC-32 of the plan its header gives (decoded here on our own)."""
    if data is None or len(data) < 18 or data[:8] != b"TOVRAJNL":
        return False
    _version, length, crc = struct.unpack_from("<HII", data, 8)
    return len(data) >= 18 + length and zlib.crc32(data[18:18 + length]) == crc


def another_callers_upload(bbs, same):
    """The next call on the node: Arnold, with C.ZIP of his own."""
    hs = "UL" if same else "HSUP"
    bbs.write(f"{hs}/C.ZIP", C_ZIP)
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", len(C_ZIP), f"C:\\{hs}\\C.ZIP")))
    bbs.write("BBS/CALLER.LOG", crlf(f"03/05/95 14:30 1 Arnold Anders #{ARNOLD} Bonn"))


def records_by_name(data):
    out = {}
    for r in split_records(data[:len(data) // UPLOAD_SIZE * UPLOAD_SIZE], UPLOAD_SIZE):
        out.setdefault(r[1:1 + r[0]].decode("latin-1"), []).append(r)
    return out


def description(record):
    return record[14:14 + record[13]]


def check_other_caller(before, killed, after, complete, same, trace):
    """After Arnold's run on the node: his C.ZIP in place with one record
    and one credit; the first caller's upload either finished exactly once
    (from the journal, or done before the kill) or untouched (the kill came
    before his journal was on the disk, which had changed nothing)."""
    hs = "UL" if same else "HSUP"
    assert JOURNAL not in after, f"{trace}: the journal is still there"
    john_done = (journal_whole(killed.get(JOURNAL)) or
                 "A.ZIP" in records_by_name(killed["UL/ULDIR.DAT"]))
    recs = records_by_name(after["UL/ULDIR.DAT"])
    assert sorted(recs) == sorted(["OLD.ZIP", "OTHER.ZIP", "C.ZIP"] +
                                  (["A.ZIP", "B.ZIP"] if john_done else [])), f"{trace}: {recs}"
    assert all(len(v) == 1 for v in recs.values()), f"{trace}: a record twice"
    assert len(after["UL/ULDIR.DAT"]) % UPLOAD_SIZE == 0, f"{trace}: a partial record"
    assert description(recs["C.ZIP"][0]) == describe("C.ZIP").encode(), trace
    assert description(recs["OTHER.ZIP"][0]) == describe("OTHER.ZIP").encode(), trace  # his
    for name in ("OLD.ZIP", "A.ZIP", "B.ZIP"):
        if name in recs:
            assert description(recs[name][0]) in (b"?", describe(name).encode()), (trace, name)
    assert after["UL/C.ZIP"] == C_ZIP and (same or "HSUP/C.ZIP" not in after), trace

    users = split_records(after["BBS/USERS.LST"], USER_SIZE)
    arnold = bytearray(FAULT_USERS[ARNOLD])
    arnold[452:458] = real6(10 + 2)
    arnold[474:476] = (1 + 1).to_bytes(2, "little")
    assert users[ARNOLD] == bytes(arnold), f"{trace}: Arnold not credited once"
    john = split_records(complete["BBS/USERS.LST"] if john_done else before["BBS/USERS.LST"],
                         USER_SIZE)[1]
    assert users[1] == john, f"{trace}: John neither credited once nor untouched"
    assert users[2] == FAULT_USERS[2], trace

    for name in ("A.ZIP", "B.ZIP"):
        where = "UL" if john_done or same else "HSUP"
        assert after.get(f"{where}/{name}") == before[f"{hs}/{name}"], (trace, name)
        if not same:
            assert f"{'HSUP' if john_done else 'UL'}/{name}" not in after, (trace, name)
    arnold_lines = [b' - TOVRA uploaded "C.ZIP" = 2K',
                    b" - Totaling 1 files in 2 Kbytes - finished 2:05 pm",
                    b"-- TOVRA: File credited upon upload"]
    ref = invariants.added_lines(before["BBS/SYSOP.LOG"], complete["BBS/SYSOP.LOG"])
    got = invariants.added_lines(before["BBS/SYSOP.LOG"], after["BBS/SYSOP.LOG"])
    johns = invariants.finished_logs(ref) if john_done else [[]]
    assert got in [j + arnold_lines for j in johns], f"{trace}: sysop log {got}"


@pytest.fixture(scope="module", params=[False, True], ids=["two directories", "one directory"])
def mode(request, tmp_path_factory):
    """The fault tree before a run, after a complete one, and the calls of
    a clean run's trace on the traced paths, for one layout."""
    same = request.param
    d = tmp_path_factory.mktemp("journal-" + ("same" if same else "two"))
    bbs = Bbs(d / "c")
    paths = fault_tree(bbs, same=same)
    before = bbs.snapshot()
    log = d / "clean.strace"
    r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths, []))
    assert r.code == 0, r.screen
    calls = [name for name, _, _ in StraceLog(log).calls()]
    return same, before, bbs.snapshot(), calls


def kill_points(calls):
    """(system call, N) for every call of the trace: the N-th of its kind."""
    seen = {}
    points = []
    for name in calls:
        seen[name] = seen.get(name, 0) + 1
        points.append((name, seen[name]))
    return points


def killed_run(root, same, syscall, n):
    bbs = Bbs(root)
    paths = fault_tree(bbs, same=same)
    log = os.path.join(root, "..", "kill.strace")
    r = bbs.run_answering(describe, wrapper=strace_wrapper(
        log, paths, [f"{syscall}:signal=KILL:when={n}"]))
    return bbs, r, StraceLog(log).injected_signal()


def one_kill_point(tmp_path, mode, syscall, n, index):
    """Three runs of the tree killed at the same call (a copy would not do:
    the journal knows the received files by their inodes), the first
    followed by a run with its HS.LOG again, the second by another
    caller's run, the third by a run with its HS.LOG again once the BBS
    has packed the data file."""
    same, before, complete, _ = mode
    trace = f"SIGKILL at {syscall} when={n}"
    case = tmp_path / f"{syscall}-{n}"
    trees = []
    for follow in ("again", "other", "packed"):
        bbs, r, killed = killed_run(str(case / follow / "c"), same, syscall, n)
        assert killed, f"{trace}: no kill (the clean run made this call)"
        assert r.code == -9, (trace, r.code, r.screen, r.errors)
        trees.append((bbs, bbs.snapshot()))
    (again, at_kill), (other, at_kill_too), (repacked, _) = trees
    # The journal and the note of what was done know files by their inodes
    # (and HS.LOG by its times too).
    def but_inodes(tree):
        return {k: invariants.done_note(v) if k == invariants.DONE else v
                for k, v in tree.items() if k != JOURNAL}
    same_but_inodes = but_inodes(at_kill) == but_inodes(at_kill_too)
    assert same_but_inodes and (JOURNAL in at_kill) == (JOURNAL in at_kill_too), (
        f"{trace}: two kills at one call left different trees")
    try:
        invariants.check(before, at_kill, complete, caller=1)
    except invariants.Broken as e:
        pytest.fail(f"{trace}: {e}")

    # The first caller's HS.LOG again: the journal is finished and the run
    # goes on after the part it covered.
    r = again.run_answering(describe)
    assert r.code == 0, (trace, r.code, r.screen, r.errors)
    invariants.check_finished(before, again.snapshot(), complete, trace + ", the same HS.LOG again")

    # Another caller on the node.
    another_callers_upload(other, same)
    r = other.run_answering(describe)
    assert r.code == 0, (trace, r.screen, r.errors)
    check_other_caller(before, at_kill, other.snapshot(), complete, same,
                       trace + ", another caller")

    # The data file packed, then the first caller's HS.LOG again: his
    # records are found wherever they lie now, nothing is set aside.
    names = invariants.PACKS[index % len(invariants.PACKS)]
    repacked.write("UL/ULDIR.DAT",
                   invariants.packed(repacked.snapshot(), names)["UL/ULDIR.DAT"])
    r = repacked.run_answering(describe)
    assert r.code == 0, (trace, r.code, r.screen, r.errors)
    assert b"set aside" not in r.screen, (trace, r.screen)
    invariants.check_finished(before, repacked.snapshot(), invariants.packed(complete, names),
                              f"{trace}, {' and '.join(names)} packed away, the same HS.LOG again")
    shutil.rmtree(case)
    return journal_whole(at_kill.get(JOURNAL))


def test_kill_at_every_call_then_the_next_runs_finish_it(tmp_path, mode):
    points = kill_points(mode[3])
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(lambda p: one_kill_point(tmp_path, mode, *p[1], p[0]),
                                enumerate(points)))
    print(f"{len(points)} kill points, {sum(results)} of them with a whole journal to finish")
    assert len(points) > 100 and any(results) and not all(results)


def one_full_disk(tmp_path, mode, n):
    same, before, complete, _ = mode
    case = tmp_path / f"write-{n}"
    bbs = Bbs(case / "c")
    paths = fault_tree(bbs, same=same)
    log = case / "enospc.strace"
    r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths,
                                                           [f"write:error=ENOSPC:when={n}"]))
    trace = f"ENOSPC at write when={n}"
    hit = StraceLog(log).injected_error("write")
    if hit is None:
        return None
    at_stop = bbs.snapshot()
    screen_write = hit[1].split(",")[0].strip() in ("1", "2")
    if screen_write:
        assert r.code == 0 or r.code == 101, (trace, r.screen)
    else:
        assert r.code == 101, (trace, r.code, r.screen)
    try:
        invariants.check(before, at_stop, complete, caller=1)
    except invariants.Broken as e:
        pytest.fail(f"{trace}: {e}")
    # Space back: the next run, with the same HS.LOG, finishes the work.
    if JOURNAL in at_stop or at_stop.get("UL/ULDIR.DAT") == before.get("UL/ULDIR.DAT"):
        r = bbs.run_answering(describe)
        assert r.code == 0, (trace, r.screen, r.errors)
        invariants.check_finished(before, bbs.snapshot(), complete, trace + ", space back")
    shutil.rmtree(case)
    return hit


def test_disk_full_at_every_write_then_the_next_run_finishes_it(tmp_path, mode):
    writes = mode[3].count("write")
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        hits = list(pool.map(lambda n: one_full_disk(tmp_path, mode, n), range(1, writes + 2)))
    assert all(h is not None for h in hits[:-1]) and hits[-1] is None
    print(f"{writes} writes failed in turn with ENOSPC")


# --- the order of writes and syncs --------------------------------------------

def test_power_cut_order_on_the_trace(tmp_path):
    """What survives a power cut is what was synced. On the trace of a clean
    run: the journal is written whole and synced, with the directory that
    holds it (the node's state directory, itself synced in the node
    directory once made), before the first change to a BBS file (the sysop
    log's Ctrl-Z cut aside); the credit's mark is synced before the user
    record is written; and every file and directory changed is synced
    before the journal is erased, and nothing after."""
    bbs = Bbs(tmp_path / "c")
    paths = fault_tree(bbs)
    log = tmp_path / "order.strace"
    argv = strace_wrapper(log, paths, [])
    argv[1:1] = ["-y"]  # descriptors shown with their paths
    r = bbs.run_answering(describe, wrapper=argv)
    assert r.code == 0, r.screen
    root = bbs.root
    events = []
    for name, args, result in StraceLog(log).calls():
        path = re.search(r'<([^>]*)>', args)
        named = re.findall(r'"([^"]*)"', args)
        events.append((name, path.group(1) if path else None, named, args))

    def rel(p):
        return os.path.relpath(p, root) if p else None

    def index(pred):
        return next(i for i, e in enumerate(events) if pred(e))

    # The node's state directory, made by this first run, is on the disk
    # before anything is put in it.
    made = index(lambda e: e[0] == "mkdirat" and e[2] == [".tovra"])
    node_synced = index(lambda e: e[0] == "fsync" and rel(e[1]) == "DOOR")
    created = index(lambda e: e[0] == "openat" and e[2] and
                    e[2][0].endswith("/DOOR/.tovra/TOVRA.JNL"))
    written = index(lambda e: e[0] == "write" and rel(e[1]) == JOURNAL)
    synced = index(lambda e: e[0] == "fsync" and rel(e[1]) == JOURNAL)
    dir_synced = index(lambda e: e[0] == "fsync" and rel(e[1]) == "DOOR/.tovra")
    first_change = index(lambda e: (e[0] in ("renameat2", "unlinkat", "linkat") or
                                    (e[0] == "write" and rel(e[1]) in
                                     ("UL/ULDIR.DAT", "BBS/USERS.LST", "BBS/SYSOP.LOG"))))
    assert made < node_synced < created < written < synced < dir_synced < first_change

    credit_write = max(i for i, e in enumerate(events)
                       if e[0] == "write" and rel(e[1]) == "BBS/USERS.LST")
    mark_sync = max(i for i, e in enumerate(events[:credit_write])
                    if e[0] == "fsync" and rel(e[1]) == JOURNAL)
    mark_write = max(i for i, e in enumerate(events[:mark_sync])
                     if e[0] == "write" and rel(e[1]) == JOURNAL)
    assert mark_write < mark_sync < credit_write

    erased = index(lambda e: e[0] in ("unlink", "unlinkat") and e[2] and
                   e[2][-1].endswith("TOVRA.JNL"))
    # What the run did of HS.LOG is kept, synced, before the journal goes.
    noted = index(lambda e: e[0] == "fsync" and rel(e[1]) == "DOOR/.tovra/TOVRA.DON")
    assert noted < erased
    for what in ("UL/ULDIR.DAT", "BBS/USERS.LST", "BBS/SYSOP.LOG", "UL", "HSUP"):
        changes = [i for i, e in enumerate(events)
                   if i < erased and ((e[0] == "write" and rel(e[1]) == what) or
                                      (e[0] in ("renameat2", "unlinkat") and
                                       (rel(e[1]) == what or any(
                                           os.path.dirname(os.path.relpath(n, root)) == what
                                           for n in e[2] if n.startswith("/")))))]
        syncs = [i for i, e in enumerate(events)
                 if i < erased and e[0] == "fsync" and rel(e[1]) == what]
        assert changes and syncs and max(changes) < max(syncs), (what, changes, syncs)
    # The journal's erasure itself needs no sync: a journal that a power cut
    # brings back is one whose every step the next run finds done.
    assert not any(i > erased and e[0] in ("fsync", "fdatasync") for i, e in enumerate(events))
