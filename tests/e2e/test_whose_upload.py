"""Whose upload, which transfer log: the rest of a transfer log belongs to
the caller it was begun for, and a transfer log is known by its file.

- A stop while the tester runs on the second of three files (the caller
  hangs up, his time is used up, the program is killed), then another
  caller's run with the same HS.LOG: all three files are the first
  caller's, recorded and credited in his name, nothing in the second's.
- A new HS.LOG file with the bytes of the last one is a new transfer; the
  same file again is done once, and the run says in one line that it
  skips it.
- An empty TAG_UL_DIR is the current directory, for every operation.
"""
import json
import os
import signal
import subprocess

import pytest

from bbs import (BINARY, FAKETIME, TIMEOUT, UPLOAD_SIZE, crlf, describe, hs_line, real6,
                 run_collecting, split_records, upload_record, user_record, wait_for)
from test_inspect_check import check as inspect_check

ARNOLD = user_record("ARNOLD ANDERS", kbytes=10, count=1)
JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
NAMES = ["A.ZIP", "B.ZIP", "C.ZIP"]
JOURNAL = "DOOR/.tovra/TOVRA.JNL"


def content(name):
    return (name.encode() + b" as the caller sent it ") * 20


def kbytes(name):
    return ((len(content(name)) + 64) // 128 + 4) // 8


def record(name, uploader="John Smith", description="?"):
    size = len(content(name))
    return upload_record(name, description, (size + 64) // 128, uploader, "03/05/95", 3715, 1)


def credited(user, kbytes_before, count_before, names):
    rec = bytearray(user)
    rec[452:458] = real6(kbytes_before + sum(kbytes(n) for n in names))
    rec[474:476] = (count_before + len(names)).to_bytes(2, "little")
    return bytes(rec)


def uploaded_lines(names, finished="2:05 pm"):
    k = sum(kbytes(n) for n in names)
    return ([f' - TOVRA uploaded "{n}" = {kbytes(n)}K' for n in names] +
            [f" - Totaling {len(names)} files in {k} Kbytes - finished {finished}",
             "-- TOVRA: File credited upon upload"])


def skipped_line(lines):
    return f" - TOVRA skipped {lines} line{'' if lines == 1 else 's'} of HS.LOG: done by an earlier run"


def callers_tree(bbs, names, config=None):
    """John (record 1) on the line with `names` received; Arnold is record
    0."""
    bbs.config.update(config or {})
    for name in names:
        bbs.write("HSUP/" + name, content(name))
    bbs.standard([ARNOLD, JOHN], 1,
                 [hs_line("H", len(content(n)), "C:\\HSUP\\" + n) for n in names])


def arnold_calls(bbs):
    """The next call on the node is Arnold's; HS.LOG is left as it was."""
    bbs.write("BBS/CALLER.LOG", crlf("03/05/95 14:30 1 Arnold Anders #0 Bonn"))


def file_holds(path, text):
    def test():
        try:
            with open(path, "rb") as f:
                return text in f.read()
        except FileNotFoundError:
            return False
    return test


class ScreenRun:
    """The program on a pseudo-terminal line, its local screen in a file
    that the test can watch while it runs. `fast`: the clock runs 20 times
    as fast (faketime's speed-up); `preload`: the process is the program
    itself, so that a signal reaches it; `stdio`: the line is standard
    input and output (the screen is then standard error)."""

    def __init__(self, bbs, fast=False, preload=False, stdio=False):
        import pty
        import tty
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.screen_path = bbs.path("SCREEN.TXT")
        env = bbs.env("stdio" if stdio else os.ttyname(self.slave))
        when = "1995-03-05 14:05:00"
        if preload:
            from bbs import faketime_env
            env.update(faketime_env(when))
            argv = [BINARY]
        elif fast:
            argv = [FAKETIME, "-f", f"@{when} x20", BINARY]
        else:
            argv = [FAKETIME, when, BINARY]
        self.screen = open(self.screen_path, "wb")
        self.stdio = stdio
        self.proc = subprocess.Popen(argv, cwd=bbs.path("DOOR"), env=env,
                                     stdin=self.slave if stdio else subprocess.DEVNULL,
                                     stdout=self.slave if stdio else self.screen,
                                     stderr=self.screen if stdio else subprocess.PIPE)

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def finish(self):
        _, err = self.proc.communicate(timeout=TIMEOUT)
        err = err or b""
        self.screen.close()
        os.close(self.slave)
        if self.master is not None:
            os.close(self.master)
        with open(self.screen_path, "rb") as f:
            self.text = f.read()
        os.remove(self.screen_path)
        return self.proc.returncode, err


def blocking_tester(bbs, started, go):
    """The tester C:\\BIN\\TEST.SH: every file passes; B.ZIP, the first
    time, writes its process number to `started` and waits for `go` (or for
    ever, without one)."""
    wait = f"while [ ! -e '{go}' ]; do sleep 0.05; done" if go else "exec sleep 600"
    bbs.write("BIN/TEST.SH", "#!/bin/sh\n"
                             f"if [ \"$2\" = B.ZIP ] && [ ! -s '{started}' ]; then\n"
                             f"  echo $$ > '{started}'; {wait}\nfi\nexit 0\n")
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    return {"UL_TEST": "C:\\BIN\\TEST.SH", "UL_TEST_SECS": "300"}


# How the first caller's run stops while B.ZIP is tested: its exit code, and
# what the test does once the tester has started.
STOPS = ["hang-up", "SIGHUP on a stdio line", "time used up", "kill"]


@pytest.mark.parametrize("stop", STOPS)
def test_stopped_during_a_test_then_another_caller(bbs, stop):
    started, go = bbs.path("STARTED"), bbs.path("GO")
    config = blocking_tester(bbs, started, None if stop == "kill" else go)
    callers_tree(bbs, NAMES, config)
    sighup = stop == "SIGHUP on a stdio line"
    run = ScreenRun(bbs, fast=stop == "time used up", preload=stop == "kill" or sighup,
                    stdio=sighup)
    wait_for("the test of B.ZIP", file_holds(started, b"\n"))
    if stop == "hang-up" or sighup:
        if sighup:
            run.proc.send_signal(signal.SIGHUP)
        else:
            run.hang_up()
        wait_for("the hang-up noticed", file_holds(run.screen_path, b"The caller hung up"))
        bbs.write("GO", b"")
    elif stop == "time used up":
        wait_for("the time used up", file_holds(run.screen_path, b"The time is used up"))
        bbs.write("GO", b"")
    else:
        run.proc.kill()
        os.kill(int(bbs.read("STARTED")), signal.SIGKILL)
    code, err = run.finish()
    assert code == {"hang-up": 1, "SIGHUP on a stdio line": 1, "time used up": 2,
                    "kill": -signal.SIGKILL}[stop], (code, err)
    assert b"Caught" not in err, err
    after_first = bbs.snapshot()
    if stop == "kill":
        assert JOURNAL in after_first
        assert all(f"HSUP/{n}" in after_first for n in NAMES)
        # What the next run would complete: A.ZIP passed, the others wait.
        r = inspect_check(bbs, "--json")
        assert json.loads(r.stdout)["pending_journal"] == [{"file": ".tovra\\TOVRA.JNL", "steps": [
            "move C:\\HSUP\\A.ZIP to C:\\UL\\A.ZIP, append its record",
            "test C:\\HSUP\\B.ZIP, then put it in place if it passes",
            "test C:\\HSUP\\C.ZIP, then put it in place if it passes",
            "caller #1 John Smith, 1 files and up to 2 more that pass their checks: "
            "credit him"]}], r.stdout
        assert bbs.snapshot() == after_first
    else:
        # Finished without the caller: every file in place and credited,
        # no description asked, nothing left to the next run.
        assert JOURNAL not in after_first
        assert b"Enter the description" not in run.text
        assert b"Testing C.ZIP...\r\n" in run.text

    arnold_calls(bbs)
    again = run_collecting(bbs, describe)
    assert again.code == 0, again.screen
    assert again.described == []
    after = bbs.snapshot()
    assert JOURNAL not in after
    for n in NAMES:
        assert after[f"UL/{n}"] == content(n) and f"HSUP/{n}" not in after, n
    assert after["UL/ULDIR.DAT"] == b"".join(record(n) for n in NAMES)
    users = split_records(after["BBS/USERS.LST"], 585)
    assert users == [ARNOLD, credited(JOHN, 1234, 7, NAMES)]
    if stop == "kill":
        log = [*uploaded_lines(NAMES), "-- TOVRA: Completed the interrupted run of John Smith"]
    else:
        log = [*uploaded_lines(NAMES), skipped_line(3)]
    assert after["BBS/SYSOP.LOG"] == crlf("Earlier line", *log)


def rewrite_in_place(bbs):
    """The same bytes written over the file, as a transfer program that
    opens its log anew would: the same inode, other times. (Where the file
    system's clock has not moved on since the first write, the test moves
    the modification time itself.)"""
    path = bbs.path("DOOR", "HS.LOG")
    old = os.stat(path)
    with open(path, "r+b") as f:
        data = f.read()
        f.seek(0)
        f.write(data)
    new = os.stat(path)
    assert new.st_ino == old.st_ino
    if new.st_mtime_ns == old.st_mtime_ns:
        os.utime(path, ns=(new.st_atime_ns, old.st_mtime_ns + 1_000_000_000))


def replace_by_a_copy(bbs):
    data = bbs.read("DOOR/HS.LOG")
    bbs.write("DOOR/HS.NEW", data)
    os.replace(bbs.path("DOOR", "HS.NEW"), bbs.path("DOOR", "HS.LOG"))


# What follows a complete run of John's A.ZIP before Arnold's call: HS.LOG
# untouched, or a new transfer whose HS.LOG has the same bytes (written
# again over the old one, or a new file in its place).
AGAIN = [
    ("the same file again", None),
    ("new bytes written over it, the same ones", rewrite_in_place),
    ("a new file with the same bytes", replace_by_a_copy),
]


@pytest.mark.parametrize("case", AGAIN, ids=[c[0] for c in AGAIN])
def test_a_transfer_log_is_known_by_its_file(bbs, case):
    _, new_transfer = case
    callers_tree(bbs, ["A.ZIP"])
    first = run_collecting(bbs, describe)
    assert first.code == 0, first.screen
    assert first.described == ["A.ZIP"]
    john_log = uploaded_lines(["A.ZIP"])
    arnold_calls(bbs)
    if new_transfer:
        # Arnold sent a file of that name and size too; the sysop had moved
        # John's out of the upload directory meanwhile.
        os.remove(bbs.path("UL", "A.ZIP"))
        bbs.write("HSUP/A.ZIP", content("A.ZIP"))
        new_transfer(bbs)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    after = bbs.snapshot()
    if new_transfer is None:
        # Nothing done twice, and one line that says why.
        assert r.described == []
        assert r.screen.count(b"skipped") == 1
        assert b"TOVRA skipped 1 line of HS.LOG: done by an earlier run\r\n" in r.screen
        want = dict(before)
        want["BBS/SYSOP.LOG"] = crlf("Earlier line", *john_log, skipped_line(1))
        assert after == want
        return
    assert r.described == ["A.ZIP"]
    assert b"skipped" not in r.screen
    assert after["UL/A.ZIP"] == content("A.ZIP") and "HSUP/A.ZIP" not in after
    assert after["UL/ULDIR.DAT"] == (record("A.ZIP", description=describe("A.ZIP")) +
                                     record("A.ZIP", "Arnold Anders", describe("A.ZIP")))
    assert split_records(after["BBS/USERS.LST"], 585) == [
        credited(ARNOLD, 10, 1, ["A.ZIP"]), credited(JOHN, 1234, 7, ["A.ZIP"])]
    assert after["BBS/SYSOP.LOG"] == crlf("Earlier line", *john_log, *uploaded_lines(["A.ZIP"]))


@pytest.mark.parametrize("checks", [{}, {"DUPE_CHECK": "Y", "DIZ_IMPORT": "Y"}],
                         ids=["no checks", "duplicate check and FILE_ID.DIZ"])
def test_empty_tag_ul_dir_is_the_current_directory(bbs, checks):
    """A line `TAG_UL_DIR C:\\UP\\` without `=`: the files, and the data
    file, are in the current directory (the node's)."""
    callers_tree(bbs, ["A.ZIP"], checks)
    cfg = bbs.read("DOOR/tovra.cfg").replace(b"TAG_UL_DIR = C:\\UL\\", b"TAG_UL_DIR C:\\UP\\")
    assert cfg != bbs.read("DOOR/tovra.cfg")
    bbs.write("DOOR/tovra.cfg", cfg)
    os.rename(bbs.path("UL", "ULDIR.DAT"), bbs.path("DOOR", "ULDIR.DAT"))
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == ["A.ZIP"]
    after = bbs.snapshot()
    assert after["DOOR/A.ZIP"] == content("A.ZIP") and "HSUP/A.ZIP" not in after
    assert after["DOOR/ULDIR.DAT"] == record("A.ZIP", description=describe("A.ZIP"))
    assert len(after["DOOR/ULDIR.DAT"]) == UPLOAD_SIZE
    assert split_records(after["BBS/USERS.LST"], 585)[1] == credited(JOHN, 1234, 7, ["A.ZIP"])
    assert JOURNAL not in after and "DOOR/.tovra/TOVRA.DON" in after
    # The next run on the node finds nothing to finish.
    arnold_calls(bbs)
    again = run_collecting(bbs, describe)
    assert again.code == 0, again.screen


def test_the_rest_after_a_run_time_error_is_left_to_its_caller(bbs):
    """John's run stops with error 2 at B.ZIP, which is not there: A.ZIP is
    in place, its journal left. Arnold's run with the same HS.LOG finishes
    A.ZIP for John and leaves the rest alone; John's next run, B.ZIP there
    by then, goes on with it."""
    callers_tree(bbs, NAMES)
    os.remove(bbs.path("HSUP", "B.ZIP"))
    first = run_collecting(bbs, describe)
    assert first.code == 2, first.screen
    assert JOURNAL in bbs.snapshot()

    arnold_calls(bbs)
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == []
    left = " - TOVRA left the other 2 lines of HS.LOG alone: begun for caller #1"
    assert r.screen.count(left[3:].encode() + b"\r\n") == 1
    after = bbs.snapshot()
    assert JOURNAL not in after and "HSUP/C.ZIP" in after and "UL/C.ZIP" not in after
    assert after["UL/ULDIR.DAT"] == record("A.ZIP")
    assert split_records(after["BBS/USERS.LST"], 585) == [ARNOLD, credited(JOHN, 1234, 7, ["A.ZIP"])]
    john_a = [*uploaded_lines(["A.ZIP"])[:1], *uploaded_lines(["A.ZIP"])[1:],
              "-- TOVRA: Completed the interrupted run of John Smith"]
    assert after["BBS/SYSOP.LOG"] == crlf("Earlier line", *john_a, left)

    bbs.write("BBS/CALLER.LOG", crlf("03/05/95 14:40 1 John Smith #1 Lyon"))
    bbs.write("HSUP/B.ZIP", content("B.ZIP"))
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == NAMES
    after = bbs.snapshot()
    assert after["UL/ULDIR.DAT"] == b"".join(record(n, description=describe(n)) for n in NAMES)
    assert split_records(after["BBS/USERS.LST"], 585) == [ARNOLD, credited(JOHN, 1234, 7, NAMES)]
    assert after["BBS/SYSOP.LOG"] == crlf("Earlier line", *john_a, left, skipped_line(1),
                                          *uploaded_lines(["B.ZIP", "C.ZIP"]))


def test_a_journal_that_cannot_be_completed_says_so_at_every_run(tmp_path):
    """A journal left by a killed run whose upload directory is gone since:
    each run stops with the run-time error, keeps the journal, and says on
    the local screen and in the sysop log what it cannot complete."""
    from bbs import Bbs, fault_tree, strace_wrapper
    bbs = Bbs(tmp_path / "c")
    paths = fault_tree(bbs)
    killed = bbs.run_answering(describe, wrapper=strace_wrapper(
        tmp_path / "kill.strace", paths, ["renameat2:signal=KILL:when=1"]))
    assert killed.code == -9, killed.screen
    os.rename(bbs.path("UL"), bbs.path("UL.GONE"))
    log_before = bbs.read("BBS/SYSOP.LOG")
    said = (b"-- TOVRA: Could not complete the interrupted run of John Smith "
            b"(.tovra\\TOVRA.JNL kept): run-time error 3")
    for n in (1, 2):
        r = run_collecting(bbs, describe)
        assert r.code == 3, r.screen
        assert said[3:] + b"\r\nRuntime error 003 at " in r.screen, r.screen
        assert os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))
        assert bbs.read("BBS/SYSOP.LOG") == log_before.rstrip(b"\x1a") + (said + b"\r\n") * n


