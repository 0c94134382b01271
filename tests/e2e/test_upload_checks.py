"""The upload checks that the sysop turns on: the duplicate check
(DUPE_CHECK = Y) and the upload tester (UL_TEST, UL_TEST_SECS, BAD_UL_DIR).

Each case states, for every received file, where it ends (the BBS upload
directory, HS/Link's, BAD_UL_DIR, or erased), the records and sysop log
lines that the run adds, what the caller is told, and the credit; every
other file of the tree must be as it was.
"""
import contextlib
import json
import os
import signal
import subprocess

import pytest

from archives import archive
from bbs import (ROOT, TIMEOUT, UPLOAD_SIZE, Bbs, crlf, describe, faketime_env, held_list,
                 hs_line, real6, run_collecting, start_in_door, upload_record, user_record, wait_for)
from system_tools import tool as system_tool

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
OLD = upload_record("GAME.ZIP", "An older game", 10, "Arnold Anders", "01/02/95", 3654, 1)


def content(name):
    return (name.encode() + b" as the caller sent it ") * 20


def record(name, description="?"):
    size = len(content(name))
    return upload_record(name, description, (size + 64) // 128, "John Smith", "03/05/95", 3715, 1)


def kbytes(name):
    return ((len(content(name)) + 64) // 128 + 4) // 8


def uploaded(name):
    return f' - TOVRA uploaded "{name}" = {kbytes(name)}K'


def refused(name, why, outcome=None):
    return f' - TOVRA refused "{name}": {why}' + (f"; {outcome}" if outcome else "")


def totals(*names):
    if not names:
        return []
    k = sum(kbytes(n) for n in names)
    return [f" - Totaling {len(names)} files in {k} Kbytes - finished 2:05 pm",
            "-- TOVRA: File credited upon upload"]


def credited(*names):
    rec = bytearray(JOHN)
    rec[452:458] = real6(1234 + sum(kbytes(n) for n in names))
    rec[474:476] = (7 + len(names)).to_bytes(2, "little")
    return bytes(rec)


def write_tester(bbs, body):
    """The tester C:\\BIN\\TEST.SH: `body` for the file A.ZIP; every other
    file passes."""
    bbs.write("BIN/TEST.SH", "#!/bin/sh\n" + f'case "$2" in\nA.ZIP)\n{body}\n;;\nesac\nexit 0\n')
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    bbs.config["UL_TEST"] = "C:\\BIN\\TEST.SH"


def checks_tree(bbs, received, lines=None, records=b"", on_disk=(), config=None):
    """The caller's files in HSUP, HS.LOG naming `lines` (default: each
    received file once), `records` in the data file, `on_disk` files in
    the BBS upload directory already."""
    bbs.config.update(config or {})
    for name in received:
        bbs.write("HSUP/" + name, content(name))
    for name, data in on_disk:
        bbs.write("UL/" + name, data)
    names = received if lines is None else lines
    bbs.standard([JOHN], 0, [hs_line("H", len(content(n)), "C:\\HSUP\\" + n) for n in names],
                 uploads=records)


def check_outcome(bbs, before, r, where, new_records, log, notices, credit, journal=False):
    """`where`: file name -> "UL", "HSUP", "BAD" or None (erased);
    `journal`: the run stopped and left its crash journal."""
    after = bbs.snapshot()
    assert (after.pop("DOOR/.tovra/TOVRA.JNL", None) is not None) == journal
    after.pop("DOOR/.tovra/TOVRA.DON", None)  # what the run did of HS.LOG, once it was done
    # Each file moved to BAD_UL_DIR is held for its uploader, with its
    # size and why, as its sysop log line says.
    held = held_list(after.pop("DOOR/.tovra/TOVRA.HLD", None)) or []
    assert [h[1] for h in held] == [n for n, place in where.items() if place == "BAD"]
    for state, name, caller, caller_name, blocks, kb, day, reason, output in held:
        size = len(before["HSUP/" + name])
        assert (state, caller, caller_name, blocks, day) == (
            "held", 0, "John Smith", (size + 64) // 128, 3715), name
        assert kb == ((size + 64) // 128 + 4) // 8, name
        said = "\r\n".join(log)
        assert refused(name, reason, "moved to BAD_UL_DIR") in said, (name, reason)
        assert not output or f' - TOVRA tester on "{name}": {output}' in said, (name, output)
    for name, place in where.items():
        received = before.pop("HSUP/" + name)
        for d in ("UL", "HSUP", "BAD"):
            if d == place:
                assert after.pop(f"{d}/{name}") == received, (name, d)
            else:
                assert f"{d}/{name}" not in after or after[f"{d}/{name}"] == before.get(
                    f"{d}/{name}"), (name, d)
    old_records = before.pop("UL/ULDIR.DAT")
    whole = len(old_records) - len(old_records) % UPLOAD_SIZE
    assert after.pop("UL/ULDIR.DAT") == old_records[:whole] + b"".join(new_records)
    assert after.pop("BBS/SYSOP.LOG") == crlf("Earlier line", *log)
    assert after.pop("BBS/USERS.LST") == (credited(*credit) if credit else JOHN)
    before.pop("BBS/SYSOP.LOG")
    before.pop("BBS/USERS.LST")
    assert after == before
    for n in notices:
        assert n.encode() + b"\r\n" in r.everything, n


# --- the duplicate check ------------------------------------------------------

PARTIAL_GAME = OLD[:100]  # a record cut short: "GAME.ZIP" stands in it
OTHER_NODE = b"put there by another node"
# The tester as another node: while B.ZIP is tested, after A.ZIP's check,
# a file named A.ZIP appears in the BBS upload directory.
OTHER_NODE_TESTER = "exit 0\n;;\nB.ZIP)\nprintf 'put there by another node' > \"$UL/A.ZIP\""

# name, received files, HS.LOG (None: each once), data file, files in UL,
# settings, tester; where each file ends, the new records, the sysop log
# lines, what the caller is told, the files credited (exit code 0).
DUPES = [
    ("data file, other letter case, KILL_BAD_UL on",
     ["game.zip", "NEW.ZIP"], None, OLD, [], {}, None,
     {"game.zip": None, "NEW.ZIP": "UL"},
     [refused("game.zip", "already on the BBS", "erased"), uploaded("NEW.ZIP"),
      *totals("NEW.ZIP")],
     ["game.zip is already on the BBS and was not added."], ["NEW.ZIP"]),
    ("data file, KILL_BAD_UL off",
     ["Game.Zip", "NEW.ZIP"], None, OLD, [], {"KILL_BAD_UL": "N"}, None,
     {"Game.Zip": "HSUP", "NEW.ZIP": "UL"},
     [refused("Game.Zip", "already on the BBS", "left in HS_UL_DIR"), uploaded("NEW.ZIP"),
      *totals("NEW.ZIP")],
     ["Game.Zip is already on the BBS and was not added."], ["NEW.ZIP"]),
    ("on disk only",
     ["GAME.ZIP", "NEW.ZIP"], None, b"", [("game.zip", b"on disk")], {}, None,
     {"GAME.ZIP": None, "NEW.ZIP": "UL"},
     [refused("GAME.ZIP", "already on the BBS", "erased"), uploaded("NEW.ZIP"),
      *totals("NEW.ZIP")],
     ["GAME.ZIP is already on the BBS and was not added."], ["NEW.ZIP"]),
    ("the same file twice in HS.LOG",
     ["A.ZIP"], ["A.ZIP", "A.ZIP"], b"", [], {}, None,
     {"A.ZIP": "UL"},
     [uploaded("A.ZIP"), refused("A.ZIP", "already on the BBS", "sent twice"), *totals("A.ZIP")],
     ["A.ZIP is already on the BBS and was not added."], ["A.ZIP"]),
    ("two files of the same name in HS.LOG",
     ["A.ZIP", "a.zip"], None, b"", [], {}, None,
     {"A.ZIP": "UL", "a.zip": None},
     [uploaded("A.ZIP"), refused("a.zip", "already on the BBS", "erased"), *totals("A.ZIP")],
     ["a.zip is already on the BBS and was not added."], ["A.ZIP"]),
    ("only in a partial last record",
     ["GAME.ZIP"], None, PARTIAL_GAME, [], {}, None,
     {"GAME.ZIP": "UL"},
     [uploaded("GAME.ZIP"), *totals("GAME.ZIP")], [], ["GAME.ZIP"]),
    ("another node takes the name before the move, KILL_BAD_UL on",
     ["A.ZIP", "B.ZIP"], None, b"", [], {}, OTHER_NODE_TESTER,
     {"A.ZIP": None, "B.ZIP": "UL"},
     [refused("A.ZIP", "already on the BBS", "erased"), uploaded("B.ZIP"), *totals("B.ZIP")],
     ["A.ZIP is already on the BBS and was not added."], ["B.ZIP"]),
    ("another node takes the name before the move, KILL_BAD_UL off",
     ["A.ZIP", "B.ZIP"], None, b"", [], {"KILL_BAD_UL": "N"}, OTHER_NODE_TESTER,
     {"A.ZIP": "HSUP", "B.ZIP": "UL"},
     [refused("A.ZIP", "already on the BBS", "left in HS_UL_DIR"), uploaded("B.ZIP"),
      *totals("B.ZIP")],
     ["A.ZIP is already on the BBS and was not added."], ["B.ZIP"]),
]


@pytest.mark.parametrize("case", DUPES, ids=[c[0] for c in DUPES])
def test_duplicate_check(bbs, case):
    _, received, lines, records, on_disk, config, tester, where, log, notices, credit = case
    bbs.config["DUPE_CHECK"] = "Y"
    if tester:
        write_tester(bbs, tester.replace("$UL", bbs.path("UL")))
    checks_tree(bbs, received, lines, records, on_disk, config)
    before = bbs.snapshot()
    if tester:
        before["UL/A.ZIP"] = OTHER_NODE
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == credit
    check_outcome(bbs, before, r, where, [record(n, describe(n)) for n in credit], log, notices,
                  credit)


@pytest.mark.parametrize("value", [None, "N", "y"])
def test_duplicate_check_off_stops_with_5_as_before(bbs, value):
    if value is not None:
        bbs.config["DUPE_CHECK"] = value
    checks_tree(bbs, ["A.ZIP", "GAME.ZIP", "NEW.ZIP"], on_disk=[("GAME.ZIP", b"on disk")])
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    assert r.code == 5, r.screen
    assert r.screen.endswith(b"\r\n") and b"Runtime error 005 at " in r.screen
    assert r.described == []
    check_outcome(bbs, before, r, {"A.ZIP": "UL", "GAME.ZIP": "HSUP", "NEW.ZIP": "HSUP"},
                  [record("A.ZIP")], [uploaded("A.ZIP")], [], None, journal=True)


# --- the upload tester ----------------------------------------------------------

def failed_line(reason, outcome, said=None, name="A.ZIP"):
    """The sysop log line of a file the tester found bad (exit code 1) or
    could not test, with the tester's last line of output when it said
    something."""
    why = ("upload test, " if reason == "exit code 1" else "could not be tested, ") + reason
    line = refused(name, why, outcome)
    return line + (f'\r\n - TOVRA tester on "{name}": {said}' if said else "")


# name, the tester's lines for A.ZIP, settings, files already in BAD;
# where A.ZIP ends, its sysop log line (None: uploaded). Only exit code 1
# destroys: every other end of the tester leaves the file where it is, or
# in BAD_UL_DIR, even with KILL_BAD_UL on (the default here).
TESTERS = [
    ("exit 0", "exit 0", {}, [], "UL", None),
    ("exit 1", "exit 1", {"KILL_BAD_UL": "N"}, [], "HSUP",
     failed_line("exit code 1", "left in HS_UL_DIR")),
    ("exit 1, KILL_BAD_UL on", 'echo "$2: Eicar-Test-Signature FOUND"; echo; exit 1', {}, [],
     None, failed_line("exit code 1", "erased", "A.ZIP: Eicar-Test-Signature FOUND")),
    ("exit 1, BAD_UL_DIR set", "exit 1", {"BAD_UL_DIR": "C:\\BAD\\"}, [], "BAD",
     failed_line("exit code 1", "moved to BAD_UL_DIR")),
    ("exit 1, BAD_UL_DIR holds the name", "exit 1", {"BAD_UL_DIR": "C:\\BAD\\"},
     [("a.zip", b"an earlier bad file")], "HSUP",
     failed_line("exit code 1", "left in HS_UL_DIR, its name is taken in BAD_UL_DIR")),
    ("exit 2, the scanner's error", "echo 'LibClamAV Error: no database' >&2; exit 2", {}, [],
     "HSUP", failed_line("exit code 2", "left in HS_UL_DIR", "LibClamAV Error: no database")),
    ("exit 3, BAD_UL_DIR set", "exit 3", {"BAD_UL_DIR": "C:\\BAD\\"}, [], "BAD",
     failed_line("exit code 3", "moved to BAD_UL_DIR")),
    ("killed by a signal", "kill -KILL $$", {}, [], "HSUP",
     failed_line("signal 9 (KILL)", "left in HS_UL_DIR")),
    ("crashed", "kill -SEGV $$", {"BAD_UL_DIR": "C:\\BAD\\"}, [], "BAD",
     failed_line("signal 11 (SEGV)", "moved to BAD_UL_DIR")),
    ("the time limit", "printf 'scanning\\033[5m\\a...\\r\\n'; exec sleep 600",
     {"UL_TEST_SECS": "1"}, [], "HSUP",
     failed_line("timed out", "left in HS_UL_DIR", "scanning?[5m?...")),
    ("deletes the file", 'rm -f "$1"', {}, [], None, failed_line("file removed", None)),
    ("leaves a link in its place", 'rm -f "$1"; ln -s /etc/passwd "$1"', {}, [], None,
     failed_line("not a regular file", "left in HS_UL_DIR")),
    ("not there", None, {"UL_TEST": "C:\\BIN\\NONE.SH"}, [], "HSUP",
     failed_line("could not be started", "left in HS_UL_DIR")),
    ("not executable", "exit 0", {}, [], "HSUP",
     failed_line("could not be started", "left in HS_UL_DIR")),
]


@pytest.mark.parametrize("case", TESTERS, ids=[c[0] for c in TESTERS])
def test_upload_tester(bbs, case):
    name, body, config, in_bad, where, line = case
    write_tester(bbs, body or "exit 0")
    # A tester that cannot be started fails every file.
    every_file = name in ("not there", "not executable")
    if name == "not executable":
        os.chmod(bbs.path("BIN", "TEST.SH"), 0o644)
    os.makedirs(bbs.path("BAD"), exist_ok=True)
    for n, data in in_bad:
        bbs.write("BAD/" + n, data)
    checks_tree(bbs, ["A.ZIP", "B.ZIP"], config=config)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    if name == "leaves a link in its place":
        assert os.readlink(bbs.path("HSUP", "A.ZIP")) == "/etc/passwd"
        os.remove(bbs.path("HSUP", "A.ZIP"))
    files = [n for n, passed in (("A.ZIP", where == "UL"), ("B.ZIP", not every_file)) if passed]
    log = [uploaded("A.ZIP") if "A.ZIP" in files else line,
           uploaded("B.ZIP") if "B.ZIP" in files else line.replace("A.ZIP", "B.ZIP"),
           *totals(*files)]
    notices = ["Testing A.ZIP...", "Testing B.ZIP..."]
    bad = line is not None and "upload test, exit code 1" in line
    for n in ("A.ZIP", "B.ZIP"):
        told = (f"{n} did not pass the upload test and was not added.",
                f"{n} could not be tested and was not added.")
        if n in files:
            assert not any(t.encode() in r.everything for t in told), n
        else:
            notices.append(told[0] if bad else told[1])
    check_outcome(bbs, before, r, {"A.ZIP": where, "B.ZIP": where if every_file else "UL"},
                  [record(n, describe(n)) for n in files], log, notices, files)
    assert r.described == files
    assert r.everything.index(b"Testing A.ZIP") < r.everything.index(b"Testing B.ZIP")


def test_tester_output_reaches_only_the_local_screen(bbs):
    write_tester(bbs, "echo OUT-OF-THE-TESTER; echo ERR-OF-THE-TESTER >&2; exit 1")
    checks_tree(bbs, ["A.ZIP", "B.ZIP"], config={"KILL_BAD_UL": "N"})
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert b"OUT-OF-THE-TESTER\r\n" in r.screen and b"ERR-OF-THE-TESTER\r\n" in r.screen
    assert b"-OF-THE-TESTER" not in r.everything
    assert b"A.ZIP did not pass the upload test and was not added.\r\n" in r.everything


def test_tester_reads_no_key_of_the_caller(bbs):
    """On a `stdio` line standard input is the caller's line: the tester
    gets /dev/null instead, and what the caller typed ahead stays his."""
    go = bbs.path("GO")
    write_tester(bbs, f"while [ ! -e '{go}' ]; do sleep 0.05; done; "
                      f'cat > "{bbs.path("STDIN.TXT")}"; exit 0')
    checks_tree(bbs, ["A.ZIP"])
    r = bbs.start(stdio=True)
    r.caller.expect_exact(b"Testing A.ZIP...\r\n")
    r.caller.send("typed ahead\r")
    bbs.write("GO", b"")
    r.caller.expect_exact(b"Enter the description for A.ZIP\r\n=>")
    r.finish()
    assert r.code == 0, r.screen
    assert bbs.read("STDIN.TXT") == b""
    assert bbs.read("UL/ULDIR.DAT") == record("A.ZIP", "typed ahead")


def test_tester_outliving_its_limit_ends_with_its_group(bbs):
    """A tester that ignores SIGTERM and leaves a grandchild that does too:
    at UL_TEST_SECS the group gets SIGTERM, a few seconds later SIGKILL,
    and the run goes on (the communicate of finish() waits at most
    TIMEOUT)."""
    pids = bbs.path("PIDS")
    write_tester(bbs, f"trap '' TERM; (trap '' TERM; while :; do sleep 1; done) & "
                      f"echo $$ $! > '{pids}'; while :; do wait; done")
    checks_tree(bbs, ["A.ZIP", "B.ZIP"], config={"UL_TEST_SECS": "1"})
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert bbs.read("BBS/SYSOP.LOG").split(b"\r\n")[1] == failed_line(
        "timed out", "left in HS_UL_DIR").encode()
    assert os.path.exists(bbs.path("HSUP", "A.ZIP"))
    for pid in bbs.read("PIDS").split():
        wait_for(f"the end of {pid}", lambda: not alive(int(pid)))


# Testers whose output never pauses, with newlines and without.
FLOODS = [("yes", "exec yes", "y"),
          ("no newline", "exec tr -d '\\n' </dev/zero", "?" * 51)]


@pytest.mark.parametrize("case", FLOODS, ids=[c[0] for c in FLOODS])
def test_a_tester_whose_output_never_pauses_ends_at_its_limit(bbs, tmp_path, case):
    """The output is read in bounded pieces, between which the time limit
    is looked at: the tester is ended at UL_TEST_SECS (3), the file being
    one that could not be tested because it "timed out", and the door's
    peak memory stays small (a line held for the screen is cut at 256
    bytes)."""
    _, body, said = case
    pid_file = bbs.path("TESTER.PID")
    write_tester(bbs, f"echo $$ > '{pid_file}'; {body}")
    checks_tree(bbs, ["A.ZIP"], config={"UL_TEST_SECS": "3"})
    before = bbs.snapshot()
    master, slave = os.openpty()
    # The program under GNU time, which writes its peak (the program forked
    # from time's small process, not from the test's large one, whose
    # memory a child's peak would include); its clock faketime's, preloaded.
    log = tmp_path / "time.log"
    proc = start_in_door(bbs, os.ttyname(slave), extra_env=faketime_env("1995-03-05 14:05:00"),
                         wrapper=["/usr/bin/time", "-f", "%M", "-o", str(log)],
                         stdout=subprocess.DEVNULL)
    try:
        _, err = proc.communicate(timeout=TIMEOUT)
    finally:
        # A run that never ends: its tester goes first, then the run ends.
        if proc.returncode is None and os.path.exists(pid_file):
            with contextlib.suppress(ProcessLookupError, ValueError):
                os.kill(int(bbs.read("TESTER.PID")), signal.SIGKILL)
            proc.communicate(timeout=TIMEOUT)
        os.close(master)
        os.close(slave)
    assert proc.returncode == 0 and b"Caught" not in err, (proc.returncode, err)
    peak_kb = int(log.read_text().splitlines()[-1])
    assert peak_kb < 16 * 1024, f"{peak_kb} KB resident at the peak"
    before.pop("TESTER.PID", None)
    os.remove(pid_file)
    check_outcome(bbs, before, None, {"A.ZIP": "HSUP"}, [],
                  [failed_line("timed out", "left in HS_UL_DIR", said)], [], None)


def alive(pid):
    """Whether process `pid` is there and no zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_tester_arguments_reach_it_as_they_are(tmp_path):
    """The received file's host path, its name and the uploader's name,
    each one argument however many blanks, quotes and $(...) they hold;
    nothing runs them through a shell."""
    bbs = Bbs(tmp_path / "a dir 'with' \"quotes\" $(touch PWNED) `touch PWNED2`")
    name = "$(ID)'\"`.ZIP"
    # The tester finds the tree through the environment it inherits.
    bbs.write("BIN/TEST.SH", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$TOVRA_DRIVE_C/ARGS\"\n")
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    bbs.config["UL_TEST"] = "C:\\BIN\\TEST.SH"
    checks_tree(bbs, [name])
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert bbs.read("ARGS") == f"3\n{bbs.path('HSUP', name)}\n{name}\nJohn Smith\n".encode()
    assert os.path.exists(bbs.path("UL", name))
    for where in (tmp_path, bbs.root, bbs.path("DOOR"), bbs.path("HSUP")):
        assert not {"PWNED", "PWNED2", "ID"} & set(os.listdir(where)), where


def test_tester_may_put_another_file_in_place(bbs):
    """A tester that repacks the file (a BBS advertisement added) passes
    it: the file moved is the one it left."""
    write_tester(bbs, "printf 'repacked' > \"$1.new\"; mv \"$1.new\" \"$1\"; exit 0")
    checks_tree(bbs, ["A.ZIP"])
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert bbs.read("UL/A.ZIP") == b"repacked"
    assert bbs.read("UL/ULDIR.DAT") == record("A.ZIP", describe("A.ZIP"))


# --- names longer than a DOS name ------------------------------------------------

# Two that share their first 12 characters (the cut made them one name,
# "StarTrader-2", a record already on the BBS), and one of 13.
LONG_NAMES = ["StarTrader-2.1-final.zip", "StarTrader-2.1-beta.zip", "THIRTEEN.ZIPS"]
FAILED_LONG = "Broken-Upload.ZIP"
CUT_NAME = upload_record("StarTrader-2", "An older upload", 10, "Arnold Anders", "01/02/95",
                         3654, 1)


@pytest.mark.parametrize("config", [{}, {"DUPE_CHECK": "Y"}, {"KILL_BAD_UL": "N"},
                                    {"DUPE_CHECK": "Y", "KILL_BAD_UL": "N"}],
                         ids=["defaults", "DUPE_CHECK", "KILL_BAD_UL off", "both"])
def test_names_longer_than_a_dos_name_are_left_alone(bbs, config):
    """Never cut to 12 characters: each such line is left alone with the
    notice, its file neither moved, erased nor recorded, and the run goes
    on with the next line."""
    bbs.config.update(config)
    for name in LONG_NAMES + [FAILED_LONG, "OK.ZIP"]:
        bbs.write("HSUP/" + name, content(name))
    bbs.write("UL/StarTrader-2", b"on the BBS under the cut name")
    lines = [hs_line("H", len(content(n)), "C:\\HSUP\\" + n) for n in LONG_NAMES[:2]]
    lines.append(hs_line("E", len(content(FAILED_LONG)), "C:\\HSUP\\" + FAILED_LONG))
    lines += [hs_line("H", len(content(n)), "C:\\HSUP\\" + n) for n in LONG_NAMES[2:] + ["OK.ZIP"]]
    bbs.standard([JOHN], 0, lines, uploads=CUT_NAME)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert r.described == ["OK.ZIP"]
    kill = bbs.config["KILL_BAD_UL"] == "Y"
    alone = LONG_NAMES[:2] + ([FAILED_LONG] if kill else []) + LONG_NAMES[2:]
    log = [f' - TOVRA left alone "C:\\HSUP\\{n}": a name longer than a DOS name' for n in alone]
    check_outcome(bbs, before, r, {n: "HSUP" for n in LONG_NAMES + [FAILED_LONG, "OK.ZIP"]}
                  | {"OK.ZIP": "UL"}, [record("OK.ZIP", describe("OK.ZIP"))],
                  log + [uploaded("OK.ZIP"), *totals("OK.ZIP")], [], ["OK.ZIP"])
    assert r.screen.count(b"HS.LOG line left alone, a name longer than a DOS name: ") == len(alone)


# The stand-in clamscan: it has the signature database STANDIN_DB; asked
# for another (clamscan's default, /var/lib/clamav, when no --database is
# given) it finds none and exits 2, as Debian's does before freshclam has
# run. With its database it finds a virus in any file whose name holds
# EICAR, and names the file by the host path it was given, as clamscan does.
STANDIN_CLAMSCAN = """#!/bin/sh
db=/var/lib/clamav
for a; do
  case $a in --database=*) db=${a#--database=} ;; esac
  file=$a
done
if [ "$db" != "$STANDIN_DB" ]; then
  echo "LibClamAV Error: cli_loaddbdir(): No supported database files found in $db" >&2
  echo "ERROR: Can't open file or directory"
  exit 2
fi
case $file in *EICAR*) echo "$file: Win.Test.EICAR_HDB-1 FOUND"; exit 1 ;; esac
exit 0
"""
# The stand-in 7zz: Debian's real one, that reads no RAR wherever it came
# from.
STANDIN_7ZZ = """#!/bin/sh
if [ "$1" = i ]; then
  {seven} i | {grep} -v '  Rar'
  exit 0
fi
exec {seven} "$@"
"""


def example_tester_path(bbs, clamscan, arc=True):
    """The PATH the example tester sees: a directory of its own holding
    the stand-in 7zz, the stand-in clamscan (when `clamscan`), Debian's arc
    (when `arc`) and the system programs it calls, and nothing else,
    whatever is installed."""
    seven = system_tool("7zz")
    assert seven, "7zz is missing: bash .ci/install-deps"
    bin_dir = bbs.path("PATH")
    os.makedirs(bin_dir)
    for name in ("tr", "awk", "head") + (("arc",) if arc else ()):
        assert system_tool(name), f"{name} is missing: bash .ci/install-deps"
        os.symlink(system_tool(name), os.path.join(bin_dir, name))
    scripts = {"7zz": STANDIN_7ZZ.format(seven=seven, grep=system_tool("grep"))}
    if clamscan:
        scripts["clamscan"] = STANDIN_CLAMSCAN
    for name, text in scripts.items():
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(bin_dir, name), 0o755)
    return bin_dir


WHOLE = archive("zip", [("GAME.EXE", bytes(range(256)) * 64)])
WHOLE_ARC = archive("arc", [("GAME.EXE", bytes(range(256)) * 64)])
EXAMPLE_FILES = {"GOOD.ZIP": WHOLE, "CUT.ZIP": WHOLE[:len(WHOLE) // 2],
                 "TEXT.ZIP": b"no archive\r\n" * 20, "GOOD.LZH": archive("lzh", [("A", b"a" * 999)]),
                 "EICAR.COM": b"X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR", "GAME.RAR": b"Rar!\x1a\x07\x00 x",
                 "README.TXT": b"plain text\r\n", "GOOD.ARC": WHOLE_ARC,
                 "CUT.ARC": WHOLE_ARC[:len(WHOLE_ARC) // 2]}
DAMAGED = ' - TOVRA refused "{0}": upload test, exit code 1; erased\r\n' \
          ' - TOVRA tester on "{0}": ul-test.sh: {0} is a damaged archive'
# The line names the file on the BBS and what clamscan said first.
NO_DATABASE = ' - TOVRA refused "{0}": could not be tested, exit code 2; left in HS_UL_DIR\r\n' \
              ' - TOVRA tester on "{0}": ul-test.sh: clamscan could not scan {0} (exit code 2): ' \
              'LibClamAV Error: cli_loaddbdir(): No supported database files found'
ALL_BUT_ARC = ["GOOD.ZIP", "GOOD.LZH", "EICAR.COM", "GAME.RAR", "README.TXT"]

# name, clamscan there, arc there, UL_TEST_CLAMAV_DB; the files put in
# place, the sysop log line of each other file (KILL_BAD_UL on, no
# BAD_UL_DIR).
EXAMPLES = [
    ("no clamscan", False, True, None, ALL_BUT_ARC + ["GOOD.ARC"],
     {"CUT.ZIP": DAMAGED, "TEXT.ZIP": DAMAGED, "CUT.ARC": DAMAGED}),
    # An ARC archive is tested only where arc is installed.
    ("no clamscan, no arc", False, False, None, ALL_BUT_ARC + ["GOOD.ARC", "CUT.ARC"],
     {"CUT.ZIP": DAMAGED, "TEXT.ZIP": DAMAGED}),
    # The line keeps the signature's name, however long the host path.
    ("clamscan with its database named", True, True, "/srv/clamav",
     ["GOOD.ZIP", "GOOD.LZH", "GAME.RAR", "README.TXT", "GOOD.ARC"],
     {"CUT.ZIP": DAMAGED, "TEXT.ZIP": DAMAGED, "CUT.ARC": DAMAGED,
      "EICAR.COM": ' - TOVRA refused "{0}": upload test, exit code 1; erased\r\n'
                   ' - TOVRA tester on "{0}": EICAR.COM: Win.Test.EICAR_HDB-1 FOUND'}),
    # clamscan installed, no signatures yet: nothing erased.
    ("clamscan without a database", True, True, None, [],
     {n: NO_DATABASE for n in EXAMPLE_FILES}),
]


@pytest.mark.parametrize("case", EXAMPLES, ids=[c[0] for c in EXAMPLES])
def test_the_example_tester(tmp_path, case):
    """share/ul-test.sh, the README's example, on a PATH of the test's
    own: archives that 7zz (or arc) finds whole pass, damaged ones and text
    named as an archive are bad, a kind it cannot read passes untested,
    other files pass; clamscan's virus is bad, its error leaves every file
    where it is. The files lie at a host path longer than a sysop log line:
    the lines name the file on the BBS, never the path."""
    _, clamscan, arc, database, placed, refusals = case
    bbs = Bbs(tmp_path / ("a-host-directory-with-a-name-longer-than-a-sysop-log-line-" * 2) / "c")
    assert len(bbs.path("HSUP", "EICAR.COM")) > 79
    with open(os.path.join(ROOT, "share", "ul-test.sh"), "rb") as f:
        bbs.write("BIN/UL-TEST.SH", f.read())
    os.chmod(bbs.path("BIN", "UL-TEST.SH"), 0o755)
    env = {"PATH": example_tester_path(bbs, clamscan, arc), "STANDIN_DB": "/srv/clamav"}
    if database:
        env["UL_TEST_CLAMAV_DB"] = database
    for name, data in EXAMPLE_FILES.items():
        bbs.write("HSUP/" + name, data)
    bbs.config.update({"UL_TEST": "C:\\BIN\\UL-TEST.SH"})
    bbs.standard([JOHN], 0,
                 [hs_line("H", len(d), "C:\\HSUP\\" + n) for n, d in EXAMPLE_FILES.items()])
    r = run_collecting(bbs, describe, preload=True, extra_env=env)  # no faketime on this PATH
    assert r.code == 0, r.screen
    assert r.described == placed
    log = bbs.read("BBS/SYSOP.LOG").decode("latin-1")
    assert bbs.root not in log
    for name, data in EXAMPLE_FILES.items():
        if name in placed:
            assert bbs.read("UL/" + name) == data, name
            continue
        verdict, said = refusals[name].format(name).split("\r\n")
        line = verdict + "\r\n" + said[:79]  # the tester's line cut to fit
        assert line + "\r\n" in log, (name, log)
        erased = "erased" in line
        assert os.path.exists(bbs.path("HSUP", name)) != erased, name

@pytest.mark.parametrize("database,finding", [
    (None, "ul-test.sh: clamscan could not scan TOVRACHK.TXT (exit code 2): LibClamAV Error: "
           "cli_loaddbdir(): No supported database files found in /var/lib/clamav"),
    ("/srv/clamav", None),
], ids=["clamscan without its signatures", "clamscan with them"])
def test_check_tries_the_example_tester_first(bbs, database, finding):
    """The sysop's first day: ClamAV installed without its signatures holds
    every upload as "could not be tested"; tovra-inspect check says so
    before a caller meets it, naming UL_TEST with the tester's last line,
    and says nothing once the signatures are there."""
    from test_inspect_check import INSPECT
    with open(os.path.join(ROOT, "share", "ul-test.sh"), "rb") as f:
        bbs.write("BIN/UL-TEST.SH", f.read())
    os.chmod(bbs.path("BIN", "UL-TEST.SH"), 0o755)
    bbs.config.update({"UL_TEST": "C:\\BIN\\UL-TEST.SH", "BAD_UL_DIR": "C:\\BAD\\"})
    os.makedirs(bbs.path("BAD"))
    bbs.standard([JOHN], 0, [])
    env = dict(bbs.env("stdio"), PATH=example_tester_path(bbs, True), STANDIN_DB="/srv/clamav")
    if database:
        env["UL_TEST_CLAMAV_DB"] = database
    before = bbs.snapshot()
    r = subprocess.run([INSPECT, "--json", "check"], cwd=bbs.path("DOOR"), env=env,
                       capture_output=True, timeout=TIMEOUT)
    assert r.stderr == b""
    problems = json.loads(r.stdout)["config_problems"]
    if finding is None:
        assert r.returncode == 0 and problems == [], problems
    else:
        assert r.returncode == 1
        assert problems == [{"problem": "ul_test_fails", "key": "UL_TEST",
                             "value": "C:\\BIN\\UL-TEST.SH", "read": "could not be tested, exit code 2",
                             "detail": finding}]
    assert bbs.snapshot() == before
