"""The duplicate check by content (DUPE_CONTENT = Y): a received file whose
bytes are those of a file on the BBS, or an archive whose files are those
of an archive there, however packed, is refused as a name duplicate is;
the index TOVRA.IDX beside the data file (made by `tovra --index`, kept by
each run) is believed only while the file each entry names is there with
the stamp it holds.

Each case states where each received file ends, the records and sysop log
lines that the run adds, and what the caller is told; every other file of
the tree must be as it was (the index aside, whose bytes are the
program's own, and which a run may bring up to date).
"""
import os
import shutil
import subprocess

import pexpect
import pytest

from archives import archive
from invariants import DONE, JOURNAL
from bbs import (BINARY, FAKETIME, STRACE, TIMEOUT, UPLOAD_SIZE, Bbs, StraceLog, crlf, describe,
                 hs_line, real6, run_at_once, run_collecting, split_records, upload_record,
                 user_record)

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
INDEX = "UL/TOVRA.IDX"

# Three files that an archive holds, packed again by each tool.
GAME = [("GAME.EXE", bytes(range(256)) * 40 + b"MZ" * 700),
        ("README.TXT", b"The best game there is.\r\n" * 60),
        ("FILE_ID.DIZ", b"Cool Game v1.0 - the best game\r\n")]


def blocks(data):
    return (len(data) + 64) // 128


def kbytes(data):
    return (blocks(data) + 4) // 8


def record(name, data, description=None):
    return upload_record(name, description or describe(name), blocks(data), "John Smith",
                         "03/05/95", 3715, 1)


def uploaded(name, data):
    return f' - TOVRA uploaded "{name}" = {kbytes(data)}K'


def copy_line(name, original, outcome, files=False):
    same = "the same files as" if files else "the same as"
    return f' - TOVRA refused "{name}": {same} "{original}"; {outcome}'


def totals(*datas):
    if not datas:
        return []
    return [f" - Totaling {len(datas)} files in {sum(kbytes(d) for d in datas)} Kbytes - "
            "finished 2:05 pm", "-- TOVRA: File credited upon upload"]


def credited(*datas):
    rec = bytearray(JOHN)
    rec[452:458] = real6(1234 + sum(kbytes(d) for d in datas))
    rec[474:476] = (7 + len(datas)).to_bytes(2, "little")
    return bytes(rec)


def notice(name):
    return f"{name} is already on the BBS and was not added."


def index_command(bbs, cwd="DOOR", wrapper=(), check=True):
    """Runs `tovra --index` in the node directory, standard output a pipe."""
    env = bbs.env("none")
    r = subprocess.run(list(wrapper) + [BINARY, "--index"], cwd=bbs.path(cwd), env=env,
                       capture_output=True, timeout=TIMEOUT)
    if check:
        assert r.returncode == 0, (r.stdout, r.stderr)
    return r


def content_tree(bbs, received, on_bbs=(), records=b"", config=None, index=True):
    """`received` (name, data) in HSUP, named by HS.LOG in order; `on_bbs`
    (name, data) in UL; `records` in the data file; the index made after
    them when `index`."""
    bbs.config["DUPE_CONTENT"] = "Y"
    bbs.config.update(config or {})
    for name, data in received:
        bbs.write("HSUP/" + name, data)
    for name, data in on_bbs:
        bbs.write("UL/" + name, data)
    bbs.standard([JOHN], 0, [hs_line("H", len(d), "C:\\HSUP\\" + n) for n, d in received],
                 uploads=records)
    if index:
        index_command(bbs)


def check_run(bbs, before, r, where, added_records, log, notices, credit):
    """`where`: received name -> "UL", "HSUP" or None (erased)."""
    assert r.code == 0, r.screen
    after = bbs.snapshot()
    after.pop(INDEX, None)
    before.pop(INDEX, None)
    after.pop(DONE, None)  # what the run did of HS.LOG
    before.pop(DONE, None)
    assert JOURNAL not in after
    for name, place in where.items():
        data = before.pop("HSUP/" + name)
        for d in ("UL", "HSUP"):
            if d == place:
                assert after.pop(f"{d}/{name}") == data, (name, d)
            else:
                assert f"{d}/{name}" not in after, (name, d)
    assert after.pop("UL/ULDIR.DAT") == before.pop("UL/ULDIR.DAT") + b"".join(added_records)
    assert after.pop("BBS/SYSOP.LOG") == crlf("Earlier line", *log)
    before.pop("BBS/SYSOP.LOG")
    assert after.pop("BBS/USERS.LST") == credited(*credit)
    before.pop("BBS/USERS.LST")
    assert after == before
    for n in notices:
        assert n.encode() + b"\r\n" in r.everything, n
    assert r.described == [n for n, p in where.items() if p == "UL"]


