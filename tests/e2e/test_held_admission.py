"""Held files admitted: a file that a run moved to BAD_UL_DIR because the
upload tester could not test it (ClamAV without its signatures) is kept in
the node's list of held files, .tovra\\TOVRA.HLD, with its uploader, the size
HS/Link gave and why; tovra-inspect check lists it; once the sysop has
fixed the tester, `tovra --admit NAME` in the node directory tests it again
and puts it in place for its uploader as the run would have: moved into
TAG_UL_DIR, its record with his name and "?", its sysop log lines, his
credit. A refusal changes no byte of the tree; a kill during the
admission is finished, exactly once, by the next run or the next
admission. Records and the held list are decoded with the tests' own
encoders (bbs.py)."""
import json
import os
import subprocess

import pytest

import invariants
from bbs import (BINARY, FAKETIME, STRACE, TIMEOUT, UPLOAD_SIZE, Bbs, StraceLog, crlf, describe,
                 faketime_env, held_list, held_list_bytes, hs_line, real6, split_records,
                 strace_wrapper, upload_record, user_record, wait_for)
from test_content_duplicates import index_command
from test_inspect_check import INSPECT, _config
from test_journal_validation import ADMIT
from test_journal_validation import journal as forged_journal
from test_journal_validation import step as journal_step

ADA = user_record("ADA LOVELACE", kbytes=10, count=1)
JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
HELD_BACK = user_record("HELD BACK", kbytes=77, count=3, held=True)
GAME = bytes(range(256)) * 20  # 5120 bytes: 40 blocks, 5K
BLOCKS, KBYTES = 40, 5
HELD_AT = "1995-03-05 14:05:00"     # day 3715
ADMITTED_AT = "1995-03-07 10:00:00"  # day 3717
NO_DATABASE = "LibClamAV Error: no signatures"
REASON = "could not be tested, exit code 2"
HELD_LINES = [f' - TOVRA refused "GAME.ZIP": {REASON}; moved to BAD_UL_DIR',
              f' - TOVRA tester on "GAME.ZIP": {NO_DATABASE}']


def write_tester(bbs, body):
    """UL_TEST, C:\\BIN\\TEST.SH: `body` for every file."""
    bbs.write("BIN/TEST.SH", "#!/bin/sh\n" + body + "\n")
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)


def held_tree(bbs, caller=1):
    """A node whose run held GAME.ZIP, uploaded by record `caller`, in
    BAD_UL_DIR: its tester could not test it (exit code 2)."""
    bbs.config.update({"UL_TEST": "C:\\BIN\\TEST.SH", "BAD_UL_DIR": "C:\\BAD\\"})
    os.makedirs(bbs.path("BAD"))
    write_tester(bbs, f"echo '{NO_DATABASE}'\nexit 2")
    bbs.write("HSUP/GAME.ZIP", GAME)
    bbs.standard([ADA, JOHN, HELD_BACK], caller, [hs_line("H", len(GAME), "C:\\HSUP\\GAME.ZIP")],
                 uploads=upload_record("OLD.ZIP", "An old file", 10, "Ada Lovelace", "01/02/95",
                                       3654, 1))
    r = bbs.run_answering(describe, when=HELD_AT)
    assert r.code == 0, r.screen
    assert r.described == []
    assert bbs.read("BAD/GAME.ZIP") == GAME
    assert bbs.read("BBS/SYSOP.LOG") == crlf("Earlier line", *HELD_LINES)
    # The tester mended: it passes the file, given its name and uploader.
    write_tester(bbs, '[ "$2" = GAME.ZIP ] && [ -f "$1" ] && echo "tested $2 of $3"')


def admit(bbs, name="GAME.ZIP", when=ADMITTED_AT, wrapper=None, args=None):
    argv = (list(wrapper) if wrapper else [FAKETIME, when]) + [BINARY] + (
        args if args is not None else ["--admit", name])
    return subprocess.run(argv, cwd=bbs.path("DOOR"), env=bbs.env("/dev/tovra-no-line"),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)