def test_killed_during_a_test_with_one_directory(bbs):
    """HS_UL_DIR equal to TAG_UL_DIR, the files tested where they lie: a
    kill during the test of B.ZIP, then Arnold's run records the three for
    John."""
    started = bbs.path("STARTED")
    config = blocking_tester(bbs, started, None)
    config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    bbs.config.update(config)
    for name in NAMES:
        bbs.write("UL/" + name, content(name))
    bbs.standard([ARNOLD, JOHN], 1,
                 [hs_line("H", len(content(n)), "C:\\UL\\" + n) for n in NAMES])
    run = ScreenRun(bbs, preload=True)
    wait_for("the test of B.ZIP", file_holds(started, b"\n"))
    run.proc.kill()
    os.kill(int(bbs.read("STARTED")), signal.SIGKILL)
    code, err = run.finish()
    assert code == -signal.SIGKILL, (code, err)
    assert bbs.read("UL/ULDIR.DAT") == b""

    arnold_calls(bbs)
    again = run_collecting(bbs, describe)
    assert again.code == 0, again.screen
    after = bbs.snapshot()
    assert JOURNAL not in after
    assert all(after[f"UL/{n}"] == content(n) for n in NAMES)
    assert after["UL/ULDIR.DAT"] == b"".join(record(n) for n in NAMES)
    assert split_records(after["BBS/USERS.LST"], 585) == [ARNOLD, credited(JOHN, 1234, 7, NAMES)]