# --- the same bytes under another name ---------------------------------------------

BYTES = b"A game as the BBS has it, " * 80
OLD_RECORD = upload_record("OLD.ZIP", "An older upload", blocks(BYTES), "Arnold Anders",
                           "01/02/95", 3654, 1)

# name, recorded, settings; where NEW.ZIP ends and its outcome.
SAME_BYTES = [
    ("recorded, KILL_BAD_UL on", True, {}, None, "erased"),
    ("not recorded, KILL_BAD_UL on", False, {}, None, "erased"),
    ("KILL_BAD_UL off", True, {"KILL_BAD_UL": "N"}, "HSUP", "left in HS_UL_DIR"),
    ("with DUPE_CHECK, another name", True, {"DUPE_CHECK": "Y"}, None, "erased"),
]


@pytest.mark.parametrize("case", SAME_BYTES, ids=[c[0] for c in SAME_BYTES])
def test_the_same_bytes_under_another_name_are_refused(bbs, case):
    _, recorded, config, where, outcome = case
    other = b"Something else entirely. " * 30
    content_tree(bbs, [("NEW.ZIP", BYTES), ("OTHER.ZIP", other)], [("OLD.ZIP", BYTES)],
                 OLD_RECORD if recorded else b"", config)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.ZIP": where, "OTHER.ZIP": "UL"},
              [record("OTHER.ZIP", other)],
              [copy_line("NEW.ZIP", "OLD.ZIP", outcome), uploaded("OTHER.ZIP", other),
               *totals(other)],
              [notice("NEW.ZIP")], [other])


# --- the same files packed again -----------------------------------------------------

REPACKS = ["zip-level-1", "zip-stored", "7z", "zip-7zz", "arj", "lzh", "tar.gz"]


@pytest.mark.parametrize("kind", REPACKS)
def test_the_same_files_packed_again_are_refused(bbs, kind):
    old = archive("zip", GAME)
    new = archive(kind, list(reversed(GAME)))
    assert new != old
    content_tree(bbs, [("NEW.ZIP", new)], [("OLD.ZIP", old)], OLD_RECORD)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.ZIP": None}, [],
              [copy_line("NEW.ZIP", "OLD.ZIP", "erased", files=True)], [notice("NEW.ZIP")], [])


# --- what is no copy -------------------------------------------------------------------

def same_size_other_bytes(bbs):
    bbs.write("HSUP/NEW.ZIP", BYTES[:-1] + b"!")


def key_off(bbs):
    bbs.config.pop("DUPE_CONTENT")
    bbs.write_config()


def original_erased(bbs):
    os.remove(bbs.path("UL", "OLD.ZIP"))


def original_changed(bbs):
    """Written anew in place, the same size: its directory is as it was."""
    with open(bbs.path("UL", "OLD.ZIP"), "r+b") as f:
        f.write(b"X")


def original_changed_time_kept(bbs):
    st = os.stat(bbs.path("UL", "OLD.ZIP"))
    original_changed(bbs)
    os.utime(bbs.path("UL", "OLD.ZIP"), ns=(st.st_atime_ns, st.st_mtime_ns))


def header_damaged(bbs):
    data = bytearray(bbs.read(INDEX))
    for page in (0, 1):
        data[page * 4096 + 20] ^= 0xFF
    bbs.write(INDEX, bytes(data))


def pages_damaged(bbs):
    data = bytearray(bbs.read(INDEX))
    for at in range(2 * 4096 + 100, len(data), 4096):
        data[at] ^= 0xFF
    bbs.write(INDEX, bytes(data))


def foreign_index(bbs):
    other = Bbs(os.path.join(bbs.root, "..", "other"))
    content_tree(other, [], [("OLD.ZIP", BYTES)])
    shutil.copyfile(other.path("UL", "TOVRA.IDX"), bbs.path("UL", "TOVRA.IDX"))


# name, what is done after the index is made, the line the run adds about
# the index (None: none).
NO_COPIES = [
    ("a file of the same size and other bytes", same_size_other_bytes, None),
    ("the key off", key_off, None),
    ("the original erased after the index", original_erased, None),
    ("the original changed after the index", original_changed, None),
    ("the original changed after the index, its time put back", original_changed_time_kept,
     None),
    ("the index's header damaged", header_damaged,
     " - TOVRA did not compare by content: the index TOVRA.IDX is damaged; it is made anew"),
    ("the index's pages damaged", pages_damaged,
     " - TOVRA found the index TOVRA.IDX damaged in part: what it lost is read again by the "
     "next run"),
    ("the index of another directory", foreign_index,
     " - TOVRA did not compare by content: the index TOVRA.IDX is of another directory; it is "
     "made anew"),
]