def admit_killed_at_its_move(bbs, tmp_path):
    """An admission killed as it moves the file out of BAD_UL_DIR."""
    log = tmp_path / "strace.log"
    paths = [bbs.path("BAD"), bbs.path("UL"), bbs.path("DOOR", ".tovra", "TOVRA.JNL")]
    first = admit(bbs, wrapper=strace_wrapper(log, paths, ["renameat2:signal=SIGKILL:when=1"],
                                              when=ADMITTED_AT))
    assert first.returncode == -9 and StraceLog(log).injected_signal(), first.stderr


def check_json(bbs, when=ADMITTED_AT):
    r = subprocess.run([FAKETIME, when, INSPECT, "--json", "--no-tester", "check"],
                       cwd=bbs.path("DOOR"), env=dict(bbs.env("stdio"), NO_FAKE_STAT="1"),
                       capture_output=True, timeout=TIMEOUT)
    assert r.stderr == b"", r.stderr
    return json.loads(r.stdout)


def admitted_lines(held=False):
    return [f' - TOVRA uploaded "GAME.ZIP" = {KBYTES}K',
            f' - TOVRA admitted "GAME.ZIP" from BAD_UL_DIR (held: {REASON})',
            f" - Totaling 1 files in {KBYTES} Kbytes - finished 10:00 am",
            "-- TOVRA: File not credited until validated" if held else
            "-- TOVRA: File credited upon upload"]


@pytest.mark.parametrize("caller", [1, 2], ids=["credited", "uploads wait for validation"])
def test_a_held_file_is_put_in_place_once_the_tester_is_fixed(bbs, caller):
    held_tree(bbs, caller)
    uploader = ["Ada Lovelace", "John Smith", "Held Back"][caller]
    held_day = 3715
    assert held_list(bbs.read("DOOR/.tovra/TOVRA.HLD")) == [
        ("held", "GAME.ZIP", caller, uploader, BLOCKS, KBYTES, held_day, REASON, NO_DATABASE)]
    # check lists it with its uploader, its age and why.
    listed = check_json(bbs)["in_bad_ul_dir"]
    assert listed == [{"name": "GAME.ZIP", "name_hex": listed[0]["name_hex"], "days": 2,
                       "held": True, "caller": caller, "uploader": uploader,
                       "uploader_hex": listed[0]["uploader_hex"], "reason": REASON,
                       "reason_hex": listed[0]["reason_hex"], "output": NO_DATABASE,
                       "output_hex": listed[0]["output_hex"]}]
    before = bbs.snapshot()

    r = admit(bbs, "game.zip")  # letters folded, as DOS names are
    assert r.returncode == 0, (r.stdout, r.stderr)
    assert r.stderr == b""
    held = caller == 2
    assert r.stdout == crlf("Testing GAME.ZIP...", f"tested GAME.ZIP of {uploader}",
                            f"GAME.ZIP is in place in C:\\UL\\ for {uploader}" +
                            (": not credited until validated." if held else ", who is credited."))
    after = bbs.snapshot()
    assert after.pop("UL/GAME.ZIP") == GAME
    assert "BAD/GAME.ZIP" not in after and "DOOR/.tovra/TOVRA.JNL" not in after
    # The record the run would have written, dated the day it was admitted.
    assert after.pop("UL/ULDIR.DAT") == before.pop("UL/ULDIR.DAT") + upload_record(
        "GAME.ZIP", "?", BLOCKS, uploader, "03/07/95", 3717, 3 if held else 1)
    assert after.pop("BBS/SYSOP.LOG") == before.pop("BBS/SYSOP.LOG") + crlf(*admitted_lines(held))
    users = split_records(after.pop("BBS/USERS.LST"), 585)
    want = split_records(before.pop("BBS/USERS.LST"), 585)
    if not held:
        rec = bytearray(want[caller])
        rec[452:458] = real6(1234 + KBYTES)
        rec[474:476] = (7 + 1).to_bytes(2, "little")
        want[caller] = bytes(rec)
    assert users == want
    entry = ("GAME.ZIP", caller, uploader, BLOCKS, KBYTES, held_day, REASON, NO_DATABASE)
    assert held_list(after.pop("DOOR/.tovra/TOVRA.HLD")) == [("held", *entry), ("released", *entry)]
    before.pop("BAD/GAME.ZIP")
    before.pop("DOOR/.tovra/TOVRA.HLD")
    # TOVRA.DON, what the last run did of HS.LOG, as it was.
    assert after == before
    assert check_json(bbs)["in_bad_ul_dir"] == []

    again = admit(bbs)
    assert again.returncode == 65
    assert again.stderr == b"GAME.ZIP is not held: it was admitted already.\r\n"


