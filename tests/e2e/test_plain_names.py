"""One rule of control characters, for the plan and the journal's checks
alike: a journal that the program wrote is one that the next run carries
out.

HS.LOG names a file whose name holds DEL (a control character: the line
is left alone, the name shown with "?") or bytes above 127 (characters of
code page 437: the file is moved, or refused as a duplicate, under its
name), then a plain NOTES.ZIP; the duplicate check is on. The run is
killed at its first write to the data file, and again at its first rename.
The next run finishes the journal, sets nothing aside, and the tree is the
one a complete run leaves: NOTES.ZIP recorded once and credited.
"""
import os

import pytest

import invariants
from bbs import (UPLOAD_SIZE, StraceLog, crlf, describe, hs_line, split_records, strace_wrapper,
                 upload_record, user_record)

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
ARNOLD = user_record("ARNOLD ANDERS", kbytes=10, count=1)
PLAIN = b"NOTES.ZIP"

# The odd name, and whether the BBS has a file of that name already.
ODD_NAMES = [
    (b"OLD\x7f.ZIP", True),
    (b"NEW\x7f.ZIP", False),
    (b"NA\xefVE.ZIP", True),
    (b"CAF\x82.ZIP", False),
    (b"\xff\xfe.ZIP", False),
]
KILLS = [
    ("the first write to the data file", "write", "UL/ULDIR.DAT"),
    ("the first rename", "rename,renameat,renameat2", None),
]


def content(name):
    return (name + b" as the caller sent it ") * 30


def text(name):
    return name.decode("latin-1")


def host(bbs, directory, name):
    """The host path of `name` in `directory` of the tree, as bytes: names
    with bytes above 127 are those bytes on the disk, not their UTF-8."""
    return os.path.join(os.fsencode(bbs.path(directory)), name)


def put(bbs, directory, name, data):
    with open(host(bbs, directory, name), "wb") as f:
        f.write(data)


def get(bbs, directory, name):
    with open(host(bbs, directory, name), "rb") as f:
        return f.read()


def odd_tree(bbs, odd, on_the_bbs):
    bbs.config["DUPE_CHECK"] = "Y"
    earlier = upload_record(text(odd), "An older one", 4, "Arnold Anders", "01/02/95", 3654, 1)
    for name in (odd, PLAIN):
        put(bbs, "HSUP", name, content(name))
    bbs.standard([ARNOLD, JOHN], 1,
                 [hs_line("H", len(content(n)), "C:\\HSUP\\" + text(n)) for n in (odd, PLAIN)],
                 uploads=earlier if on_the_bbs else b"")


def complete_run(bbs):
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    return invariants.comparable(bbs.snapshot())


@pytest.mark.parametrize("kill,syscall,only", KILLS, ids=[k[0] for k in KILLS])
@pytest.mark.parametrize("odd,on_the_bbs", ODD_NAMES,
                         ids=[f"{n!r}{' on the BBS' if b else ''}" for n, b in ODD_NAMES])
def test_killed_then_finished_whatever_the_names(tmp_path, odd, on_the_bbs, kill, syscall, only):
    from bbs import Bbs
    reference = Bbs(tmp_path / "reference" / "c")
    odd_tree(reference, odd, on_the_bbs)
    complete = complete_run(reference)

    bbs = Bbs(tmp_path / "killed" / "c")
    odd_tree(bbs, odd, on_the_bbs)
    before = bbs.snapshot()
    paths = [bbs.path(*only.split("/"))] if only else [host(bbs, "UL", n) for n in (PLAIN, odd)]
    log = tmp_path / "kill.strace"
    killed = bbs.run_answering(describe, wrapper=strace_wrapper(
        log, paths, [f"{syscall}:signal=SIGKILL:when=1"]))
    assert StraceLog(log).injected_signal(), f"never killed at {kill}"
    assert killed.code == -9, killed.screen
    assert invariants.JOURNAL in bbs.snapshot()

    again = bbs.run_answering(describe)
    assert again.code == 0, again.screen
    after = invariants.comparable(bbs.snapshot())
    assert not [p for p in after if p.startswith("DOOR/TOVRA.J")], "a journal set aside or left"
    assert b"set aside" not in after["BBS/SYSOP.LOG"]
    records = split_records(after["UL/ULDIR.DAT"], UPLOAD_SIZE)
    assert [r[1:1 + r[0]] for r in records].count(PLAIN) == 1
    assert get(bbs, "UL", PLAIN) == content(PLAIN)
    # The rest as a complete run leaves it: the credit, the odd file where
    # the rules put it; the descriptions asked of nobody.
    assert invariants.answered_or_waiting(after.pop("UL/ULDIR.DAT"), complete.pop("UL/ULDIR.DAT"))
    completed_log = after.pop("BBS/SYSOP.LOG")
    assert completed_log == complete.pop("BBS/SYSOP.LOG") + crlf(invariants.COMPLETED)
    assert after == complete
    assert before["BBS/USERS.LST"] != after["BBS/USERS.LST"]  # credited, once: as complete


def test_what_the_rule_makes_of_each_name(bbs):
    """A complete run over all the odd names at once: DEL makes no usable
    name, bytes above 127 are characters of the name."""
    bbs.config["DUPE_CHECK"] = "Y"
    names = [n for n, _ in ODD_NAMES] + [PLAIN]
    earlier = b"".join(upload_record(text(n), "An older one", 4, "Arnold Anders", "01/02/95", 3654,
                                     1) for n, on in ODD_NAMES if on)
    for name in names:
        put(bbs, "HSUP", name, content(name))
    bbs.standard([ARNOLD, JOHN], 1,
                 [hs_line("H", len(content(n)), "C:\\HSUP\\" + text(n)) for n in names],
                 uploads=earlier)
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    log = bbs.read("BBS/SYSOP.LOG")
    kbytes = {n: ((len(content(n)) + 64) // 128 + 4) // 8 for n in names}
    assert log == crlf(
        "Earlier line",
        b' - TOVRA left alone "C:\\HSUP\\OLD?.ZIP": no usable file name',
        b' - TOVRA left alone "C:\\HSUP\\NEW?.ZIP": no usable file name',
        b' - TOVRA refused "NA\xefVE.ZIP": already on the BBS; erased',
        b' - TOVRA uploaded "CAF\x82.ZIP" = %dK' % kbytes[b"CAF\x82.ZIP"],
        b' - TOVRA uploaded "\xff\xfe.ZIP" = %dK' % kbytes[b"\xff\xfe.ZIP"],
        b' - TOVRA uploaded "NOTES.ZIP" = %dK' % kbytes[PLAIN],
        b" - Totaling 3 files in %d Kbytes - finished 2:05 pm" % sum(
            kbytes[n] for n in (b"CAF\x82.ZIP", b"\xff\xfe.ZIP", PLAIN)),
        "-- TOVRA: File credited upon upload")
    for name in (b"OLD\x7f.ZIP", b"NEW\x7f.ZIP"):
        assert get(bbs, "HSUP", name) == content(name)
    assert not os.path.exists(host(bbs, "HSUP", b"NA\xefVE.ZIP"))
    for name in (b"CAF\x82.ZIP", b"\xff\xfe.ZIP", PLAIN):
        assert get(bbs, "UL", name) == content(name)
