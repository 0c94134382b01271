"""Real failures of the real program, with no mount and no fault injection:
a file-size limit that tears a record, a sysop log on /dev/full, a
directory where a file is expected, a file as a directory on the way, a
move across file systems, and permissions that count (for root too, once
setpriv has dropped the capabilities that let root pass them by).
"""
import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile

import pytest

import invariants
from bbs import (FAKETIME, UPLOAD_SIZE, Bbs, crlf, describe, fault_tree, hs_line, split_records,
                 upload_record, user_record)
from system_tools import tool

REPORT = rb"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$"
SETPRIV = tool("setpriv") or "/usr/bin/setpriv"
DROP_CAPS = [SETPRIV, "--inh-caps=-all",
             "--bounding-set=-dac_override,-dac_read_search,-fowner"]
CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH = 1, 2


def stopped(r, code):
    assert r.code == code, (r.code, r.screen)
    assert re.search(REPORT % code, r.screen), r.screen


def judge(before, bbs, complete, caller=1, **kw):
    try:
        # Read with the links as links: /dev/full never ends.
        return invariants.check(before, invariants.tree(bbs.root), complete, caller=caller, **kw)
    except invariants.Broken as e:
        pytest.fail(str(e))


# --- a file-size limit tears a record -----------------------------------------

def size_limit(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


PAD_RECORDS = 20  # records before the fault tree's two
PAD_USERS = 10    # users before the fault tree's three


def padded_tree(bbs):
    """The fault tree with records and users put before its own, so that
    the data file and the caller's user record lie past every byte the
    run's journal takes: a file-size limit can then fall inside them."""
    fault_tree(bbs)
    pad = upload_record("PAD.ZIP", "old", 1, "Someone Else", "01/01/95", 3652, 1)
    bbs.write("UL/ULDIR.DAT", pad * PAD_RECORDS + bbs.read("UL/ULDIR.DAT"))
    bbs.write("BBS/USERS.LST", user_record("PAD USER", fill=0x11) * PAD_USERS +
              bbs.read("BBS/USERS.LST"))
    bbs.write("BBS/CALLER.LOG", crlf("03/05/95 14:00 1 Some One #" + str(PAD_USERS + 1)))


@pytest.fixture(scope="module")
def padded(tmp_path_factory):
    """The padded tree before a run and after a complete one."""
    bbs = Bbs(tmp_path_factory.mktemp("padded") / "c")
    padded_tree(bbs)
    before = bbs.snapshot()
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    return before, bbs.snapshot()


def test_size_limit_tears_a_record_and_the_next_run_finishes_it(tmp_path, padded):
    before, complete = padded
    bbs = Bbs(tmp_path / "c")
    padded_tree(bbs)
    # The data file ends in a partial record of 17 bytes: A's record is
    # written over it and fits below the limit, B's is cut after 59 of its
    # 147 bytes.
    whole = len(before["UL/ULDIR.DAT"]) // UPLOAD_SIZE * UPLOAD_SIZE
    limit = whole + UPLOAD_SIZE + 59
    r = bbs.run_answering(describe, preload=True, preexec_fn=size_limit(limit))
    stopped(r, 101)
    progress = judge(before, bbs, complete, torn_ok=True, caller=PAD_USERS + 1)
    assert progress.torn_record and progress.appended == 1
    assert progress.moved == ["A.ZIP", "B.ZIP"]  # B moved, its record torn
    assert len(bbs.read("UL/ULDIR.DAT")) == limit
    assert not progress.credited and progress.answered == 0
    assert os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))

    # The caller's next upload, with no limit: the journal is finished
    # first (B's record written over the torn one, the caller credited),
    # then C.ZIP is put in place; the file is whole records again.
    bbs.write("HSUP/C.ZIP", b"c" * 640)
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", 640, "C:\\HSUP\\C.ZIP")))
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert r.described == ["OLD.ZIP", "A.ZIP", "B.ZIP", "C.ZIP"]
    recs = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert len(bbs.read("UL/ULDIR.DAT")) == len(recs) * UPLOAD_SIZE
    assert recs[:-1] == split_records(complete["UL/ULDIR.DAT"], UPLOAD_SIZE)
    assert recs[-1] == upload_record("C.ZIP", "About C.ZIP", 5, "John Smith", "03/05/95", 3715, 1)
    assert not os.path.exists(bbs.path("DOOR", ".tovra", "TOVRA.JNL"))
    assert b"-- TOVRA: Completed the interrupted run of John Smith\r\n" in bbs.read("BBS/SYSOP.LOG")


