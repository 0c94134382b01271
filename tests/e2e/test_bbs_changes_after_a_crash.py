"""The BBS changes its files between a crash and the next run: a crash
journal is still carried out, exactly once.

John Smith uploads A.ZIP, B.ZIP and C.ZIP; his run is killed after its first
move, A.ZIP moved and recorded (where HS/Link received into the upload
directory itself, after A.ZIP's record). Before the next call the BBS
packs its data file (one old record taken out, or every one, so that the
data file is shorter than when the run began), holds John's uploads for
validation (flag 14) or renames him. Then Arnold Anders calls with D.ZIP of
his own. Whatever changed: every file of John's in place once, with one
record in his name (the one he uploaded under), nothing set aside, John
credited once (not at all when his uploads are held: B.ZIP and C.ZIP, put
in place now, carry the hold flag), Arnold's upload his. tovra-inspect check
says the same of the journal before the run.
"""
import json
import os
import subprocess

import pytest

from bbs import (FAKETIME, TIMEOUT, UPLOAD_SIZE, USER_SIZE, crlf, describe, hs_line, real6,
                 split_records, strace_wrapper, upload_record, user_record)
from test_inspect_check import INSPECT

JOHN, ARNOLD = 1, 0
USERS = [user_record("ARNOLD ANDERS", kbytes=10, count=1),
         user_record("JOHN SMITH", kbytes=1234, count=7)]
FILES = {"A.ZIP": 1000, "B.ZIP": 2000, "C.ZIP": 3000}  # 8, 16 and 23 blocks: 1K, 2K, 3K
D_ZIP = b"d" * 640  # Arnold's: 5 blocks, 1K
OLD = upload_record("OLD.ZIP", "An old file", 10, "John Smith", "01/02/95", 3654, 1)
OTHER = upload_record("OTHER.ZIP", "Another's", 5, "Arnold Anders", "01/02/95", 3654, 1)


def content(name):
    return (name.encode() * 1000)[:FILES[name]]


def blocks(name):
    return (FILES[name] + 64) // 128


def johns(name, uploader="John Smith", flags=1):
    return upload_record(name, "?", blocks(name), uploader, "03/05/95", 3715, flags)


def john_tree(bbs, same):
    hs = "UL" if same else "HSUP"
    if same:
        bbs.config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    for name in FILES:
        bbs.write(f"{hs}/{name}", content(name))
    bbs.standard(USERS, JOHN, [hs_line("H", FILES[n], f"C:\\{hs}\\{n}") for n in FILES],
                 uploads=OLD + OTHER)


def killed_after_the_first_file(bbs, same, tmp_path):
    """John's run, killed after A.ZIP is in place and recorded: at the
    second move (its rename), or where the files stay, at the second write
    to the data file."""
    if same:
        paths, inject = [bbs.path("UL", "ULDIR.DAT")], "write:signal=KILL:when=2"
    else:
        paths, inject = [bbs.path("HSUP"), bbs.path("UL")], "renameat2:signal=KILL:when=2"
    r = bbs.run_answering(describe, wrapper=strace_wrapper(tmp_path / "kill.strace", paths,
                                                           [inject]))
    assert r.code == -9, r.screen
    assert bbs.read("UL/ULDIR.DAT") == OLD + OTHER + johns("A.ZIP")
    assert os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))


def pack(bbs, *names):
    """The BBS packs its data file: the records of `names` taken out."""
    kept = [r for r in split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
            if r[1:1 + r[0]].decode() not in names]
    bbs.write("UL/ULDIR.DAT", b"".join(kept))


def set_user(bbs, n, record):
    users = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    users[n] = record
    bbs.write("BBS/USERS.LST", b"".join(users))


CHANGES = {
    "one old record packed away": (lambda bbs: pack(bbs, "OLD.ZIP"), [OTHER]),
    "every old record packed away": (lambda bbs: pack(bbs, "OLD.ZIP", "OTHER.ZIP"), []),
    "John's uploads held": (
        lambda bbs: set_user(bbs, JOHN, user_record("JOHN SMITH", 1234, 7, held=True)),
        [OLD, OTHER]),
    "John renamed": (lambda bbs: set_user(bbs, JOHN, user_record("JOHN SMYTHE", 1234, 7)),
                     [OLD, OTHER]),
}


def arnold_calls(bbs, same):
    """The next call: Arnold Anders with D.ZIP of his own."""
    hs = "UL" if same else "HSUP"
    bbs.write(f"{hs}/D.ZIP", D_ZIP)
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", len(D_ZIP), f"C:\\{hs}\\D.ZIP")))
    bbs.write("BBS/CALLER.LOG", crlf(f"03/05/95 14:30 1 Arnold Anders #{ARNOLD} Bonn"))
    r = bbs.run_answering(lambda name: "About " + name, when="1995-03-05 14:30:00")
    assert r.code == 0, r.screen
    assert r.described == ["D.ZIP"]
    return r


