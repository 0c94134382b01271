"""DOS names as MS-DOS takes them: a blank at the end of a name or of a
path component is no part of it, and HS_UL_DIR names its directory in any
of its forms.

- Every path setting of tovra.cfg written with a blank at its end (the
  door keeps the blank, as a value that runs to the end of its line does):
  a whole run does what it does without the blank.
- HS_UL_DIR without its final backslash, in lower case, or both: a whole
  run does what it does with the standard setting; and so does a run
  killed at its first move followed by the next run, which finishes the
  journal (the journal's files directly in that HS_UL_DIR).
- An HS.LOG line of 83 characters in HS/Link's own layout whose 80th
  character is the blank after the path: the file is moved and recorded
  under its name, a name of 12 characters as a shorter one.
"""
import pytest

import invariants
from bbs import (UPLOAD_SIZE, StraceLog, crlf, describe, hs_line, split_records, strace_wrapper,
                 upload_record, user_record)

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
ARNOLD = user_record("ARNOLD ANDERS", kbytes=10, count=1)
OLD = upload_record("OLD.ZIP", "?", 10, "John Smith", "01/02/95", 3654, 1)
NAMES = ["GAME.ZIP", "DOC.TXT"]


def content(name):
    return (name.encode() + b" as the caller sent it ") * 40


def normal_tree(bbs, hs_dir="HSUP"):
    """John on the line with two files received and a failed one (erased),
    an older record of his waiting for its description."""
    for name in NAMES + ["BAD.ZIP"]:
        bbs.write(f"{hs_dir}/{name}", content(name))
    lines = [hs_line("H", len(content(n)), f"C:\\{hs_dir}\\{n}") for n in NAMES]
    lines.insert(1, hs_line("E", 300, f"C:\\{hs_dir}\\BAD.ZIP"))
    bbs.standard([ARNOLD, JOHN], 1, lines, uploads=OLD)


def normal_run(bbs, **kw):
    r = bbs.run_answering(describe, **kw)
    assert r.code == 0, r.screen
    assert r.described == ["OLD.ZIP"] + NAMES
    return r


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The tree after a whole run with the standard tovra.cfg, without it."""
    from bbs import Bbs
    bbs = Bbs(tmp_path_factory.mktemp("reference") / "c")
    normal_tree(bbs)
    normal_run(bbs)
    after = invariants.comparable(bbs.snapshot())
    after.pop("DOOR/tovra.cfg")
    return after


def judged(bbs):
    after = invariants.comparable(bbs.snapshot())
    after.pop("DOOR/tovra.cfg")
    return after


PATH_SETTINGS = ["TAG_UL_DIR", "ULDIR_DAT", "USER_LST_PATH", "CALLER_LOG_PATH",
                 "SYSOP_LOG_PATH", "HS_UL_DIR"]


@pytest.mark.parametrize("key", PATH_SETTINGS)
def test_a_path_setting_with_a_blank_at_its_end(bbs, reference, key):
    bbs.config[key] += " "
    normal_tree(bbs)
    assert f"{key} = {bbs.config[key]}\r\n".encode() in bbs.read("DOOR/tovra.cfg")
    normal_run(bbs)
    assert judged(bbs) == reference


HS_UL_DIR_FORMS = ["C:\\HSUP", "c:\\hsup\\", "c:\\hsup", "C:/HSUP"]


@pytest.mark.parametrize("form", HS_UL_DIR_FORMS)
def test_hs_ul_dir_in_another_form(bbs, reference, form):
    bbs.config["HS_UL_DIR"] = form
    normal_tree(bbs)
    normal_run(bbs)
    assert judged(bbs) == reference


@pytest.mark.parametrize("form", HS_UL_DIR_FORMS)
def test_hs_ul_dir_in_another_form_killed_at_the_first_move(bbs, reference, tmp_path, form):
    """The next run carries the journal out: its files are directly in
    that HS_UL_DIR, whatever its form."""
    bbs.config["HS_UL_DIR"] = form
    normal_tree(bbs)
    log = tmp_path / "kill.strace"
    paths = [bbs.path("UL", n) for n in NAMES]
    killed = bbs.run_answering(describe, wrapper=strace_wrapper(
        log, paths, ["rename,renameat,renameat2:signal=SIGKILL:when=1"]))
    assert StraceLog(log).injected_signal(), "the run was not killed"
    assert killed.code == -9, killed.screen
    assert invariants.JOURNAL in bbs.snapshot()

    again = bbs.run_answering(describe)
    assert again.code == 0, again.screen
    assert again.described == []  # none of its own in place
    after = judged(bbs)
    assert invariants.answered_or_waiting(after.pop("UL/ULDIR.DAT"), reference["UL/ULDIR.DAT"])
    ref = dict(reference)
    ref.pop("UL/ULDIR.DAT")
    log_after = after.pop("BBS/SYSOP.LOG")
    ref_log = ref.pop("BBS/SYSOP.LOG")
    assert after == ref
    assert log_after == ref_log + crlf(invariants.COMPLETED)


def line_cut_after_the_path(name, hs_dir):
    """An H line of 83 characters in HS/Link's layout whose 80 characters
    after the code end with the blank after the path: the cps figure is
    made as wide as that needs."""
    path = f"{hs_dir}{name}"
    size = len(content(name))
    head = f" {size} 28800 bps "
    tail = f" cps 0 errors 0 1024 {path}"
    cps = "3" * (79 - len(head) - len(tail))
    rest = f"{head}{cps}{tail} -1"
    assert len(cps) >= 1 and len("H" + rest) == 83 and rest[79] == " " and rest[:79].endswith(name)
    return "H" + rest


@pytest.mark.parametrize("name", ["NOTES.ZIP", "LONGNAME.ZIP"])
def test_the_80_characters_end_on_the_blank_after_the_path(bbs, name):
    bbs.config["HS_UL_DIR"] = "C:\\HSLINK\\INCOMING\\NODE01\\"
    bbs.write(f"HSLINK/INCOMING/NODE01/{name}", content(name))
    bbs.standard([ARNOLD, JOHN], 1,
                 [line_cut_after_the_path(name, bbs.config["HS_UL_DIR"])])
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert r.described == [name]
    after = bbs.snapshot()
    assert after[f"UL/{name}"] == content(name) and f"HSLINK/INCOMING/NODE01/{name}" not in after
    blocks = (len(content(name)) + 64) // 128
    assert split_records(after["UL/ULDIR.DAT"], UPLOAD_SIZE) == [
        upload_record(name, describe(name), blocks, "John Smith", "03/05/95", 3715, 1)]
    assert f' - TOVRA uploaded "{name}" = {(blocks + 4) // 8}K\r\n'.encode() in after["BBS/SYSOP.LOG"]