# How the first run of John's HS.LOG ended before the next run on the node:
# complete but John hung up at his prompts, or killed at its first move
# (its journal left).
FIRST_RUN_ENDS = ["complete, the caller gone at his prompts", "killed at its first move"]


@pytest.mark.parametrize("next_caller", ["Arnold", "John again"])
@pytest.mark.parametrize("first_ends", FIRST_RUN_ENDS)
def test_a_run_that_puts_no_file_in_place_asks_for_no_description(bbs, tmp_path, first_ends,
                                                                   next_caller):
    """The next run, with the same HS.LOG, puts no file of its own in place
    (it skips the part done, or finishes the journal): it asks nobody for
    a description, though both callers have records waiting for one."""
    from bbs import StraceLog, strace_wrapper
    waiting = record("OLD.ZIP") + record("MINE.ZIP", "Arnold Anders")
    bbs.write("HSUP/A.ZIP", content("A.ZIP"))
    bbs.standard([ARNOLD, JOHN], 1, [hs_line("H", len(content("A.ZIP")), "C:\\HSUP\\A.ZIP")],
                 uploads=waiting)
    if first_ends == FIRST_RUN_ENDS[0]:
        first = bbs.start()
        first.caller.expect_exact(b"Enter the description for OLD.ZIP\r\n=>")
        first.hang_up()
        first.finish()
        assert first.code == 1, first.screen
        assert JOURNAL not in bbs.snapshot()
    else:
        log = tmp_path / "kill.strace"
        first = run_collecting(bbs, describe, wrapper=strace_wrapper(
            log, [bbs.path("UL", "A.ZIP")], ["rename,renameat,renameat2:signal=SIGKILL:when=1"]))
        assert StraceLog(log).injected_signal() and first.code == -signal.SIGKILL, first.screen
        assert JOURNAL in bbs.snapshot()
    if next_caller == "Arnold":
        arnold_calls(bbs)

    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == [] and b"Enter the description" not in r.everything
    after = bbs.snapshot()
    assert JOURNAL not in after and after["UL/A.ZIP"] == content("A.ZIP")
    assert after["UL/ULDIR.DAT"] == waiting + record("A.ZIP")
    assert split_records(after["BBS/USERS.LST"], 585) == [ARNOLD, credited(JOHN, 1234, 7, ["A.ZIP"])]
