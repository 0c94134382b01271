"""A journal is carried out only where nobody else could have written it.

The node's own state lies in a directory of the program's own, .tovra in
the node directory: HS/Link cannot put a file there, so a journal found
there is one the program wrote. With HS/Link receiving into the node
directory itself (HS_UL_DIR = TAG_UL_DIR = the node directory), a caller
may send a TOVRA.JNL, even a real one made on another node of the same
layout: it is his file, left where it is, and records and credits nothing,
then or later. Names a caller sends (TOVRA.J01 to TOVRA.J99 beside a
journal) take none of the names the program sets journals aside under. A
journal or note that an earlier release kept in the node directory itself
is taken in and finished where no caller's file can lie there; where one
can, it is never carried out, the sysop is told, and one he moves into
.tovra by hand is finished.
"""
import json
import os
import shutil
import struct
import subprocess
import zlib

import pytest

import invariants
from bbs import (FAKETIME, FAULT_USERS, TIMEOUT, UPLOAD_SIZE, USER_SIZE, Bbs, crlf, describe,
                 fault_tree, hs_line, real6, split_records, strace_wrapper, upload_record)
from test_inspect_check import INSPECT
from test_journal_validation import journal as forged_journal

ARNOLD, JOHN = 0, 1
STATE = "DOOR/.tovra"
JOURNAL = STATE + "/TOVRA.JNL"
OLD_JOURNAL = "DOOR/TOVRA.JNL"
NOTICE = (b"-- TOVRA: TOVRA.JNL in the node directory is not carried out: callers' files come "
          b"there; a journal of an earlier release goes to .tovra\\TOVRA.JNL by hand.\r\n")


def content(name):
    return (name.encode() * 200)[:640]  # 5 blocks, 1K


def record(name, uploader, description="?"):
    return upload_record(name, description, 5, uploader, "03/05/95", 3715, 1)


def credited(n, files):
    user = bytearray(FAULT_USERS[n])
    kbytes, count = ((10, 1), (1234, 7))[n]
    user[452:458] = real6(kbytes + files)
    user[474:476] = (count + files).to_bytes(2, "little")
    return bytes(user)


def node_directory_tree(bbs, caller, sent, own=()):
    """HS/Link receives into the node directory, which is the upload
    directory too: `sent` (name -> bytes) and the caller's own files
    there, each a line of HS.LOG."""
    bbs.config["TAG_UL_DIR"] = bbs.config["HS_UL_DIR"] = "C:\\DOOR\\"
    files = {**sent, **{name: content(name) for name in own}}
    for name, data in files.items():
        bbs.write(f"DOOR/{name}", data)
    bbs.standard(FAULT_USERS, caller, [hs_line("H", len(d), f"C:\\DOOR\\{n}")
                                       for n, d in files.items()])
    if not os.path.exists(bbs.path("DOOR", "ULDIR.DAT")):
        os.rename(bbs.path("UL", "ULDIR.DAT"), bbs.path("DOOR", "ULDIR.DAT"))
    else:
        os.remove(bbs.path("UL", "ULDIR.DAT"))


def next_call(bbs, caller, own, sent=None):
    """Another call on the node: the caller's own files, and `sent`."""
    files = {**(sent or {}), **{name: content(name) for name in own}}
    for name, data in files.items():
        bbs.write(f"DOOR/{name}", data)
    bbs.write("DOOR/HS.LOG", crlf(*(hs_line("H", len(d), f"C:\\DOOR\\{n}")
                                    for n, d in files.items())))
    name = ("Arnold Anders", "John Smith")[caller]
    bbs.write("BBS/CALLER.LOG", crlf(f"03/05/95 14:30 1 {name} #{caller} Bonn"))
    r = bbs.run_answering(lambda n: "About " + n, when="1995-03-05 14:30:00")
    assert r.code == 0, r.screen
    return r