@pytest.mark.parametrize("case", NO_COPIES, ids=[c[0] for c in NO_COPIES])
def test_what_is_no_copy_is_put_in_place(bbs, case):
    _, change, line = case
    content_tree(bbs, [("NEW.ZIP", BYTES)], [("OLD.ZIP", BYTES)], OLD_RECORD)
    change(bbs)
    new = bbs.read("HSUP/NEW.ZIP")
    index_before = bbs.read(INDEX) if os.path.exists(bbs.path(INDEX)) else None
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    log = ([line] if line else []) + [uploaded("NEW.ZIP", new), *totals(new)]
    check_run(bbs, before, r, {"NEW.ZIP": "UL"}, [record("NEW.ZIP", new)], log, [], [new])
    if change is key_off:
        assert bbs.read(INDEX) == index_before, "the index changed with the key off"


def test_an_archive_of_one_file_is_judged_by_its_bytes(bbs):
    one = [GAME[0]]
    old, new = archive("zip", one), archive("7z", one)
    tiny = [("A.TXT", b"a" * 60), ("B.TXT", b"b" * 60)]
    old_tiny, new_tiny = archive("zip", tiny), archive("7z", tiny)
    content_tree(bbs, [("NEW.7Z", new), ("TINY.7Z", new_tiny)],
                 [("OLD.ZIP", old), ("OLDTINY.ZIP", old_tiny)])
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.7Z": "UL", "TINY.7Z": "UL"},
              [record("NEW.7Z", new), record("TINY.7Z", new_tiny)],
              [uploaded("NEW.7Z", new), uploaded("TINY.7Z", new_tiny), *totals(new, new_tiny)],
              [], [new, new_tiny])


# --- within one HS.LOG, and files copied in by hand -------------------------------------

@pytest.mark.parametrize("kill", ["Y", "N"])
def test_two_files_of_one_hs_log_with_the_same_bytes_the_second_refused(bbs, kill):
    zipped = archive("zip", GAME)
    content_tree(bbs, [("FIRST.ZIP", BYTES), ("SECOND.ZIP", BYTES), ("A.ZIP", zipped),
                       ("B.7Z", archive("7z", GAME))], config={"KILL_BAD_UL": kill})
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    outcome, place = ("erased", None) if kill == "Y" else ("left in HS_UL_DIR", "HSUP")
    check_run(bbs, before, r, {"FIRST.ZIP": "UL", "SECOND.ZIP": place, "A.ZIP": "UL",
                               "B.7Z": place},
              [record("FIRST.ZIP", BYTES), record("A.ZIP", zipped)],
              [uploaded("FIRST.ZIP", BYTES), copy_line("SECOND.ZIP", "FIRST.ZIP", outcome),
               uploaded("A.ZIP", zipped), copy_line("B.7Z", "A.ZIP", outcome, files=True),
               *totals(BYTES, zipped)],
              [notice("SECOND.ZIP"), notice("B.7Z")], [BYTES, zipped])


def test_a_file_copied_in_by_hand_after_the_index_is_seen(bbs):
    content_tree(bbs, [("NEW.ZIP", BYTES)])
    bbs.write("UL/BYHAND.ZIP", BYTES)  # after the index, by the sysop
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.ZIP": None}, [],
              [copy_line("NEW.ZIP", "BYHAND.ZIP", "erased")], [notice("NEW.ZIP")], [])


def test_without_an_index_the_run_makes_one(bbs):
    content_tree(bbs, [("NEW.ZIP", BYTES)], [("OLD.ZIP", BYTES)], index=False)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.ZIP": None}, [], [copy_line("NEW.ZIP", "OLD.ZIP", "erased")],
              [notice("NEW.ZIP")], [])
    assert os.path.exists(bbs.path(INDEX))


def test_a_copy_is_never_tested(bbs):
    """The check by content comes first: the tester never sees a copy."""
    seen = bbs.path("TESTED")
    bbs.write("BIN/TEST.SH", f'#!/bin/sh\necho "$2" >> "{seen}"\nexit 0\n')
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    other = b"Something else entirely. " * 30
    content_tree(bbs, [("NEW.ZIP", BYTES), ("OTHER.ZIP", other)], [("OLD.ZIP", BYTES)],
                 config={"UL_TEST": "C:\\BIN\\TEST.SH"})
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert bbs.read("TESTED") == b"OTHER.ZIP\n"
    assert not os.path.exists(bbs.path("HSUP", "NEW.ZIP"))


