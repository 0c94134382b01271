"""Stops from outside the program: SIGTERM, SIGINT and SIGHUP at each
phase of a run, and SIGKILL inside the move by link. strace delivers each
signal at a chosen system call (the N-th call of its kind on the BBS files,
for N = 1, 2, ... until a run makes no N-th call), or the test sends it once
the caller has seen a prompt; never after a time. (SIGKILL at every system
call is in test_crash_journal.py.)

A console break ends the program with exit code 255 (SIGHUP on a `stdio`
line: 1, the caller hung up) and nothing half written, and the next run
finishes what it left, exactly once.
"""
import os
import signal

import pytest

import invariants
from bbs import (UPLOAD_SIZE, Bbs, StraceLog, describe, fault_tree, real6, split_records,
                 strace_wrapper)

MAX_N = 60


def signalled_run(tmp_path, n, syscall, sig, only=None):
    """A run of a fresh tree with `sig` delivered at the N-th `syscall` on
    the BBS files (or on the one file `only`, a tree-relative path)."""
    case = tmp_path / f"{syscall}-{sig}-{n}"
    bbs = Bbs(case / "c")
    paths = fault_tree(bbs)
    if only:
        paths = [bbs.path(*only.split("/"))]
    beside = invariants.plant_outside(bbs.root)
    log = case / "strace.log"
    inject = [f"{syscall}:signal={sig}:when={n}"]
    r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths, inject))
    invariants.check_outside(bbs.root, beside, own=["strace.log"])
    return bbs, r, StraceLog(log)


def judge(before, after, complete, trace):
    try:
        return invariants.check(before, after, complete, caller=1)
    except invariants.Broken as e:
        pytest.fail(f"{trace}: {e}")


# --- SIGTERM and SIGINT at each phase -----------------------------------------

# The system call, and the one file it is counted on (None: every BBS file).
SIGNAL_POINTS = [
    ("read", "DOOR/tovra.cfg"),   # reading the configuration
    ("read", "BBS/CALLER.LOG"),   # finding the caller
    ("read", "BBS/USERS.LST"),    # reading his record
    ("ftruncate", None),          # opening the sysop log
    ("read", "DOOR/HS.LOG"),      # the transfer log pass
    ("renameat2", None),
    ("unlinkat", None),
    ("fcntl", "UL/ULDIR.DAT"),    # the lock around each append
    ("write", None),              # records, log lines, the credit, descriptions
]


@pytest.mark.parametrize("sig", ["SIGTERM", "SIGINT"])
@pytest.mark.parametrize("syscall,only", SIGNAL_POINTS,
                         ids=[f"{s}-{(o or 'all').split('/')[-1]}" for s, o in SIGNAL_POINTS])
def test_break_at_each_phase(tmp_path, reference, sig, syscall, only):
    before, complete = reference
    for n in range(1, MAX_N + 1):
        trace = f"{sig} at {syscall} ({only or 'BBS files'}) when={n}"
        bbs, r, log = signalled_run(tmp_path, n, syscall, sig, only)
        after = bbs.snapshot()
        if not log.injected_signal():
            assert r.code == 0, (trace, r.screen)
            assert invariants.comparable(after) == invariants.comparable(complete), trace
            print(f"{sig} at {syscall} ({only or 'BBS files'}): {n - 1} points")
            assert n > 1, "the run makes no such call"
            return
        assert r.code == 255, (trace, r.code, r.screen)
        assert b"Runtime error" not in r.screen, trace
        progress = judge(before, after, complete, trace)
        assert not progress.torn_record, trace
        # Before any BBS file is written (the user list is read again,
        # under its lock, for the credit).
        if only in ("DOOR/tovra.cfg", "BBS/CALLER.LOG") or (only == "BBS/USERS.LST" and n == 1):
            assert after == before, trace
        # The next run finishes what the break left, exactly once.
        if invariants.JOURNAL in after or progress.appended == 0:
            again = bbs.run_answering(describe)
            assert again.code == 0, (trace, again.screen)
            invariants.check_finished(before, bbs.snapshot(), complete, trace + ", run again")
    pytest.fail(f"{trace}: still signalling at when={MAX_N}")


# --- signals while the caller is asked ----------------------------------------

