"""The node's own state: one run per node directory at a time, and a run
that ends within a bounded time once its caller is gone.

A run holds its node directory (a lock on the directory itself, no file)
from before it reads its crash journal to its end: a second door started
there meanwhile (the README's socat example forks one per connection)
waits for it, then finds the transfer log done and never takes the live
journal for an interrupted one. Once the caller is gone, the checks still
to make get 60 seconds in all; what is not decided by then is left to the
next run on the node, as after a kill, for the same caller.
"""
import json
import os
import subprocess
import time

from bbs import FAKETIME, TIMEOUT, crlf, describe, hs_line, real6, user_record, wait_for
from test_inspect_check import INSPECT
from test_upload_checks import JOHN, content, kbytes, record, uploaded


def every_file_tester(bbs, body):
    """The tester C:\\BIN\\TEST.SH, run for every file with `body`."""
    bbs.write("BIN/TEST.SH", "#!/bin/sh\n" + body + "\nexit 0\n")
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    bbs.config["UL_TEST"] = "C:\\BIN\\TEST.SH"


def upload(bbs, names):
    for name in names:
        bbs.write("HSUP/" + name, content(name))
    bbs.standard([JOHN], 0, [hs_line("H", len(content(n)), "C:\\HSUP\\" + n) for n in names])


def credited(files, kilobytes):
    rec = bytearray(JOHN)
    rec[452:458] = real6(1234 + kilobytes)
    rec[474:476] = (7 + files).to_bytes(2, "little")
    return bytes(rec)


def read_screen_until(run, text):
    """Reads the run's local screen (its standard output) until `text` has
    come; returns what was read, which the run's finish() no longer sees."""
    seen = b""
    fd = run.proc.stdout.fileno()
    deadline = time.monotonic() + TIMEOUT
    while text not in seen:
        assert time.monotonic() < deadline, seen
        chunk = os.read(fd, 4096)
        assert chunk, seen
        seen += chunk
    return seen


def test_a_second_door_in_the_node_directory_waits_for_the_first(bbs):
    """Two doors in one node directory, the second started while the
    first tests (a 2-second tester, which goes on only once the second
    door has shown its start-up line): the second waits, then finds
    HS.LOG done. Each file once, one credit, no doubled line; meanwhile
    tovra-inspect check tells that a run works there."""
    names = ["A.ZIP", "B.ZIP"]
    started, go = bbs.path("STARTED"), bbs.path("GO")
    every_file_tester(bbs, f': > "{started}"\nwhile [ ! -e "{go}" ]; do sleep 0.02; done\nsleep 2')
    upload(bbs, names)
    first = bbs.start()
    wait_for("the first door's test", lambda: os.path.exists(started))
    second = bbs.start()
    early = read_screen_until(second, b"TOVRA door kit 1.0\r\n")
    # The check, which only reads, says that a run works in the node
    # directory, and holds neither door up (the tester, which waits for
    # this test, not tried).
    check = subprocess.run([INSPECT, "--json", "--no-tester", "check"], cwd=bbs.path("DOOR"),
                           env=bbs.env("stdio"), capture_output=True, timeout=TIMEOUT)
    assert json.loads(check.stdout)["run_in_progress"] is True, check.stderr
    bbs.write("GO", b"")
    first.answer_prompts(describe).finish()
    second.answer_prompts(describe).finish()
    second.screen = early + second.screen
    assert (first.code, second.code) == (0, 0), (first.screen, second.screen)
    assert first.described == names and second.described == []
    assert b"interrupted run" not in second.screen, second.screen
    assert b"skipped 2 lines of HS.LOG: done by an earlier run\r\n" in second.screen

    assert bbs.read("UL/ULDIR.DAT") == b"".join(record(n, describe(n)) for n in names)
    for n in names:
        assert bbs.read("UL/" + n) == content(n)
    assert os.listdir(bbs.path("HSUP")) == []
    k = sum(kbytes(n) for n in names)
    assert bbs.read("BBS/SYSOP.LOG") == crlf(
        "Earlier line", *(uploaded(n) for n in names),
        f" - Totaling 2 files in {k} Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload",
        " - TOVRA skipped 2 lines of HS.LOG: done by an earlier run")
    assert bbs.read("BBS/USERS.LST") == credited(2, k)
    assert not os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))