def test_a_copy_whose_original_changes_before_its_erasure_is_kept(bbs):
    """The erasure compares the two files again when it comes: here the
    tester, run on a later file, changes the original first."""
    bbs.write("BIN/TEST.SH", "#!/bin/sh\n"
              f"printf 'changed' > '{bbs.path('UL', 'OLD.ZIP')}'\nexit 0\n")
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    other = b"Something else entirely. " * 30
    content_tree(bbs, [("NEW.ZIP", BYTES), ("OTHER.ZIP", other)], [("OLD.ZIP", BYTES)],
                 config={"UL_TEST": "C:\\BIN\\TEST.SH"})
    before = bbs.snapshot()
    before["UL/OLD.ZIP"] = b"changed"
    r = run_collecting(bbs, describe)
    check_run(bbs, before, r, {"NEW.ZIP": "HSUP", "OTHER.ZIP": "UL"},
              [record("OTHER.ZIP", other)],
              [copy_line("NEW.ZIP", "OLD.ZIP",
                         "left in HS_UL_DIR, the file on the BBS has changed since"),
               uploaded("OTHER.ZIP", other), *totals(other)],
              [notice("NEW.ZIP")], [other])


# --- tovra --index ------------------------------------------------------------------------

def index_tree(bbs, count):
    bbs.config["DUPE_CONTENT"] = "Y"
    for i in range(count):
        bbs.write(f"UL/F{i:04d}.BIN", b"%d " % i * (50 + i % 7))
    bbs.write("UL/GAME.ZIP", archive("zip", GAME))
    bbs.standard([JOHN], 0, [])


def test_index_command_sums_up_and_reads_no_unchanged_file_again(bbs, tmp_path):
    index_tree(bbs, 50)
    r = index_command(bbs)
    assert r.stdout.startswith(b"C:\\UL\\TOVRA.IDX: 51 files of C:\\UL\\, 51 read (")
    assert b", 0 unchanged; " in r.stdout and r.stdout.endswith(b" s\r\n")
    assert r.stdout.count(b"\r\n") == 1, r.stdout
    log = tmp_path / "again.strace"
    r = index_command(bbs, wrapper=[STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=openat"])
    assert b": 51 files of C:\\UL\\, 0 read (0.0 MiB), 51 unchanged; " in r.stdout
    opened = [args for name, args, result in StraceLog(log).calls()
              if "/UL/F" in args or "GAME.ZIP" in args]
    assert opened == [], opened
    # What it made finds a copy.
    bbs.write("HSUP/NEW.ZIP", bbs.read("UL/F0007.BIN"))
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", len(bbs.read("HSUP/NEW.ZIP")),
                                          "C:\\HSUP\\NEW.ZIP")))
    r = run_collecting(bbs, describe)
    assert r.code == 0, r.screen
    assert copy_line("NEW.ZIP", "F0007.BIN", "erased").encode() in bbs.read("BBS/SYSOP.LOG")


def test_index_command_killed_midway_and_run_again_completes(bbs, tmp_path):
    """Killed as it puts its second piece of work in place (after 64 files
    and then as many more), it is run again: the files of the first piece
    are not read again, and the index is whole."""
    index_tree(bbs, 300)
    log = tmp_path / "killed.strace"
    r = index_command(bbs, check=False, wrapper=[
        STRACE, "-f", "-qq", "-o", str(log), "-e", "trace=rename,renameat,renameat2",
        "--inject=rename,renameat,renameat2:signal=KILL:when=2"])
    assert r.returncode == -9, (r.returncode, r.stdout, r.stderr)
    assert StraceLog(log).injected_signal()
    r = index_command(bbs)
    assert b": 301 files of C:\\UL\\, 237 read (" in r.stdout, r.stdout
    assert b", 64 unchanged; " in r.stdout, r.stdout
    r = index_command(bbs)
    assert b", 0 read (0.0 MiB), 301 unchanged; " in r.stdout, r.stdout


def test_index_command_shows_a_progress_bar_on_a_terminal(bbs):
    index_tree(bbs, 20)
    child = pexpect.spawn(BINARY, ["--index"], cwd=bbs.path("DOOR"), env=bbs.env("none"),
                          timeout=TIMEOUT)
    child.expect(rb"\[#+\]  21/21 files  [0-9.]+ MiB of [0-9.]+ MiB  [0-9:-]+ left")
    child.expect(rb"\r\nC:\\UL\\TOVRA.IDX: 21 files of C:\\UL\\, 21 read")
    child.expect(pexpect.EOF)
    child.close()
    assert child.exitstatus == 0


