"""A journal is carried out only as far as a transfer log of the
configuration could have asked.

Only the program writes in the node's state directory (.tovra): HS/Link
cannot put a file there, and a caller's TOVRA.JNL in the node directory is
never read as a journal (test_node_state_place.py). A journal there may
still be none this configuration's runs write: one of another release, or
written before the sysop changed tovra.cfg, or put there by hand. Each
journal below is built here (struct and zlib.crc32, after the format in
docs/formats.md): whole, but with a path, a step, a record or a line that
no run of this configuration writes. The run sets it aside as
.tovra\\TOVRA.J01 with one line on the local screen and one in the sysop
log, and then does exactly what the same tree without it gives: no record,
credit or line more. The lines of the transfer log that name the run's own
files (the journal, the note, the set-aside names of an earlier release in
the node directory) are left alone, also where no such file is there. A
3 GiB (sparse) journal is refused unread, by the door and by tovra-inspect
check, each with a peak under 16 MB.
"""
import os
import struct
import subprocess
import zlib

import pytest

import invariants
from bbs import (BINARY, FAKETIME, FAULT_USERS, TIMEOUT, Bbs, crlf, describe, hs_line,
                 upload_record)

GOOD_ZIP = bytes(range(256)) * 3 + bytes(232)  # 1000 bytes: 8 blocks, 1K
CALLER = 1  # John Smith in FAULT_USERS
GNU_TIME = "/usr/bin/time"
PEAK_KB = 16 * 1024
INSPECT = os.path.join(os.path.dirname(BINARY), "tovra-inspect")
LEFT_ALONE = ("C:\\DOOR\\TOVRA.JNL", "C:\\DOOR\\TOVRA.DON", "C:\\DOOR\\tovra.j01",
              "C:\\DOOR\\TOVRA.HLD")

MOVE, RECORD, ERASE, NOTE, ADMIT = 1, 2, 3, 4, 10


def text(t):
    b = t.encode("latin-1")
    return struct.pack("<H", len(b)) + b


def step(kind, source="", target="", record=None, kbytes=0, line="", dev=0, ino=0, checks=0,
         earlier=0, version=None):
    """A step as the journal of `version` (VERSION unless given) keeps it;
    `earlier`: the records of its identity before the run (version 3)."""
    record = record or bytes(147)
    return (bytes([kind, checks]) + text(source) + text(target) + struct.pack("<QQ", dev, ino) +
            record + struct.pack("<I", kbytes) + text(line) +
            (struct.pack("<I", earlier) if (version or VERSION) >= 3 else b""))


def good_record(name="GOOD.ZIP", blocks=8, uploader="John Smith"):
    return upload_record(name, "?", blocks, uploader, "03/05/95", 3716, 1)


def good_move(**change):
    """The step a run would plan for GOOD.ZIP (its file's identity
    unknown to the forger)."""
    s = dict(source="C:\\DOOR\\GOOD.ZIP", target="C:\\UL\\GOOD.ZIP", record=good_record(),
             kbytes=1, line=' - TOVRA uploaded "GOOD.ZIP" = 1K')
    s.update(change)
    return step(MOVE, **s)


VERSION = 3
JOURNAL = "DOOR/.tovra/TOVRA.JNL"
SET_ASIDE = "DOOR/.tovra/TOVRA.J01"


def admission(**change):
    """The step of tovra --admit for GOOD.ZIP, held in BAD_UL_DIR (by no
    run: the forger's)."""
    s = dict(source="C:\\BAD\\GOOD.ZIP", target="C:\\UL\\GOOD.ZIP", record=good_record(), kbytes=1,
             line=' - TOVRA uploaded "GOOD.ZIP" = 1K\r\n - TOVRA admitted "GOOD.ZIP" from '
                  'BAD_UL_DIR (held: could not be tested, exit code 2)')
    s.update(change)
    return step(ADMIT, **s)


BAD = {"BAD_UL_DIR": "C:\\BAD\\"}


def journal(steps=None, version=VERSION, **change):
    """A whole journal: header, plan (the configuration's paths, John Smith
    as caller) and empty marks."""
    p = dict(uploads="C:\\UL\\ULDIR.DAT", users="C:\\BBS\\USERS.LST",
             sysop_log="C:\\BBS\\SYSOP.LOG", tag="C:\\UL\\", hs="C:\\DOOR\\", caller=CALLER,
             name="John Smith")
    p.update(change)
    steps = [good_move()] if steps is None else steps
    plan = (text(p["uploads"]) + text(p["users"]) + text(p["sysop_log"]) + text(p["tag"]) +
            text(p["hs"]) + struct.pack("<h", p["caller"]) + text(p["name"]) +
            # held, HS.LOG's length, CRC-32 and stamp, first record, clock
            struct.pack("<BQI", 0, 0, 0) + bytes(40) + struct.pack("<QBB", 0, 14, 5) +
            struct.pack("<I", len(steps)) +
            b"".join(steps))
    marks = bytes((len(steps) + 3) * 12 + 21)
    return (b"TOVRAJNL" + struct.pack("<HII", version, len(plan), zlib.crc32(plan)) + plan +
            marks)