def test_size_limit_tears_a_sysop_log_line(tmp_path):
    """A long sysop log, so that the limit falls inside the first line the
    run appends to it: the line is cut, the run stops with 101, and the log
    holds its earlier text and a part of that line."""
    earlier = crlf(*(f"Earlier line {i:04d}" for i in range(50)))  # 950 bytes
    trees = []
    for name in ("reference", "run"):
        bbs = Bbs(tmp_path / name / "c")
        fault_tree(bbs)
        bbs.write("BBS/SYSOP.LOG", earlier)
        trees.append(bbs)
    before = trees[0].snapshot()
    r = trees[0].run_answering(describe)
    assert r.code == 0, r.screen
    complete = trees[0].snapshot()

    bbs = trees[1]
    r = bbs.run_answering(describe, preload=True, preexec_fn=size_limit(len(earlier) + 20))
    stopped(r, 101)
    progress = judge(before, bbs, complete, torn_ok=True)
    assert (progress.appended, progress.log_lines) == (1, 0)
    assert bbs.read("BBS/SYSOP.LOG") == earlier + b' - TOVRA uploaded "A.ZIP" = 1K\r\n'[:20]


@pytest.mark.parametrize("cut", [3, 452, 455, 458, 475, 584])
def test_size_limit_inside_the_callers_record_leaves_it_whole(tmp_path, padded, cut):
    """A limit that falls inside the caller's record, above every other
    file the run writes: the credit is refused whole, the record stays as it
    was; never kilobytes credited with the count not, nor half a six-byte
    real. The next run, with no limit, credits him once."""
    before, complete = padded
    bbs = Bbs(tmp_path / "c")
    padded_tree(bbs)
    caller = PAD_USERS + 1
    r = bbs.run_answering(describe, preload=True, preexec_fn=size_limit(585 * caller + cut))
    stopped(r, 101)
    progress = judge(before, bbs, complete, caller=caller)
    assert (progress.complete, progress.credited, progress.answered) == (True, False, 0)
    assert bbs.read("BBS/USERS.LST") == before["BBS/USERS.LST"]
    bbs.write("DOOR/HS.LOG", b"")
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert bbs.read("BBS/USERS.LST") == complete["BBS/USERS.LST"]


# --- the sysop log on a full device --------------------------------------------

def test_sysop_log_on_dev_full_stops_with_101(tmp_path, reference):
    before, complete = reference
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    os.remove(bbs.path("BBS", "SYSOP.LOG"))
    os.symlink("/dev/full", bbs.path("BBS", "SYSOP.LOG"))
    before = dict(before, **{"BBS/SYSOP.LOG": ("symlink", "/dev/full")})
    r = bbs.run_answering(describe)
    stopped(r, 101)
    progress = judge(before, bbs, complete)
    # A's record came before its log line, which found the device full.
    assert (progress.appended, progress.moved, progress.credited) == (1, ["A.ZIP"], False)


# --- a directory or a file where the other is expected -------------------------

@pytest.mark.parametrize("path,code", [
    ("BBS/USERS.LST", 5),    # the user list is a directory
    ("UL/ULDIR.DAT", 5),
    ("BBS/SYSOP.LOG", 5),
    ("BBS/CALLER.LOG", 5),
    ("DOOR/tovra.cfg", 5),   # passes the existence test, fails to open
    ("DOOR/HS.LOG", 5),
])
def test_directory_where_a_file_is_expected(tmp_path, path, code):
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    os.remove(bbs.path(*path.split("/")))
    os.mkdir(bbs.path(*path.split("/")))
    before = bbs.snapshot()
    r = bbs.run_answering(describe)
    stopped(r, code)
    after = bbs.snapshot()
    if path == "DOOR/HS.LOG":
        # The sysop log was opened (and cut at its Ctrl-Z) before HS.LOG.
        assert after.pop("BBS/SYSOP.LOG") == b"Earlier line\r\n"
        before.pop("BBS/SYSOP.LOG")
    assert after == before
    assert os.path.isdir(bbs.path(*path.split("/")))


def test_report_on_standard_error_when_the_caller_is_on_standard_output(tmp_path):
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    os.remove(bbs.path("BBS", "USERS.LST"))
    os.mkdir(bbs.path("BBS", "USERS.LST"))
    r = bbs.run_answering(describe, stdio=True)
    # The screen of a stdio run is its standard error: the report, then the
    # line that names the file.
    assert r.code == 5, r.screen
    assert re.search(rb"Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n"
                     rb"tovra: error 5 \(access denied\) opening C:\\BBS\\USERS.LST[^\r]*\r\n$",
                     r.screen), r.screen
    assert b"Runtime error" not in r.received


def test_file_as_a_directory_on_the_way(tmp_path):
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    bbs.config["USER_LST_PATH"] = "C:\\BBS\\CALLER.LOG\\USERS.LST"
    bbs.write_config()
    before = bbs.snapshot()
    r = bbs.run_answering(describe)
    stopped(r, 3)
    assert bbs.snapshot() == before