def inspect(bbs):
    r = subprocess.run([FAKETIME, "1995-03-05 14:40:00", INSPECT, "check", "--json"],
                       cwd=bbs.path("DOOR"), env=bbs.env("stdio"), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode in (0, 1), r.stderr
    return json.loads(r.stdout)["pending_journal"]


def kill(bbs, tmp_path, paths, inject):
    r = bbs.run_answering(describe, wrapper=strace_wrapper(tmp_path / "kill.strace", paths,
                                                           [inject]))
    assert r.code == -9, r.screen


def real_journal(tmp_path, names):
    """A real journal, made on another node of the same layout: John's run
    of `names`, killed at its first write to the data file."""
    other = Bbs(tmp_path / "other" / "c")
    node_directory_tree(other, JOHN, {}, names)
    kill(other, tmp_path, [other.path("DOOR", "ULDIR.DAT")], "write:signal=KILL:when=1")
    return other.read(JOURNAL)


def test_a_real_journal_a_caller_sends_records_nothing(bbs, tmp_path):
    ghosts = ["G1.ZIP", "G2.ZIP", "G3.ZIP"]
    sent = real_journal(tmp_path, ghosts)
    # It is one that the node carries out in its own place (the files it
    # records where they lie need not be there, as with HS/Link's own).
    placed = Bbs(tmp_path / "placed" / "c")
    node_directory_tree(placed, ARNOLD, {}, ["MINE.ZIP"])
    placed.write(JOURNAL, sent)
    [pending] = inspect(placed)
    assert pending["steps"] == ["G1.ZIP: append its record", "G2.ZIP: append its record",
                                "G3.ZIP: append its record",
                                "caller #1 John Smith, 3 files: credit him"], pending

    # Arnold sends it as TOVRA.JNL into the node directory, with a file of
    # his own.
    node_directory_tree(bbs, ARNOLD, {"TOVRA.JNL": sent}, ["MINE.ZIP"])
    r = bbs.run_answering(lambda n: "About " + n)
    assert r.code == 0, r.screen
    assert r.described == ["MINE.ZIP"]
    assert bbs.read("DOOR/ULDIR.DAT") == record("MINE.ZIP", "Arnold Anders", "About MINE.ZIP")
    users = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    assert users == [credited(ARNOLD, 1), FAULT_USERS[JOHN], FAULT_USERS[2]]
    assert bbs.read(OLD_JOURNAL) == sent
    assert not os.path.exists(bbs.path(*JOURNAL.split("/")))
    assert bbs.read("BBS/SYSOP.LOG") == b"Earlier line\r\n" + NOTICE + crlf(
        ' - TOVRA left alone "C:\\DOOR\\TOVRA.JNL": a file the run uses',
        ' - TOVRA uploaded "MINE.ZIP" = 1K',
        " - Totaling 1 files in 1 Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload")
    [pending] = inspect(bbs)
    assert pending["file"] == "TOVRA.JNL"
    assert pending["steps"][0].startswith(
        "in the node directory, where callers' files come: never carried out"), pending

    # Nor at the next call, John's own.
    r = next_call(bbs, JOHN, ["NEXT.ZIP"])
    assert r.described == ["NEXT.ZIP"]
    assert bbs.read("DOOR/ULDIR.DAT") == (
        record("MINE.ZIP", "Arnold Anders", "About MINE.ZIP") +
        record("NEXT.ZIP", "John Smith", "About NEXT.ZIP"))
    users = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    assert users == [credited(ARNOLD, 1), credited(JOHN, 1), FAULT_USERS[2]]
    assert bbs.read("BBS/SYSOP.LOG").count(NOTICE) == 2
    assert bbs.read(OLD_JOURNAL) == sent


def test_names_a_caller_sends_take_none_the_program_needs(bbs):
    """Arnold sends TOVRA.J01 to TOVRA.J99 and a TOVRA.JNL of no use into
    the node directory, while a journal that is not carried out (of
    another format version) waits in the node's state: it is set aside in
    the state directory, and this run and the next work."""
    sent = {f"TOVRA.J{n:02d}": b"his %d" % n for n in range(1, 100)}
    sent["TOVRA.JNL"] = b"TOVRAJNL and nothing of a journal"
    node_directory_tree(bbs, ARNOLD, sent, ["MINE.ZIP"])
    other_version = forged_journal(version=9)
    bbs.write(JOURNAL, other_version)
    r = bbs.run_answering(lambda n: "About " + n)
    assert r.code == 0, r.screen
    assert r.described == ["MINE.ZIP"]
    assert bbs.read(STATE + "/TOVRA.J01") == other_version
    assert all(bbs.read(f"DOOR/{n}") == d for n, d in sent.items())
    log = bbs.read("BBS/SYSOP.LOG")
    assert (b"-- TOVRA: .tovra\\TOVRA.JNL is not carried out, it is of another format version; "
            b"set aside as .tovra\\TOVRA.J01\r\n") in log
    assert log.count(b": a file the run uses\r\n") == 100
    r = next_call(bbs, JOHN, ["NEXT.ZIP"])
    assert r.described == ["NEXT.ZIP"]
    assert bbs.read("DOOR/ULDIR.DAT")[-UPLOAD_SIZE:] == record("NEXT.ZIP", "John Smith",
                                                               "About NEXT.ZIP")


# --- after an upgrade: the files of the release before, in the node directory ---

def to_version_2(data):
    """A journal as the release before wrote it: version 2, whose steps
    have no count of earlier records (decoded and encoded here on our
    own, after docs/formats.md)."""
    length, = struct.unpack_from("<I", data, 10)
    plan, rest = data[18:18 + length], data[18 + length:]
    at = 0

    def text():
        nonlocal at
        at += 2 + struct.unpack_from("<H", plan, at)[0]

    for _ in range(5):
        text()
    at += 2
    text()
    at += 1 + 8 + 4 + 40 + 8 + 1 + 1
    steps, = struct.unpack_from("<I", plan, at)
    at += 4
    out = bytearray(plan[:at])
    for _ in range(steps):
        start = at
        at += 2
        text()
        text()
        at += 16 + 147 + 4
        text()
        out += plan[start:at]
        at += 4
    assert at == len(plan)
    return b"TOVRAJNL" + struct.pack("<HII", 2, len(out), zlib.crc32(out)) + bytes(out) + rest


def as_the_release_before_left_it(bbs):
    """The state directory gone, its journal (as version 2) and note in the
    node directory, where the release before kept them."""
    state = bbs.path(*STATE.split("/"))
    if os.path.exists(os.path.join(state, "TOVRA.JNL")):
        bbs.write(OLD_JOURNAL, to_version_2(bbs.read(JOURNAL)))
    if os.path.exists(os.path.join(state, "TOVRA.DON")):
        bbs.write("DOOR/TOVRA.DON", bbs.read(STATE + "/TOVRA.DON"))
    shutil.rmtree(state)


@pytest.mark.parametrize("same", [False, True], ids=["two directories", "one directory"])
def test_a_journal_of_the_release_before_is_taken_in_and_finished(tmp_path, same):
    reference = Bbs(tmp_path / "complete" / "c")
    fault_tree(reference, same=same)
    before = reference.snapshot()
    assert reference.run_answering(describe).code == 0
    complete = reference.snapshot()

    bbs = Bbs(tmp_path / "c")
    paths = fault_tree(bbs, same=same)
    # Killed after A.ZIP is in place and recorded.
    if same:
        kill(bbs, tmp_path, [bbs.path("UL", "ULDIR.DAT")], "write:signal=KILL:when=2")
    else:
        kill(bbs, tmp_path, paths, "renameat2:signal=KILL:when=2")
    as_the_release_before_left_it(bbs)
    assert os.path.exists(bbs.path(*OLD_JOURNAL.split("/")))
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    after = bbs.snapshot()
    assert OLD_JOURNAL not in after
    moved = b"-- TOVRA: Moved TOVRA.JNL of an earlier release to .tovra\\TOVRA.JNL.\r\n"
    assert after["BBS/SYSOP.LOG"].count(moved) == 1
    after["BBS/SYSOP.LOG"] = after["BBS/SYSOP.LOG"].replace(moved, b"")
    invariants.check_finished(before, after, complete, "a journal of the release before")
    assert b"Completed the interrupted run of John Smith" in after["BBS/SYSOP.LOG"]


def test_where_callers_files_come_a_journal_of_the_release_before_waits_for_the_sysop(
        bbs, tmp_path):
    """HS/Link receiving into the node directory, an earlier release's
    journal there (John's run of three files, killed after the first
    record) may as well be a caller's file: Arnold's run leaves it, says
    so, and finishes nothing of it; once the sysop has moved it into
    .tovra, the next run finishes it, each file recorded once."""
    names = ["A.ZIP", "B.ZIP", "C.ZIP"]
    node_directory_tree(bbs, JOHN, {}, names)
    kill(bbs, tmp_path, [bbs.path("DOOR", "ULDIR.DAT")], "write:signal=KILL:when=2")
    as_the_release_before_left_it(bbs)
    johns = b"".join(record(n, "John Smith") for n in names)

    next_call(bbs, ARNOLD, ["MINE.ZIP"])
    assert bbs.read("DOOR/ULDIR.DAT") == (record("A.ZIP", "John Smith") +
                                          record("MINE.ZIP", "Arnold Anders", "About MINE.ZIP"))
    assert NOTICE in bbs.read("BBS/SYSOP.LOG")
    assert split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)[JOHN] == FAULT_USERS[JOHN]
    [pending] = inspect(bbs)
    assert pending["file"] == "TOVRA.JNL"
    assert pending["steps"][1:] == ["A.ZIP: recorded", "B.ZIP: append its record",
                                    "C.ZIP: append its record",
                                    "caller #1 John Smith, 3 files: credit him"], pending

    os.rename(bbs.path(*OLD_JOURNAL.split("/")), bbs.path(*JOURNAL.split("/")))
    next_call(bbs, ARNOLD, ["MORE.ZIP"])
    assert bbs.read("DOOR/ULDIR.DAT") == (
        record("A.ZIP", "John Smith") + record("MINE.ZIP", "Arnold Anders", "About MINE.ZIP") +
        johns[UPLOAD_SIZE:] + record("MORE.ZIP", "Arnold Anders", "About MORE.ZIP"))
    users = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    assert users == [credited(ARNOLD, 2), credited(JOHN, 3), FAULT_USERS[2]]
    assert not os.path.exists(bbs.path(*JOURNAL.split("/")))