@pytest.mark.parametrize("sig,stdio,code", [
    (signal.SIGTERM, False, 255),
    (signal.SIGINT, False, 255),
    (signal.SIGHUP, False, 255),  # the line is a terminal device, not standard input
    (signal.SIGHUP, True, 1),     # the caller on standard input and output hung up
    (signal.SIGTERM, True, 255),
])
def test_signal_while_waiting_at_a_prompt(tmp_path, reference, sig, stdio, code):
    before, complete = reference
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    r = bbs.start(preload=True, stdio=stdio)
    r.caller.expect_exact(b"Enter the description for OLD.ZIP\r\n=>")
    r.caller.send(describe("OLD.ZIP") + "\r")
    r.caller.expect_exact(b"Enter the description for A.ZIP\r\n=>")
    os.kill(r.pid, sig)  # the process is the program itself (faketime preloaded)
    r.finish()
    assert r.code == code, (r.code, r.screen, r.errors)
    progress = judge(before, bbs.snapshot(), complete, f"{sig!r} at the prompt")
    assert (progress.complete, progress.credited, progress.answered) == (True, True, 1)


def test_ctrl_c_at_the_local_keyboard_while_the_caller_is_asked(tmp_path, reference):
    before, complete = reference
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    r = bbs.start(preload=True, keyboard=True)
    r.caller.expect_exact(b"Enter the description for OLD.ZIP\r\n=>")
    r.caller.send(describe("OLD.ZIP") + "\r")
    r.caller.expect_exact(b"Enter the description for A.ZIP\r\n=>")
    os.write(r.keyboard, b"\x03")  # the terminal raises SIGINT
    r.finish()
    assert r.code == 255, (r.code, r.screen, r.errors)
    progress = judge(before, bbs.snapshot(), complete, "Ctrl-C at the prompt")
    assert (progress.complete, progress.credited, progress.answered) == (True, True, 1)


# --- the move by link and unlink -------------------------------------------------

def judge_linked(before, bbs, complete, trace):
    """judge, where a received file may have both its names, as two links
    to the one file; returns the names of such files."""
    after = bbs.snapshot()
    linked = []
    for name in ("A.ZIP", "B.ZIP"):
        old, new = bbs.path("HSUP", name), bbs.path("UL", name)
        if os.path.exists(old) and os.path.exists(new):
            assert os.path.samefile(old, new), (trace, name)
            del after["HSUP/" + name]  # judged as moved
            linked.append(name)
    judge(before, after, complete, trace)
    return linked


@pytest.mark.parametrize("syscall", ["linkat", "unlinkat"])
def test_kill_in_the_move_by_link(tmp_path, reference, syscall):
    """Where renameat2 does not know the no-replace flag, a move is a link
    and an unlink: a kill between the two leaves both names, two links to
    the one file, never a copy and never a loss. The next run finishes the
    journal: the file keeps its new name alone, with one record."""
    before, complete = reference
    for n in range(1, MAX_N + 1):
        trace = f"SIGKILL at {syscall} (move by link) when={n}"
        case = tmp_path / f"{syscall}-{n}"
        bbs = Bbs(case / "c")
        paths = fault_tree(bbs)
        log = case / "strace.log"
        inject = ["renameat2:error=EINVAL", f"{syscall}:signal=SIGKILL:when={n}"]
        r = bbs.run_answering(describe, wrapper=strace_wrapper(log, paths, inject))
        if not StraceLog(log).injected_signal():
            assert r.code == 0, (trace, r.screen)
            assert invariants.comparable(bbs.snapshot()) == invariants.comparable(complete), trace
            print(f"{syscall} (move by link): killed at {n - 1} points")
            assert n > 1
            return
        assert r.code == -signal.SIGKILL, trace
        judge_linked(before, bbs, complete, trace)
        again = bbs.run_answering(describe)
        trace += f", run again: exit {again.code}"
        assert again.code == 0, (trace, again.screen)
        invariants.check_finished(before, bbs.snapshot(), complete, trace)
    pytest.fail(f"{syscall}: still killing at when={MAX_N}")


# --- the checker itself ---------------------------------------------------------

def _replace(snapshot, path, data):
    out = dict(snapshot)
    out[path] = data
    return out