# --- a move to another file system ----------------------------------------------

@pytest.fixture
def shm_drive():
    """A directory on /dev/shm, another file system than the test's tree."""
    if not os.path.isdir("/dev/shm"):
        pytest.fail("/dev/shm is missing: the move across file systems cannot be tried")
    d = tempfile.mkdtemp(prefix="tovra-e2e-", dir="/dev/shm")
    yield d
    shutil.rmtree(d, ignore_errors=True)


def test_move_to_another_file_system_stops_with_17(tmp_path, shm_drive):
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    if os.stat(shm_drive).st_dev == os.stat(bbs.root).st_dev:
        pytest.fail(f"{shm_drive} and {bbs.root} are on the same file system: "
                    "no move across file systems can be made here")
    os.makedirs(os.path.join(shm_drive, "HSUP"))
    for name in ("A.ZIP", "B.ZIP"):
        shutil.move(bbs.path("HSUP", name), os.path.join(shm_drive, "HSUP", name))
    os.remove(bbs.path("HSUP", "BAD.ZIP"))
    bbs.config["HS_UL_DIR"] = "D:\\HSUP\\"
    bbs.write_config()
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", 1000, "D:\\HSUP\\A.ZIP"),
                                  hs_line("H", 300, "D:\\HSUP\\B.ZIP")))
    shm_before = invariants.tree(shm_drive)
    before = bbs.snapshot()
    r = bbs.run_answering(describe, extra_env={"TOVRA_DRIVE_D": shm_drive})
    stopped(r, 17)
    # The file is still where HS/Link left it; nothing was recorded for it.
    assert invariants.tree(shm_drive) == shm_before
    after = bbs.snapshot()
    assert after.pop("BBS/SYSOP.LOG") == b"Earlier line\r\n"  # cut at its Ctrl-Z
    before.pop("BBS/SYSOP.LOG")
    assert after.pop("DOOR/.tovra/TOVRA.JNL")  # kept for the next run: a failure that may pass
    assert after == before


# --- permissions that count ------------------------------------------------------

@pytest.fixture(scope="module")
def unprivileged(tmp_path_factory):
    """The command in front of the program under which permission bits
    count: nothing for an ordinary user; for root, setpriv without the
    capabilities that pass them by. Checked before it is used."""
    if os.geteuid() != 0:
        return []
    d = tmp_path_factory.mktemp("setpriv")
    probe = d / "read-only"
    probe.write_bytes(b"x")
    probe.chmod(0o444)
    script = 'grep CapEff /proc/self/status; if (: >> "$1") 2>/dev/null; then echo WRITABLE; fi'
    r = subprocess.run(DROP_CAPS + ["/bin/sh", "-c", script, "sh", str(probe)],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    effective = int(r.stdout.split()[1], 16)
    assert not effective & (1 << CAP_DAC_OVERRIDE | 1 << CAP_DAC_READ_SEARCH), r.stdout
    assert "WRITABLE" not in r.stdout, "setpriv left root able to write a read-only file"
    return DROP_CAPS


def read_only(path):
    mode = stat.S_IMODE(os.stat(path).st_mode)
    os.chmod(path, mode & ~0o222)


@pytest.mark.parametrize("path,code,nothing_written", [
    ("BBS/USERS.LST", 5, True),     # opened for reading and writing
    ("UL/ULDIR.DAT", 5, True),
    ("BBS/SYSOP.LOG", 5, True),
    ("HSUP/A.ZIP", 5, False),       # a received file is opened for reading and writing
    ("UL", 5, False),               # the move into a read-only directory
    ("HSUP", 5, False),             # nor out of one
    ("DOOR/HS.LOG", 0, False),      # only read
    ("DOOR/tovra.cfg", 0, False),
    ("BBS/CALLER.LOG", 0, False),
])
def test_read_only_files_and_directories(tmp_path, reference, unprivileged, path, code,
                                         nothing_written):
    before, complete = reference
    bbs = Bbs(tmp_path / "c")
    fault_tree(bbs)
    target = bbs.path(*path.split("/"))
    read_only(target)
    try:
        r = bbs.run_answering(describe, wrapper=unprivileged + [FAKETIME, "1995-03-05 14:05:00"])
    finally:
        os.chmod(target, 0o755 if os.path.isdir(target) else 0o644)
    if code == 0:
        assert r.code == 0, r.screen
        assert invariants.comparable(bbs.snapshot()) == invariants.comparable(complete)
        return
    stopped(r, code)
    if nothing_written:
        assert bbs.snapshot() == before
        return
    progress = judge(before, bbs, complete)
    assert progress.appended == 0 and progress.moved == []
    assert os.path.exists(bbs.path("HSUP", "A.ZIP"))