@pytest.mark.parametrize("layout", ["two directories", "the node directory"])
def test_a_note_of_the_release_before_keeps_a_done_hs_log_done(bbs, layout):
    """The door started again for the HS.LOG the release before finished:
    nothing is done twice. Where HS/Link receives into the node directory,
    the note there is a caller's file as far as anyone knows, but the
    stamp of this very HS.LOG in it proves it the program's."""
    if layout == "two directories":
        fault_tree(bbs)
    else:
        node_directory_tree(bbs, JOHN, {}, ["A.ZIP", "B.ZIP"])
    assert bbs.run_answering(describe).code == 0
    done = bbs.snapshot()
    as_the_release_before_left_it(bbs)
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert r.described == []
    after = bbs.snapshot()
    skipped = invariants.added_lines(done["BBS/SYSOP.LOG"], after["BBS/SYSOP.LOG"])
    assert len(skipped) == 1 and invariants.SKIPPED.fullmatch(skipped[0]), skipped
    for path in set(done) | set(after):
        if path not in ("BBS/SYSOP.LOG", STATE + "/TOVRA.DON", "DOOR/TOVRA.DON"):
            assert after.get(path) == done.get(path), path
    # Taken in where no caller's file lies in the node directory, else left.
    assert ("DOOR/TOVRA.DON" in after) == (layout == "the node directory")