# Each journal, the settings it is met with, and why it is set aside.
CASES = [
    ("the caller's own, a file recorded with 196 MB and screen codes",
     journal([step(RECORD, target="C:\\UL\\GHOST.ZIP", record=good_record("GHOST.ZIP", 65535),
                   kbytes=200704, line='\x1b[2J\x1b[1;31m - TOVRA uploaded\x07')]),
     {}, "step 1: a file recorded where it lies, outside TAG_UL_DIR"),
    ("another data file", journal(uploads="C:\\BBS\\ULDIR.DAT"), {},
     "its files and directories are not those of tovra.cfg"),
    ("another HS_UL_DIR", journal(hs="C:\\HSUP\\"), {},
     "its files and directories are not those of tovra.cfg"),
    ("a move from outside HS_UL_DIR",
     journal([good_move(source="C:\\BBS\\USERS.LST")]), {}, "step 1: its file is not in HS_UL_DIR"),
    ("a move of the run's own note", journal([good_move(source="C:\\DOOR\\TOVRA.DON")]), {},
     "step 1: it names a file of the run's own"),
    ("a target outside TAG_UL_DIR", journal([good_move(target="C:\\BBS\\GOOD.ZIP")]), {},
     "step 1: its target is not its record's name in TAG_UL_DIR"),
    ("a record of another name", journal([good_move(record=good_record("OTHER.ZIP"))]), {},
     "step 1: its target is not its record's name in TAG_UL_DIR"),
    ("kilobytes of another size", journal([good_move(kbytes=65535)]), {},
     "step 1: its size and kilobytes are not those of one byte count"),
    ("another uploader", journal([good_move(record=good_record(uploader="Arnold Anders"))]), {},
     "step 1: its record is not one the run would have written for its caller"),
    ("an uploaded line of another size",
     journal([good_move(line=' - TOVRA uploaded "GOOD.ZIP" = 999K')]), {},
     "step 1: its sysop log line is not the program's"),
    ("control characters in a line",
     journal([step(NOTE, line=' - TOVRA left alone "\x1b]0;pwned\x07": x')]), {},
     "step 1: its sysop log line is not the program's"),
    ("a line no step writes", journal([step(NOTE, line="-- TOVRA: File credited upon upload")]),
     {}, "step 1: its sysop log line is not the program's"),
    ("an erase with KILL_BAD_UL off",
     journal([step(ERASE, source="C:\\DOOR\\GOOD.ZIP")]), {"KILL_BAD_UL": "N"},
     "step 1: an erase with KILL_BAD_UL off"),
    ("a negative caller", journal(caller=-1), {}, "its caller is no record number"),
    ("more earlier records than the data file had",
     journal([good_move()[:-4] + struct.pack("<I", 9)]), {},
     "step 1: it counts more earlier records than the data file had"),
    # A held file put in place (tovra --admit) only when a run held it.
    ("an admission of a file no run held", journal([admission()]), BAD,
     "step 1: its file is none held for its caller"),
    ("an admission from HS_UL_DIR", journal([admission(source="C:\\DOOR\\GOOD.ZIP")]), BAD,
     "step 1: its file is not in BAD_UL_DIR"),
    ("an admission without BAD_UL_DIR", journal([admission()]), {},
     "step 1: its file is not in BAD_UL_DIR"),
    ("an admission beside a move", journal([good_move(), admission()]), BAD,
     "step 2: an admission with other steps, checks, or an HS.LOG"),
    ("another format version", journal(version=VERSION + 1), {}, "it is of another format version"),
    ("the oldest format", journal([good_move(version=2)], version=1), {},
     "it is of another format version"),
    ("no plan of this format", journal([b"\x0b" + good_move()[1:]]), {},
     "it holds no plan of this format"),
]