def _without(snapshot, path):
    out = dict(snapshot)
    del out[path]
    return out


def _records(snapshot):
    return split_records(snapshot["UL/ULDIR.DAT"], UPLOAD_SIZE)


def _credited_twice(before, complete):
    users = bytearray(complete["BBS/USERS.LST"])
    users[585 + 452:585 + 458] = real6(1234 + 2 * 1)
    users[585 + 474:585 + 476] = (7 + 4).to_bytes(2, "little")
    return _replace(complete, "BBS/USERS.LST", bytes(users))


def _other_user_changed(before, complete):
    users = bytearray(complete["BBS/USERS.LST"])
    users[5] ^= 1
    return _replace(complete, "BBS/USERS.LST", bytes(users))


def _b_answered_before_a(before, complete):
    recs = _records(complete)
    recs[2] = invariants.as_appended(recs[2])  # A.ZIP back to "?", B.ZIP answered
    return _replace(complete, "UL/ULDIR.DAT", b"".join(recs))


def _credited_without_records(before, complete):
    return _replace(before, "BBS/USERS.LST", complete["BBS/USERS.LST"])


def _record_without_move(before, complete):
    recs = _records(complete)
    return _replace(_replace(before, "UL/ULDIR.DAT", b"".join(recs[:2]) +
                             invariants.as_appended(recs[2])),
                    "BBS/SYSOP.LOG", b"Earlier line\r\n")


# A corruption of a tree, and whether the checker must refuse it.
CORRUPTIONS = [
    ("nothing done", lambda b, c: dict(b), True),
    ("all done", lambda b, c: dict(c), True),
    ("file in both directories", lambda b, c: _replace(c, "HSUP/A.ZIP", b["HSUP/A.ZIP"]), False),
    ("file lost", lambda b, c: _without(c, "UL/B.ZIP"), False),
    ("file bytes changed", lambda b, c: _replace(c, "UL/A.ZIP", c["UL/A.ZIP"][:-1] + b"!"),
     False),
    ("failed upload changed", lambda b, c: _replace(b, "HSUP/BAD.ZIP", b"x"), False),
    ("record torn at the end", lambda b, c: _replace(
        c, "UL/ULDIR.DAT", c["UL/ULDIR.DAT"] + c["UL/ULDIR.DAT"][:40]), False),
    ("record appended twice", lambda b, c: _replace(
        c, "UL/ULDIR.DAT", c["UL/ULDIR.DAT"] + c["UL/ULDIR.DAT"][-UPLOAD_SIZE:]), False),
    ("earlier record changed", lambda b, c: _replace(
        c, "UL/ULDIR.DAT", c["UL/ULDIR.DAT"][:200] + b"#" + c["UL/ULDIR.DAT"][201:]), False),
    ("credited twice", _credited_twice, False),
    ("other user changed", _other_user_changed, False),
    ("descriptions out of order", _b_answered_before_a, False),
    ("credited before the records", _credited_without_records, False),
    ("record for a file not moved", _record_without_move, False),
    ("log line twice", lambda b, c: _replace(
        c, "BBS/SYSOP.LOG", c["BBS/SYSOP.LOG"] + b"-- TOVRA: File credited upon upload\r\n"),
     False),
    ("log line torn", lambda b, c: _replace(c, "BBS/SYSOP.LOG", c["BBS/SYSOP.LOG"][:-3]), False),
    ("earlier log text lost", lambda b, c: _replace(
        c, "BBS/SYSOP.LOG", c["BBS/SYSOP.LOG"][6:]), False),
    ("HS.LOG changed", lambda b, c: _replace(c, "DOOR/HS.LOG", b""), False),
    ("stray file", lambda b, c: _replace(c, "UL/NEW.TMP", b""), False),
]


@pytest.mark.parametrize("name,corrupt,fine", CORRUPTIONS, ids=[c[0] for c in CORRUPTIONS])
def test_checker_refuses_what_no_run_may_leave(reference, name, corrupt, fine):
    before, complete = reference
    after = corrupt(before, complete)
    if fine:
        invariants.check(before, after, complete, caller=1)
    else:
        with pytest.raises(invariants.Broken):
            invariants.check(before, after, complete, caller=1)