def _replaced(bbs):
    # The same bytes, another file (made while the held one still is, so
    # that it cannot have its inode).
    bbs.write("BAD/NEW.TMP", GAME)
    os.replace(bbs.path("BAD", "NEW.TMP"), bbs.path("BAD", "GAME.ZIP"))


def _changed(bbs):
    with open(bbs.path("BAD", "GAME.ZIP"), "ab") as f:
        f.write(b"more")


def _another_user(bbs):
    users = split_records(bbs.read("BBS/USERS.LST"), 585)
    users[1] = user_record("MARY ROE")
    bbs.write("BBS/USERS.LST", b"".join(users))


def _on_the_bbs(bbs):
    bbs.write("UL/ULDIR.DAT", bbs.read("UL/ULDIR.DAT") + upload_record(
        "game.zip", "Already here", 3, "Ada Lovelace", "03/06/95", 3716, 1))


NOT_HELD = 65
TESTER = 66
TAKEN = 67
# name, what is done to the held tree, the name asked for; the exit code
# and the line on standard error.
REFUSALS = [
    ("a name never held", None, "OTHER.ZIP", NOT_HELD,
     "OTHER.ZIP is not held: no run on this node moved a file of that name to C:\\BAD\\."),
    ("a file put in BAD_UL_DIR by hand", lambda bbs: bbs.write("BAD/HAND.ZIP", b"h"), "HAND.ZIP",
     NOT_HELD, "HAND.ZIP is not held: no run on this node moved a file of that name to C:\\BAD\\."),
    ("the held file gone", lambda bbs: os.unlink(bbs.path("BAD", "GAME.ZIP")), "GAME.ZIP",
     NOT_HELD, "GAME.ZIP is not held: C:\\BAD\\GAME.ZIP is gone."),
    ("another file in its place", _replaced, "GAME.ZIP", NOT_HELD,
     "GAME.ZIP is not held: C:\\BAD\\GAME.ZIP is not the file that was held there."),
    ("the held file changed", _changed, "GAME.ZIP", NOT_HELD,
     "GAME.ZIP is not held: C:\\BAD\\GAME.ZIP is not the file that was held there."),
    ("BAD_UL_DIR no longer set", _config(BAD_UL_DIR=None), "GAME.ZIP", NOT_HELD,
     "GAME.ZIP is not held: tovra.cfg sets no BAD_UL_DIR."),
    ("the uploader's record another's", _another_user, "GAME.ZIP", NOT_HELD,
     "GAME.ZIP is not admitted: record #1 of the user list is no longer John Smith, who "
     "uploaded it."),
    ("the tester finds it bad", lambda bbs: write_tester(bbs, "echo 'GAME.ZIP: Eicar FOUND'\nexit 1"),
     "GAME.ZIP", TESTER, "GAME.ZIP is not admitted: it did not pass the upload test (exit code 1): "
     "GAME.ZIP: Eicar FOUND."),
    ("the tester still cannot test it", lambda bbs: write_tester(bbs, f"echo '{NO_DATABASE}'\nexit 2"),
     "GAME.ZIP", TESTER, f"GAME.ZIP is not admitted: it could not be tested (exit code 2): "
     f"{NO_DATABASE}."),
    ("the tester gone", lambda bbs: os.unlink(bbs.path("BIN", "TEST.SH")), "GAME.ZIP", TESTER,
     "GAME.ZIP is not admitted: it could not be tested (could not be started)."),
    ("its name taken in TAG_UL_DIR", lambda bbs: bbs.write("UL/Game.Zip", b"another"),
     "GAME.ZIP", TAKEN, "GAME.ZIP is not admitted: its name is on the BBS already "
     "(C:\\UL\\ULDIR.DAT or C:\\UL\\)."),
    ("its name on a record", _on_the_bbs, "GAME.ZIP", TAKEN,
     "GAME.ZIP is not admitted: its name is on the BBS already (C:\\UL\\ULDIR.DAT or C:\\UL\\)."),
]