def inspect(bbs):
    r = subprocess.run([FAKETIME, "1995-03-05 14:20:00", INSPECT, "check", "--json"],
                       cwd=bbs.path("DOOR"), env=bbs.env("stdio"), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 1, r.stderr
    return json.loads(r.stdout)["pending_journal"]


@pytest.mark.parametrize("same", [False, True], ids=["two directories", "one directory"])
@pytest.mark.parametrize("change", list(CHANGES))
def test_the_journal_is_carried_out_whatever_the_bbs_changed(bbs, tmp_path, same, change):
    john_tree(bbs, same)
    killed_after_the_first_file(bbs, same, tmp_path)
    spoil, old_kept = CHANGES[change]
    spoil(bbs)
    held = change == "John's uploads held"
    renamed = change == "John renamed"

    # What the check says the next run does: A.ZIP found recorded wherever
    # it lies now, the rest to do, the credit as the caller stands now.
    [journal] = inspect(bbs)
    a_zip = "A.ZIP: recorded" if same else "A.ZIP: moved and recorded"
    credit = ("not credited (uploads wait for validation)" if held else
              "credit him; now named John Smythe" if renamed else "credit him")
    assert journal["steps"][0] == a_zip, journal
    assert journal["steps"][-1] == f"caller #1 John Smith, 3 files: {credit}", journal

    r = arnold_calls(bbs, same)

    flags = 3 if held else 1
    want = (b"".join(old_kept) + johns("A.ZIP") + johns("B.ZIP", flags=flags) +
            johns("C.ZIP", flags=flags) +
            upload_record("D.ZIP", "About D.ZIP", 5, "Arnold Anders", "03/05/95", 3715, 1))
    assert bbs.read("UL/ULDIR.DAT") == want
    tree = bbs.snapshot()
    for name in FILES:
        assert tree[f"UL/{name}"] == content(name)
    assert not [p for p in tree if p.startswith("HSUP/")]
    assert [p for p in tree if p.startswith("DOOR/.tovra/")] == ["DOOR/.tovra/TOVRA.DON"]

    users = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    name = "JOHN SMYTHE" if renamed else "JOHN SMITH"
    assert users[JOHN] == (user_record(name, 1234, 7, held=held) if held else
                           user_record(name, real6(1234 + 6), 7 + 3))
    assert users[ARNOLD] == user_record("ARNOLD ANDERS", real6(10 + 1), 1 + 1)

    log = bbs.read("BBS/SYSOP.LOG")
    completed = b"-- TOVRA: Completed the interrupted run of John Smith" + (
        b" (caller #1, now John Smythe)" if renamed else b"")
    assert log == b"Earlier line\r\n" + crlf(
        ' - TOVRA uploaded "A.ZIP" = 1K',
        ' - TOVRA uploaded "B.ZIP" = 2K',
        ' - TOVRA uploaded "C.ZIP" = 3K',
        " - Totaling 3 files in 6 Kbytes - finished 2:05 pm",
        "-- TOVRA: File not credited until validated" if held else
        "-- TOVRA: File credited upon upload",
        completed,
        ' - TOVRA uploaded "D.ZIP" = 1K',
        " - Totaling 1 files in 1 Kbytes - finished 2:30 pm",
        "-- TOVRA: File credited upon upload")
    assert b"set aside" not in r.screen


def test_an_identical_earlier_record_is_no_record_of_the_run(bbs, tmp_path):
    """The data file held, before the run, a record just like the one the
    run appends (the same file name, uploader, date and size: John sent
    B.ZIP that day before, and the sysop took the file away but not its
    record). The run killed after its first move, the next one still
    appends B.ZIP's record: the one that was there is none of the run's."""
    john_tree(bbs, False)
    bbs.write("UL/ULDIR.DAT", OLD + OTHER + johns("B.ZIP"))
    r = bbs.run_answering(describe, wrapper=strace_wrapper(
        tmp_path / "kill.strace", [bbs.path("HSUP"), bbs.path("UL")],
        ["renameat2:signal=KILL:when=2"]))
    assert r.code == -9, r.screen
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert bbs.read("UL/ULDIR.DAT") == (OLD + OTHER + johns("B.ZIP") + johns("A.ZIP") +
                                        johns("B.ZIP") + johns("C.ZIP"))


def test_a_caller_gone_from_the_user_list_is_not_credited(bbs, tmp_path):
    """The user list packed too, John's record gone: his files are still
    put in place and recorded in his name, and nobody is credited for
    them, with one line that says why."""
    john_tree(bbs, False)
    killed_after_the_first_file(bbs, False, tmp_path)
    bbs.write("BBS/USERS.LST", USERS[ARNOLD])
    arnold_calls(bbs, False)
    assert bbs.read("UL/ULDIR.DAT")[2 * UPLOAD_SIZE:5 * UPLOAD_SIZE] == (
        johns("A.ZIP") + johns("B.ZIP") + johns("C.ZIP"))
    assert b"-- TOVRA: File not credited: the caller's record is no longer in the user list\r\n" \
        in bbs.read("BBS/SYSOP.LOG")
    assert bbs.read("BBS/USERS.LST") == user_record("ARNOLD ANDERS", real6(10 + 1), 1 + 1)