@pytest.mark.parametrize("spoil, why", [
    (lambda bbs: bbs.write("DOOR/.tovra", b"a file"),
     b"is taken by a file that is no directory; TOVRA keeps its journal there"),
    (lambda bbs: os.symlink(bbs.path("HSUP"), bbs.path("DOOR", ".tovra")),
     b"is taken by a file that is no directory; TOVRA keeps its journal there"),
    (lambda bbs: (os.makedirs(bbs.path("DOOR", ".tovra")),
                  bbs.config.update(HS_UL_DIR="C:\\DOOR\\.tovra"), bbs.write_config()),
     b"is HS_UL_DIR of tovra.cfg, where callers' files go"),
], ids=["a file", "a symbolic link", "HS_UL_DIR"])
def test_a_state_directory_the_door_cannot_trust_stops_it_before_anything(bbs, spoil, why):
    """Neither HS/Link nor a line of HS.LOG can put anything at .tovra (no
    DOS name starts with a dot); what the sysop or another program put
    there, or a tovra.cfg that sends callers' files into it, stops the run
    with 5 and one line, before anything is changed."""
    fault_tree(bbs)
    spoil(bbs)
    before = bbs.snapshot()
    r = bbs.start()
    r.finish()
    assert r.code == 5, r.screen
    line = b"The node's state directory .tovra " + why + b": nothing done."
    assert line + b"\r\n" in r.screen
    after = bbs.snapshot()
    assert after.pop("BBS/SYSOP.LOG") == b"Earlier line\r\n-- TOVRA: " + line + b"\r\n"
    before.pop("BBS/SYSOP.LOG")
    assert after == before