@pytest.mark.parametrize("case", REFUSALS, ids=[c[0] for c in REFUSALS])
def test_a_refusal_changes_nothing(bbs, case):
    _, spoil, name, code, said = case
    held_tree(bbs)
    if spoil:
        spoil(bbs)
    before = bbs.snapshot()
    r = admit(bbs, name)
    assert (r.returncode, r.stderr) == (code, said.encode("latin-1") + b"\r\n"), r.stdout
    assert bbs.snapshot() == before


@pytest.mark.parametrize("args", [["--admit"], ["--admit", "A.ZIP", "B.ZIP"], ["--admit", ""]])
def test_a_bad_command_line_exits_64(bbs, args):
    held_tree(bbs)
    before = bbs.snapshot()
    r = admit(bbs, args=args)
    assert (r.returncode, r.stdout) == (64, b"")
    assert r.stderr == b"usage: tovra --admit NAME  (in the node directory)\n"
    assert bbs.snapshot() == before


def test_an_admission_waits_for_a_run_in_the_node_directory(tmp_path, bbs):
    """One run per node: while another holds the node directory (here the
    test, with the lock a run takes), the admission waits and changes
    nothing; it goes on once the directory is free."""
    import fcntl
    held_tree(bbs)
    before = bbs.snapshot()
    node = os.open(bbs.path("DOOR"), os.O_RDONLY | os.O_DIRECTORY)
    log = tmp_path / "flock.strace"
    try:
        fcntl.flock(node, fcntl.LOCK_EX)
        proc = subprocess.Popen(
            [STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=flock",
             *[f"-E{k}={v}" for k, v in faketime_env(ADMITTED_AT).items()], BINARY, "--admit",
             "GAME.ZIP"], cwd=bbs.path("DOOR"), env=bbs.env("/dev/tovra-no-line"),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        wait_for("the admission's wait for the node directory",
                 lambda: log.exists() and log.read_text().count("EAGAIN") >= 3)
        assert bbs.snapshot() == before
    finally:
        os.close(node)  # the lock goes with it
    out, err = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 0, (out, err)
    assert bbs.read("UL/GAME.ZIP") == GAME


# --- a kill at each step --------------------------------------------------------

MAX_N = 40


def reference(tmp_path_factory_dir):
    bbs = Bbs(tmp_path_factory_dir / "c")
    held_tree(bbs)
    write_tester(bbs, "exit 0")
    r = admit(bbs)
    assert r.returncode == 0, r.stderr
    return bbs.snapshot()


@pytest.fixture(scope="module")
def admitted(tmp_path_factory):
    """The tree after one whole admission."""
    return reference(tmp_path_factory.mktemp("admitted"))


def check_log(log, then_run):
    """The sysop log: the held lines, then each line of the admission once
    (with, at most once, the line that says an interrupted admission was
    completed, and after a door's run the line that says HS.LOG was done)."""
    lines = log.decode("latin-1").split("\r\n")
    assert lines[0] == "Earlier line" and lines[-1] == "", lines
    lines = lines[1:-1]
    assert lines[:2] == HELD_LINES, lines
    lines = [l for l in lines[2:] if not (then_run and invariants.SKIPPED.fullmatch(l.encode()))]
    completed = '-- TOVRA: Completed the interrupted admission of "GAME.ZIP" for John Smith'
    assert lines.count(completed) <= 1, lines
    assert [l for l in lines if l != completed] == admitted_lines(), lines


@pytest.mark.parametrize("then", ["--admit", "run", "pack"],
                         ids=["then --admit", "then a door's run",
                              "then the data file packed and --admit"])
@pytest.mark.parametrize("syscall", ["renameat2", "unlink", "fsync", "write"])
def test_a_kill_at_each_step_is_finished_once(tmp_path, admitted, syscall, then):
    """The next admission finishes the killed one, or the next door's run
    does (then the file is no longer held); after a pack of the data file
    too (OLD.ZIP's record, before the admission's, taken out), its record
    found wherever it lies, never appended twice."""
    then_run = then == "run"
    packed = ("OLD.ZIP",) if then == "pack" else ()
    for n in range(1, MAX_N + 1):
        trace = f"SIGKILL at {syscall} when={n}"
        bbs = Bbs(tmp_path / f"{n}" / "c")
        held_tree(bbs)
        write_tester(bbs, "exit 0")
        paths = [bbs.path(*p.split("/")) for p in (
            "BBS/USERS.LST", "BBS/SYSOP.LOG", "UL/ULDIR.DAT", "UL", "BAD", "DOOR", "DOOR/.tovra",
            "DOOR/.tovra/TOVRA.JNL", "DOOR/.tovra/TOVRA.HLD", "DOOR/.tovra/TOVRA.DON")]
        log = tmp_path / f"{n}" / "strace.log"
        first = admit(bbs, wrapper=strace_wrapper(log, paths, [f"{syscall}:signal=SIGKILL:when={n}"],
                                                  when=ADMITTED_AT))
        if not StraceLog(log).injected_signal():
            assert first.returncode == 0, (trace, first.stderr)
            assert n > 1, "the admission makes no such call"
            print(f"{syscall}: killed at {n - 1} points")
            return
        assert first.returncode == -9, (trace, first.returncode, first.stderr)
        if packed:
            bbs.write("UL/ULDIR.DAT", invariants.packed(bbs.snapshot(), packed)["UL/ULDIR.DAT"])
        if then_run:
            r = bbs.run_answering(describe, when=ADMITTED_AT)
            assert r.code == 0, (trace, r.screen)
            assert r.described == [], trace  # the file is John Smith's, not the caller's
        again = admit(bbs)
        # Finished by the run, or by this admission (its own, or the one it
        # completed): then GAME.ZIP is no longer held.
        assert again.returncode in (0, 65), (trace, again.stderr)
        assert again.returncode == 0 or again.stderr.endswith(b"admitted already.\r\n"), trace
        after = bbs.snapshot()
        check_log(after.pop("BBS/SYSOP.LOG"), then_run)
        want = invariants.packed(admitted, packed)
        want.pop("BBS/SYSOP.LOG")
        after, want = invariants.comparable(after), invariants.comparable(want)
        assert after == want, (trace, sorted(k for k in set(after) | set(want)
                                             if after.get(k) != want.get(k)))
    pytest.fail(f"{syscall}: still killed at call {MAX_N}")


@pytest.mark.parametrize("killed", [False, True], ids=["whole", "killed at its move"])
def test_a_file_the_tester_cleans_is_the_one_put_in_place(tmp_path, bbs, killed):
    """A tester may put another file in the held one's place (a cleaned
    archive): that file is put in place, held in the list meanwhile, so
    that an admission killed after its journal is finished with it."""
    held_tree(bbs)
    write_tester(bbs, 'printf cleaned > "$1.new" && mv "$1.new" "$1"')
    if killed:
        admit_killed_at_its_move(bbs, tmp_path)
        assert os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))
    r = admit(bbs)
    assert r.returncode == 0, r.stderr
    assert bbs.read("UL/GAME.ZIP") == b"cleaned"
    assert not os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))
    log = bbs.read("BBS/SYSOP.LOG").decode("latin-1").split("\r\n")
    assert log.count(admitted_lines()[1]) == 1, log
    entries = held_list(bbs.read("DOOR/.tovra/TOVRA.HLD"))
    assert [e[0] for e in entries] == ["held", "held", "released", "released"], entries
    assert check_json(bbs)["in_bad_ul_dir"] == []


