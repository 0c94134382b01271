"""The syncs of a run of 1 file and of 100, counted with strace, against
the list of docs/reliability.md ("The syncs of a run"): the same syncs,
whatever the number of files, and each directory synced once for all its
names. The power-cut tests (test_power_cut.py) show that each of them is
needed.
"""
import os
import subprocess

import pytest

import syncs
from bbs import BINARY, FAULT_USERS, TIMEOUT, Bbs, describe, hs_line

JOHN, HELD = 1, 2  # records of FAULT_USERS: a caller credited, one whose uploads are held
STATE = "DOOR/.tovra"  # the node's state directory
JNL, DON = f"{STATE}/TOVRA.JNL", f"{STATE}/TOVRA.DON"


def tree(bbs, files, caller=JOHN, same=False, checks=False, failed=False, first=False,
         content=False):
    """`files` received files in HS_UL_DIR (the upload directory itself
    with `same`); with `checks`, a tester that passes every file; with
    `failed`, a failed upload too, erased (KILL_BAD_UL = Y); with
    `content`, the duplicate check by content, its index made by
    tovra --index before the run (each file's bytes its own). The node has
    run before (its state directory is there), unless `first`."""
    if not first:
        os.makedirs(bbs.path(*STATE.split("/")))
    hs = "UL" if same else "HSUP"
    if same:
        bbs.config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    if checks:
        bbs.config["UL_TEST"] = "C:\\BIN\\TEST.SH"
        bbs.write("BIN/TEST.SH", "#!/bin/sh\nexit 0\n")
        os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    lines = []
    for i in range(files):
        name = f"F{i:04d}.ZIP"
        bbs.write(f"{hs}/{name}", (name.encode() if content else b"z") * 300)
        lines.append(hs_line("H", 300, f"C:\\{hs}\\{name}"))
    if failed:
        bbs.write(f"{hs}/BAD.ZIP", b"b" * 100)
        lines.append(hs_line("E", 100, f"C:\\{hs}\\BAD.ZIP"))
    bbs.standard(FAULT_USERS, caller, lines)
    if content:
        bbs.config["DUPE_CONTENT"] = "Y"
        bbs.write_config()
        r = subprocess.run([BINARY, "--index"], cwd=bbs.path("DOOR"), env=bbs.env("none"),
                           capture_output=True, timeout=TIMEOUT)
        assert r.returncode == 0, r.stdout + r.stderr


def traced_syncs(tmp_path, files, **kw):
    bbs = Bbs(tmp_path / f"{files}-files" / "c")
    tree(bbs, files, **kw)
    log = tmp_path / f"{files}-files.strace"
    r = bbs.run_answering(describe, wrapper=syncs.strace_argv(log))
    assert r.code == 0, r.screen
    hs = "UL" if kw.get("same") else "HSUP"
    for i in range(files):
        assert os.path.exists(bbs.path("UL", f"F{i:04d}.ZIP"))
        assert not os.path.exists(bbs.path(hs, f"F{i:04d}.ZIP")) or hs == "UL"
    assert not os.path.exists(bbs.path(hs, "BAD.ZIP"))
    return syncs.made(log, os.path.realpath(bbs.root))


CREDITED = [("plan", JNL), ("plan's name", STATE), ("credit's mark", JNL),
            ("records", "UL/ULDIR.DAT"), ("credit", "BBS/USERS.LST"), ("log", "BBS/SYSOP.LOG")]
CASES = {
    "a credited caller": ({}, CREDITED + [("moves", "UL"), ("done", DON)]),
    "a caller whose uploads are held": (
        {"caller": HELD},
        [("plan", JNL), ("plan's name", STATE), ("records", "UL/ULDIR.DAT"),
         ("log", "BBS/SYSOP.LOG"), ("moves", "UL"), ("done", DON)]),
    "a tester on every file": (
        {"checks": True},
        [("plan", JNL), ("plan's name", STATE), ("decisions", JNL)] + CREDITED[2:] +
        [("moves", "UL"), ("done", DON)]),
    "HS_UL_DIR equal to TAG_UL_DIR": ({"same": True}, CREDITED + [("done", DON)]),
    "a failed upload erased": (
        {"failed": True}, CREDITED + [("moves", "UL"), ("erasures", "HSUP"), ("done", DON)]),
    "the node's first run": (
        {"first": True}, [("state directory", "DOOR")] + CREDITED + [("moves", "UL"), ("done", DON)]),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_a_run_of_1_file_and_of_100_makes_the_syncs_of_the_list(tmp_path, case):
    options, want = CASES[case]
    want = syncs.expect(*want)
    for files in (1, 100):
        got = traced_syncs(tmp_path, files, **options)
        assert [path for _, path in got] == [path for _, path in want], (files, got)
        assert {call for call, _ in got} == {"fsync"}
    print(f"{case}: {len(want)} syncs for 1 file and for 100: " +
          ", ".join(name for name, _ in want))


def test_with_dupe_content_the_index_is_synced_once_for_each_file_put_in_place(tmp_path):
    """The one sync that grows with the number of files: the index's, after
    each file's entry, before its header says that it holds the whole
    upload directory; and an index grown too large is written anew under
    TOVRA.IDN and synced before it is put in place. (The check by content
    is an upload check: its decisions are synced too.)"""
    index = syncs.expect(("index", "UL/TOVRA.IDX"), ("new index", "UL/TOVRA.IDN"))
    want = syncs.expect(*CREDITED[:2], ("decisions", JNL), *CREDITED[2:], ("moves", "UL"),
                        ("done", DON))
    for files in (1, 100):
        got = [path for _, path in traced_syncs(tmp_path, files, content=True)]
        first, last = got.index(index[0][1]), len(got) - got[::-1].index(index[0][1])
        assert got[:first] + got[last:] == [path for _, path in want], (files, got)
        assert set(got[first:last]) <= {path for _, path in index}, (files, got)
        assert got[first:last].count(index[0][1]) == files, (files, got)


def test_every_sync_of_the_list_is_made_by_some_run():
    # and those of DUPE_CONTENT's index (above) and of the list of held
    # files, which the power-cut layouts make (a file moved to BAD_UL_DIR)
    made = {name for _, want in CASES.values() for name, _ in want}
    made |= {"index", "new index", "held files", "held files' name"}
    assert made == set(syncs.listed())