def tree(bbs, config):
    """John Smith's upload into the node directory: GOOD.ZIP, and lines that
    name the run's own files."""
    bbs.config["HS_UL_DIR"] = "C:\\DOOR\\"
    bbs.config.update(config)
    bbs.write("DOOR/GOOD.ZIP", GOOD_ZIP)
    bbs.standard(FAULT_USERS, CALLER,
                 [hs_line("H", 2000, LEFT_ALONE[0]), hs_line("H", 28, LEFT_ALONE[1]),
                  hs_line("E", 5, LEFT_ALONE[2]), hs_line("H", 30, LEFT_ALONE[3]),
                  hs_line("H", 1000, "C:\\DOOR\\GOOD.ZIP")])


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The trees after a run without a journal, by the settings changed."""
    out = {}

    def get(config):
        key = tuple(sorted(config.items()))
        if key not in out:
            bbs = Bbs(tmp_path_factory.mktemp("reference"))
            tree(bbs, config)
            r = bbs.run_answering(describe)
            assert r.code == 0, r.screen
            out[key] = bbs.snapshot(), r
        return out[key]
    return get


def test_the_reference_run_leaves_alone_what_names_the_runs_own_files(reference):
    after, r = reference({})
    assert r.described == ["GOOD.ZIP"]
    assert after["UL/GOOD.ZIP"] == GOOD_ZIP
    assert after["BBS/SYSOP.LOG"] == b"Earlier line\r\n" + b"".join(
        b' - TOVRA left alone "' + p.encode() + b'": a file the run uses\r\n' for p in LEFT_ALONE
    ) + crlf(' - TOVRA uploaded "GOOD.ZIP" = 1K',
             " - Totaling 1 files in 1 Kbytes - finished 2:05 pm",
             "-- TOVRA: File credited upon upload")
    assert r.screen.count(b"HS.LOG line left alone, a file the run uses") == 4


@pytest.mark.parametrize("name,data,config,why", CASES, ids=[c[0] for c in CASES])
def test_a_journal_no_run_of_this_configuration_writes_is_set_aside(bbs, reference, name, data,
                                                                    config, why):
    tree(bbs, config)
    bbs.write(JOURNAL, data)
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    want, ref = reference(config)
    want = dict(want)
    want[SET_ASIDE] = data
    line = (f".tovra\\TOVRA.JNL is not carried out, {why}; set aside as "
            f".tovra\\TOVRA.J01").encode()
    log = want["BBS/SYSOP.LOG"]
    head = b"Earlier line\r\n"
    want["BBS/SYSOP.LOG"] = head + b"-- TOVRA: " + line + b"\r\n" + log[len(head):]
    assert invariants.comparable(bbs.snapshot()) == invariants.comparable(want)
    assert r.screen.count(b"set aside") == 1 and line + b"." in r.screen, r.screen
    assert b"interrupted run" not in r.screen
    assert r.described == ref.described


def test_an_earlier_journal_set_aside_is_never_replaced(bbs):
    tree(bbs, {})
    bbs.write(SET_ASIDE, b"the first one")
    bbs.write(JOURNAL, journal(version=VERSION + 1))
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert bbs.read(SET_ASIDE) == b"the first one"
    assert bbs.read("DOOR/.tovra/TOVRA.J02") == journal(version=VERSION + 1)
    assert b"set aside as .tovra\\TOVRA.J02" in bbs.read("BBS/SYSOP.LOG")


def measured(argv, cwd, env, log):
    """Runs `argv` under GNU time; returns (the run, its peak resident KB)."""
    r = subprocess.run([GNU_TIME, "-f", "%M", "-o", str(log), *argv], cwd=cwd, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    return r, int(log.read_text().splitlines()[-1])


def test_a_3_gib_journal_is_refused_unread(bbs, tmp_path):
    tree(bbs, {})
    big = 3 << 30
    path = bbs.path(*JOURNAL.split("/"))
    os.makedirs(os.path.dirname(path))
    with open(path, "wb") as f:
        f.write(b"TOVRAJNL" + struct.pack("<HII", VERSION, big - 18, 0))
        f.truncate(big)
    env = bbs.env("stdio")

    check, peak = measured([FAKETIME, "1995-03-05 14:05:00", INSPECT, "check"],
                           bbs.path("DOOR"), env, tmp_path / "inspect.time")
    assert peak < PEAK_KB, f"tovra-inspect check: {peak} KB at the peak"
    assert b"not carried out, it is larger than a journal can be; the next run sets it aside " \
           b"as .tovra\\TOVRA.J01" in check.stdout, check.stdout + check.stderr
    assert os.path.getsize(path) == big

    r = bbs.start(wrapper=[GNU_TIME, "-f", "%M", "-o", str(tmp_path / "door.time")],
                  preload=True).answer_prompts(describe).finish()
    assert r.code == 0, r.screen
    peak = int((tmp_path / "door.time").read_text().splitlines()[-1])
    assert peak < PEAK_KB, f"the door: {peak} KB at the peak"
    assert not os.path.exists(path)
    assert os.path.getsize(bbs.path(*SET_ASIDE.split("/"))) == big
    assert (b"-- TOVRA: .tovra\\TOVRA.JNL is not carried out, it is larger than a journal can "
            b"be; set aside as .tovra\\TOVRA.J01\r\n") in bbs.read("BBS/SYSOP.LOG")
    assert r.described == ["GOOD.ZIP"]