# --- the list's place -------------------------------------------------------------

def test_a_list_an_earlier_release_left_in_the_node_directory_is_taken_in(bbs):
    """An earlier release kept the list in the node directory itself. Where
    no caller's file can lie there (HS/Link receives into C:\\HSUP\\), it is
    the program's: tovra-inspect check reads it as the next run would, and
    the admission (as a run) moves it into .tovra and admits from it."""
    held_tree(bbs)
    os.rename(bbs.path("DOOR", ".tovra", "TOVRA.HLD"), bbs.path("DOOR", "TOVRA.HLD"))
    assert [b["held"] for b in check_json(bbs)["in_bad_ul_dir"]] == [True]
    r = admit(bbs)
    assert r.returncode == 0, r.stderr
    assert bbs.read("UL/GAME.ZIP") == GAME
    assert not os.path.exists(bbs.path("DOOR", "TOVRA.HLD"))
    assert [e[0] for e in held_list(bbs.read("DOOR/.tovra/TOVRA.HLD"))] == ["held", "released"]


HAND = bytes(range(256)) * 5  # 1280 bytes: 10 blocks, 1K
HAND_REASON = "could not be tested, exit code 2"


def _forged(bbs):
    """What a caller who knows HAND.ZIP in BAD_UL_DIR to the nanosecond
    writes for Ada Lovelace: a list of held files that holds it as hers,
    and the journal of its admission for her (tests' own encoders)."""
    st = os.stat(bbs.path("BAD", "HAND.ZIP"))
    held = held_list_bytes([dict(
        state="held", name="HAND.ZIP", device=st.st_dev, inode=st.st_ino, size=st.st_size,
        modified_ns=st.st_mtime_ns, caller=0, caller_name="Ada Lovelace", blocks=10, kbytes=1,
        day=3715, reason=HAND_REASON, output="")])
    journal = forged_journal([journal_step(
        ADMIT, source="C:\\BAD\\HAND.ZIP", target="C:\\UL\\HAND.ZIP",
        record=upload_record("HAND.ZIP", "?", 10, "Ada Lovelace", "03/05/95", 3715, 1), kbytes=1,
        line=' - TOVRA uploaded "HAND.ZIP" = 1K\r\n - TOVRA admitted "HAND.ZIP" from BAD_UL_DIR '
             f'(held: {HAND_REASON})', dev=st.st_dev, ino=st.st_ino)],
        caller=0, name="Ada Lovelace")
    return {"TOVRA.HLD": held, "TOVRA.JNL": journal}