def test_once_the_caller_is_gone_his_checks_get_60_seconds_and_the_rest_waits(bbs):
    """30 files and a tester of 3 seconds a file, the caller gone as the
    first test begins: 60 seconds after, the test under way is ended and
    the run ends by itself (exit code 1), every file still to check left
    in the journal as after a kill, one line on the screen and in the
    sysop log. As each test takes 3 seconds at least, at most 21 files can
    have been decided: at least 9 are left, whatever the machine's load.
    The next run on the node, another caller's with nothing received, tests
    those alone (with the tester UL_TEST names then) and puts the 30 files
    in place for the first caller, credited to him once. The first run's
    clocks go ten times as fast (faketime's, which its tester inherits, so
    that its 3 seconds and the run's 60 pass in a tenth of the time; a
    tester slowed by a loaded machine only leaves more files). The 60
    seconds themselves are measured in check_time_test.cc on a clock of the
    test's own."""
    names = [f"F{i:02d}.ZIP" for i in range(30)]
    first_tested, next_tested = bbs.path("TESTED1"), bbs.path("TESTED2")
    every_file_tester(bbs, f'echo "$2" >> "{first_tested}"\nsleep 3')
    upload(bbs, names)
    arnold = user_record("ARNOLD ANDERS", kbytes=10, count=1)
    bbs.write("BBS/USERS.LST", JOHN + arnold)
    before = bbs.snapshot()
    first = bbs.start(wrapper=[FAKETIME, "-f", "@1995-03-05 14:05:00 x10"])
    first.caller.expect_exact(b"Testing F00.ZIP...\r\n")
    first.hang_up()
    began = time.monotonic()
    first.proc.wait(timeout=10 * TIMEOUT)  # a guard against a run that never ends, no bound
    took = time.monotonic() - began
    first.finish()
    assert first.code == 1, first.screen
    log = bbs.read("BBS/SYSOP.LOG").split(b"\r\n")
    [line] = [l for l in log if b"left unchecked" in l]
    left = int(line.split()[2])
    assert line == left_line(left).encode()
    assert 9 <= left <= 30, left
    assert (line[3:] + b"\r\n") in first.screen
    assert b"The caller hung up: the run goes on without him.\r\n" in first.screen
    print(f"the first run ended {took:.1f} s after the hang-up, {left} files left")
    # Nothing moved, recorded or credited: the next run does it all.
    after = bbs.snapshot()
    assert after.pop("DOOR/.tovra/TOVRA.JNL")
    for f in ("BBS/SYSOP.LOG", "TESTED1"):
        after.pop(f)
        before.pop(f, None)
    assert after == before

    every_file_tester(bbs, f'echo "$2" >> "{next_tested}"')
    bbs.write("BBS/CALLER.LOG", crlf("03/05/95 14:10 1 Arnold Anders #1 Bonn"))
    bbs.write("DOOR/HS.LOG", b"")
    second = bbs.start().answer_prompts(describe).finish()
    assert second.code == 0, second.screen
    assert second.described == []  # his own upload is empty, John's are John's
    tested = bbs.read("TESTED2").decode().split()
    assert tested == names[30 - left:]
    assert bbs.read("TESTED1").decode().split() in (names[:30 - left], names[:31 - left])
    assert bbs.read("UL/ULDIR.DAT") == b"".join(record(n) for n in names)
    for n in names:
        assert bbs.read("UL/" + n) == content(n)
    k = sum(kbytes(n) for n in names)
    assert bbs.read("BBS/USERS.LST") == credited(30, k) + arnold
    assert bbs.read("BBS/SYSOP.LOG") == crlf(
        "Earlier line", left_line(left), *(uploaded(n) for n in names),
        f" - Totaling 30 files in {k} Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload",
        "-- TOVRA: Completed the interrupted run of John Smith")
    assert not os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))


def left_line(files):
    return (f"-- TOVRA: {files} file{'' if files == 1 else 's'} left unchecked for the next run: "
            "60 s without the caller")