# --- two nodes at once ------------------------------------------------------------------------

def test_two_nodes_receiving_the_same_bytes_at_once_put_exactly_one_in_place(bbs):
    """Both runs started at once from a barrier: whichever looks first,
    the other finds the first's file under the data file's lock."""
    bbs.config["DUPE_CONTENT"] = "Y"
    bbs.write("BBS/USERS.LST", JOHN)
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\n")
    bbs.write("UL/ULDIR.DAT", b"")
    names = ["ONE.ZIP", "TWO.ZIP"]
    for node, name in enumerate(names):
        cfg = dict(bbs.config, CALLER_LOG_PATH=f"C:\\BBS\\CALL{node}.LOG",
                   HS_UL_DIR=f"C:\\HS{node}\\")
        bbs.write(f"NODE{node}/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in cfg.items())))
        bbs.write(f"BBS/CALL{node}.LOG", crlf("03/05/95 14:00 1 Caller #0"))
        bbs.write(f"HS{node}/{name}", BYTES)
        bbs.write(f"NODE{node}/HS.LOG", crlf(hs_line("H", len(BYTES), f"C:\\HS{node}\\{name}")))
        os.mkfifo(bbs.path(f"GATE{node}"))
    index_command(bbs, cwd="NODE0")
    runs = run_at_once([bbs.path(f"GATE{n}") for n in range(2)],
                       lambda n, w: bbs.start(cwd=f"NODE{n}", wrapper=w))
    assert [run.code for run in runs] == [0, 0], [run.screen for run in runs]
    in_place = [n for n in names if os.path.exists(bbs.path("UL", n))]
    assert len(in_place) == 1, in_place
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert [r[1:1 + r[0]].decode() for r in records] == in_place
    refused = [n for n in names if n not in in_place][0]
    log = bbs.read("BBS/SYSOP.LOG").decode("latin-1")
    assert f'refused "{refused}": the same as "{in_place[0]}"' in log, log


# --- an index made by another user --------------------------------------------------------

# The door without the permissions of root, as the BBS's user: the
# permission bits of the files count (the sysop made the index as root).
NOBODY = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"]


@pytest.mark.skipif(os.geteuid() != 0, reason="makes the permission bits count for root")
def test_an_index_the_door_cannot_write_is_only_read_then_made_anew(bbs):
    other = b"Something else entirely. " * 30
    content_tree(bbs, [("NEW.ZIP", BYTES), ("OTHER.ZIP", other)], [("OLD.ZIP", BYTES)])
    os.chmod(bbs.path(INDEX), 0o444)
    wrapper = NOBODY + [FAKETIME, "1995-03-05 14:05:00"]
    r = run_collecting(bbs, describe, wrapper=wrapper)
    assert r.code == 0, r.screen
    assert not os.path.exists(bbs.path("HSUP", "NEW.ZIP"))
    assert os.path.exists(bbs.path("UL", "OTHER.ZIP"))
    # OTHER.ZIP could not go into the index, but the next run reads it.
    bbs.write("HSUP/AGAIN.ZIP", other)
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", len(other), "C:\\HSUP\\AGAIN.ZIP")))
    r = run_collecting(bbs, describe, wrapper=wrapper)
    assert r.code == 0, r.screen
    assert copy_line("AGAIN.ZIP", "OTHER.ZIP", "erased").encode() in bbs.read("BBS/SYSOP.LOG")
    assert os.stat(bbs.path(INDEX)).st_mode & 0o200, "the index made anew is the door's"


@pytest.mark.skipif(os.geteuid() != 0, reason="makes the permission bits count for root")
def test_an_index_the_door_cannot_read_is_made_anew(bbs):
    content_tree(bbs, [("NEW.ZIP", BYTES)], [("OLD.ZIP", BYTES)], OLD_RECORD)
    os.chmod(bbs.path(INDEX), 0)
    before = bbs.snapshot()
    r = run_collecting(bbs, describe, wrapper=NOBODY + [FAKETIME, "1995-03-05 14:05:00"])
    check_run(bbs, before, r, {"NEW.ZIP": "UL"}, [record("NEW.ZIP", BYTES)],
              [" - TOVRA did not compare by content: the index TOVRA.IDX is damaged; it is made "
               "anew", uploaded("NEW.ZIP", BYTES), *totals(BYTES)], [], [BYTES])