def test_a_list_and_a_journal_a_caller_sends_admit_nothing(bbs):
    """HS/Link receives into the node directory itself (HS_UL_DIR the node
    directory). HAND.ZIP lies in BAD_UL_DIR, put there by the sysop: no run
    held it. Ada sends a TOVRA.HLD that holds it as hers and a TOVRA.JNL
    that admits it for her, beside a file of her own. Neither is the
    program's: her call records and credits her own file alone and leaves
    both where they are, check lists HAND.ZIP as held by no one, and
    tovra --admit HAND.ZIP refuses it as not held, saying that the list in
    the node directory is not read, with no record, move or credit."""
    bbs.config.update({"HS_UL_DIR": "C:\\DOOR\\", "BAD_UL_DIR": "C:\\BAD\\",
                       "UL_TEST": "C:\\BIN\\TEST.SH"})
    write_tester(bbs, "exit 0")
    bbs.write("BAD/HAND.ZIP", HAND)
    mine = bytes(range(256)) * 4  # 1024 bytes: 8 blocks, 1K
    sent = {**_forged(bbs), "MINE.ZIP": mine}
    for name, data in sent.items():
        bbs.write(f"DOOR/{name}", data)
    bbs.standard([ADA, JOHN, HELD_BACK], 0,
                 [hs_line("H", len(d), f"C:\\DOOR\\{n}") for n, d in sent.items()])
    before = bbs.snapshot()

    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert r.described == ["MINE.ZIP"]
    after = bbs.snapshot()
    assert after.pop("UL/MINE.ZIP") == before.pop("DOOR/MINE.ZIP")
    assert after.pop("UL/ULDIR.DAT") == upload_record("MINE.ZIP", "About MINE.ZIP", 8,
                                                      "Ada Lovelace", "03/05/95", 3715, 1)
    before.pop("UL/ULDIR.DAT")
    users = split_records(after.pop("BBS/USERS.LST"), 585)
    assert users == [user_record("ADA LOVELACE", kbytes=11, count=2), JOHN, HELD_BACK]
    before.pop("BBS/USERS.LST")
    assert after.pop("BBS/SYSOP.LOG") == before.pop("BBS/SYSOP.LOG") + crlf(
        "-- TOVRA: TOVRA.JNL in the node directory is not carried out: callers' files come "
        "there; a journal of an earlier release goes to .tovra\\TOVRA.JNL by hand.",
        ' - TOVRA left alone "C:\\DOOR\\TOVRA.HLD": a file the run uses',
        ' - TOVRA left alone "C:\\DOOR\\TOVRA.JNL": a file the run uses',
        ' - TOVRA uploaded "MINE.ZIP" = 1K',
        " - Totaling 1 files in 1 Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload")
    assert invariants.DONE in after and invariants.HELD not in after
    after.pop(invariants.DONE)
    # Both left as they were sent, HAND.ZIP where the sysop put it.
    assert after == before

    assert [(b["name"], b["held"]) for b in check_json(bbs)["in_bad_ul_dir"]] == [
        ("HAND.ZIP", False)]
    before = bbs.snapshot()
    r = admit(bbs, "HAND.ZIP")
    assert (r.returncode, r.stderr) == (65, (
        "HAND.ZIP is not held: no run on this node moved a file of that name to C:\\BAD\\. "
        "(TOVRA.HLD in the node directory is not read: callers' files come there; a list of an "
        "earlier release goes to .tovra\\TOVRA.HLD by hand.)\r\n").encode()), r.stdout
    after = bbs.snapshot()
    # The one line every run on this node writes while the journal is
    # there; nothing else.
    assert after.pop("BBS/SYSOP.LOG") == before.pop("BBS/SYSOP.LOG") + crlf(
        "-- TOVRA: TOVRA.JNL in the node directory is not carried out: callers' files come "
        "there; a journal of an earlier release goes to .tovra\\TOVRA.JNL by hand.")
    assert after == before


@pytest.mark.parametrize("killed", [False, True], ids=["whole", "killed at its move"])
def test_an_admission_makes_no_check_by_content(tmp_path, bbs, killed):
    """With DUPE_CONTENT on and the held file's bytes on the BBS by now
    under another name (COPY.ZIP, indexed), the admission puts the file in
    place as it does without the check, and so does the admission that
    finishes one killed at its move: neither looks for its content."""
    bbs.config["DUPE_CONTENT"] = "Y"
    held_tree(bbs)
    bbs.write("UL/COPY.ZIP", GAME)
    bbs.write("UL/ULDIR.DAT", bbs.read("UL/ULDIR.DAT") + upload_record(
        "COPY.ZIP", "The same bytes", BLOCKS, "Ada Lovelace", "03/06/95", 3716, 1))
    index_command(bbs)
    if killed:
        admit_killed_at_its_move(bbs, tmp_path)
    r = admit(bbs)
    assert r.returncode == 0, r.stderr
    assert bbs.read("UL/GAME.ZIP") == GAME
    assert not os.path.exists(bbs.path("BAD", "GAME.ZIP"))
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert records[-1] == upload_record("GAME.ZIP", "?", BLOCKS, "John Smith", "03/07/95", 3717, 1)
    log = bbs.read("BBS/SYSOP.LOG").decode("latin-1").split("\r\n")
    assert log.count(admitted_lines()[1]) == 1 and not [l for l in log if "copy" in l], log
