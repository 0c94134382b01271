"""A power cut at every sync point of a run: the next run on the node
finishes the work exactly once, for the caller it was begun for.

A run of the fault tree (two received files and a failed one; with the
upload checks on, DUPE_CHECK = Y, a tester that passes every file but one,
moved to BAD_UL_DIR, and a duplicate among the files) is traced by strace and killed as it enters
its k-th fsync, for every k, and run to its end once. The trace is
replayed onto a model of the disk (power_cut.py, whose docstring gives it
whole), which says what a power cut just after the (k-1)-th sync leaves:

- a file's bytes as at its last fsync or fdatasync (before it, as they
  were before the run; a file the run made and never synced is empty);
- a directory's entries as at its last fsync, a rename counting whole
  (old name gone and new one there) once the directory that gains the
  name is synced, and not by a sync of the one it leaves; an erasure once
  the directory that loses the name is synced; a directory made (the
  node's state directory, at the first run) once the one that holds it is
  synced, else gone with all in it;
- nothing else of what the run did.

That is made in place, on the killed run's own tree (the journal knows the
received files by inode). The same with three kinder disks: one that kept
every change of directory entries but no byte not synced, one that kept
every byte but no change of names, one that kept the changes of the
entries of the node's state directory alone (the journal's erasure
written back on its own). Then, as on a real node, the next run:
once the same caller with the same HS.LOG again, once another caller with
an upload of his own, and (on the disk that lost the most) the same
HS.LOG again after the BBS has packed its data file (one old record taken
out, or both, in turn). Judged by outcomes only (files, records, user
records, sysop log lines), never by the program's own files:

- the same HS.LOG again: the tree is the one complete run leaves (every
  file in place once, every record once, the caller credited once, every
  description asked for, or none when the run put no file of its own in
  place), the sysop log holding each line of the complete
  run once (perhaps with the credit in two parts, the line saying that the
  interrupted run was completed, a line saying that lines of HS.LOG were
  done before); after a pack, the same but for the records packed away;
- another caller: his file in place, recorded as his, and credited to him
  once; the first caller's upload either finished, exactly once, in his
  name and to his credit (whenever the power cut left a journal with
  anything in it, or anything his run did, on the disk, or came once the
  tester had run), or untouched;
- no journal left.

Both layouts (HS_UL_DIR apart from TAG_UL_DIR, and the same directory),
with the upload checks off and on, and with the duplicate check by content
on too (DUPE_CONTENT = Y, a copy of a file of the upload directory among
the received ones): whatever a cut leaves of the index, it never refuses
a file that the complete run puts in place, nor fails to refuse the copy.
Each run's syncs are those of the list in docs/reliability.md ("The syncs
of a run"), and each of them, taken out of the run as the model sees it,
lets some cut break the run.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess

import pytest

import invariants
import power_cut
import syncs as listed_syncs
from bbs import (BINARY, FAULT_USERS, TIMEOUT, UPLOAD_SIZE, USER_SIZE, Bbs, crlf, describe,
                 fault_tree, hs_line, real6, split_records, upload_record)
from invariants import COMPLETED, JOURNAL

WORKERS = max(2, os.cpu_count() or 2)
ARNOLD = 0  # the other caller: record 0 of the fault tree's user list
C_ZIP = bytes(range(200, 256)) * 40  # 2240 bytes: 18 blocks, 2K
C_RECORD = upload_record("C.ZIP", describe("C.ZIP"), 18, "Arnold Anders", "03/05/95", 3715, 1)
ARNOLD_LINES = [b' - TOVRA uploaded "C.ZIP" = 2K',
                b" - Totaling 1 files in 2 Kbytes - finished 2:05 pm",
                b"-- TOVRA: File credited upon upload"]
# Lines of the sysop log that say what a run found, not what it did: the
# interrupted run completed, lines of HS.LOG skipped as done before.
NOTICE = re.compile(rb"^(" + re.escape(COMPLETED) + rb"| - TOVRA skipped \d+ lines? of HS\.LOG\b)")
DUPLICATE = b"Arnold's OTHER.ZIP, sent again" * 9
WORM = b"a file the tester fails" * 7

STATE = "DOOR/.tovra"  # the node's state directory, made by the first run
JNL, DON = f"{STATE}/TOVRA.JNL", f"{STATE}/TOVRA.DON"
# The syncs of each layout's run, as named in docs/reliability.md: the
# first run on a node, which makes its state directory.
FIRST = [("state directory", "DOOR"), ("plan", JNL), ("plan's name", STATE)]
CREDIT = [("credit's mark", JNL), ("records", "UL/ULDIR.DAT"), ("credit", "BBS/USERS.LST"),
          ("log", "BBS/SYSOP.LOG")]
# A file the tester fails, moved to BAD_UL_DIR, is held for its uploader:
# the list of held files made in the state directory, and its entry.
HELD = [("held files", f"{STATE}/TOVRA.HLD"), ("held files' name", STATE)]
# With DUPE_CONTENT, the index's entry of each file put in place in
# TAG_UL_DIR (A.ZIP, B.ZIP); a file recorded where it lies adds none.
INDEX = [("index", "UL/TOVRA.IDX")] * 2
SYNCS = {
    (False, (False, False)): FIRST + CREDIT + [("moves", "UL"), ("erasures", "HSUP"),
                                              ("done", DON)],
    (False, (True, False)): FIRST + [("decisions", JNL)] + HELD + CREDIT +
    [("moves", "UL"), ("erasures", "HSUP"), ("moves", "BAD"), ("done", DON)],
    (True, (False, False)): FIRST + CREDIT + [("erasures", "UL"), ("done", DON)],
    (True, (True, False)): FIRST + [("decisions", JNL)] + HELD + CREDIT +
    [("erasures", "UL"), ("moves", "BAD"), ("done", DON)],
    (False, (True, True)): FIRST + [("decisions", JNL)] + INDEX + HELD + CREDIT +
    [("moves", "UL"), ("erasures", "HSUP"), ("moves", "BAD"), ("done", DON)],
    (True, (True, True)): FIRST + [("decisions", JNL)] + HELD + CREDIT +
    [("erasures", "UL"), ("moves", "BAD"), ("done", DON)],
}
# The syncs whose loss a cut here cannot show: the index's (the model keeps
# an unsynced write only with every earlier one, so never a header's claim
# without the entries before it) and the list of held files' (the program's
# own, not judged here: the kill tests of tovra --admit judge it).
NOT_TAKEN_OUT = {"index", "held files", "held files' name"}
KEPT = b"A file the sysop put in the upload directory, sent again. " * 11


def power_cut_tree(bbs, same, checks, content=False):
    """The fault tree; with `checks`, the duplicate check and a tester that
    passes every file but WORM.ZIP (moved to BAD_UL_DIR), and OTHER.ZIP
    received again (a name on the BBS: refused and erased); with `content`,
    the duplicate check by content too, the index made by tovra --index,
    and COPY.ZIP received, the bytes of KEPT.ZIP of the upload directory
    (refused, and erased as the two are compared once more)."""
    fault_tree(bbs, same=same)
    hs = "UL" if same else "HSUP"
    if content:
        bbs.config["DUPE_CONTENT"] = "Y"
        bbs.write_config()
        bbs.write("UL/KEPT.ZIP", KEPT)
        bbs.write(f"{hs}/COPY.ZIP", KEPT)
        bbs.write("DOOR/HS.LOG", bbs.read("DOOR/HS.LOG") + crlf(
            hs_line("H", len(KEPT), f"C:\\{hs}\\COPY.ZIP")))
    if checks:
        hs = "UL" if same else "HSUP"
        bbs.config.update({"DUPE_CHECK": "Y", "UL_TEST": "C:\\BIN\\TEST.SH",
                           "BAD_UL_DIR": "C:\\BAD\\"})
        bbs.write_config()
        bbs.write("BIN/TEST.SH", '#!/bin/sh\ncase "$2" in WORM.ZIP) exit 1 ;; esac\nexit 0\n')
        os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
        os.makedirs(bbs.path("BAD"))
        bbs.write(f"{hs}/OTHER.ZIP", DUPLICATE)
        bbs.write(f"{hs}/WORM.ZIP", WORM)
        lines = bbs.read("DOOR/HS.LOG") + crlf(
            hs_line("H", len(DUPLICATE), f"C:\\{hs}\\OTHER.ZIP"),
            hs_line("H", len(WORM), f"C:\\{hs}\\WORM.ZIP"))
        bbs.write("DOOR/HS.LOG", lines)
    if content:
        r = subprocess.run([BINARY, "--index"], cwd=bbs.path("DOOR"), env=bbs.env("none"),
                           capture_output=True, timeout=TIMEOUT)
        assert r.returncode == 0, r.stdout + r.stderr


def another_callers_upload(bbs, same):
    """The next call on the node: Arnold, with C.ZIP of his own."""
    hs = "UL" if same else "HSUP"
    bbs.write(f"{hs}/C.ZIP", C_ZIP)
    bbs.write("DOOR/HS.LOG", crlf(hs_line("H", len(C_ZIP), f"C:\\{hs}\\C.ZIP")))
    bbs.write("BBS/CALLER.LOG", crlf(f"03/05/95 14:30 1 Arnold Anders #{ARNOLD} Bonn"))


@pytest.fixture(scope="module", params=[(False, False, False), (False, True, False),
                                        (True, False, False), (True, True, False),
                                        (False, True, True), (True, True, True)],
                ids=["two directories", "two directories, checks", "one directory",
                     "one directory, checks", "two directories, checks, content",
                     "one directory, checks, content"])
def mode(request, tmp_path_factory):
    """One layout: the tree before a run, after a complete one, and the
    sync points of a traced clean run."""
    same, checks, content = request.param
    d = tmp_path_factory.mktemp("power-cut")
    bbs = Bbs(d / "complete" / "c")
    power_cut_tree(bbs, same, checks, content)
    before = bbs.snapshot()
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    complete = bbs.snapshot()

    traced = Bbs(d / "traced" / "c")
    power_cut_tree(traced, same, checks, content)
    model = power_cut.FsModel.of_tree(traced.root, traced.path("DOOR"))
    log = d / "traced" / "clean.strace"
    r = traced.run_answering(describe, wrapper=power_cut.strace_argv(log))
    assert r.code == 0, r.screen
    model.replay(power_cut.read_trace(log))
    power_cut.check_model_matches_host(model)
    seen = model.seen_tree()
    assert not differences(seen, complete, own_notes(seen, complete)), (
        "the traced run did not do what a complete run does")
    return same, (checks, content), before, complete, model.syncs


def cut_after(case, mode, k, keep, without=None):
    """A run of the tree killed as it enters sync point k + 1 (the last
    point: run to its end), then the power cut just after sync point k
    made in place, keeping `keep` of what was not synced; `without`: a
    sync point (counted from 0) taken out of the run. Returns the tree, the
    snapshot after the cut, and what the cut took away (for the messages),
    or None where the cut leaves what a cut that keeps less leaves too
    (judged there)."""
    same, (checks, content), _, _, syncs = mode
    bbs = Bbs(case / "c")
    power_cut_tree(bbs, same, checks, content)
    model = power_cut.FsModel.of_tree(bbs.root, bbs.path("DOOR"))
    model.node = STATE
    model.skip = frozenset(() if without is None else (without,))
    log = case / "run.strace"
    kill = [] if k == len(syncs) else [f"{syncs[k].call}:signal=KILL:when={syncs[k].nth}"]
    r = bbs.run_answering(describe, wrapper=power_cut.strace_argv(log, kill))
    assert r.code == (0 if k == len(syncs) else -9), (k, r.code, r.screen)
    model.replay(power_cut.read_trace(log))
    assert [s.what for s in model.syncs] == [s.what for s in syncs[:k]], (
        f"the run killed at sync point {k + 1} synced otherwise than the clean run")
    seen, cut = model.seen_tree(), model.cut_tree(keep)
    if keep and cut == model.cut_tree():
        return None
    lost = sorted(p for p in set(seen) | set(cut) if seen.get(p) != cut.get(p))
    power_cut.cut_power(model, str(case / "staged"), keep)
    return bbs, bbs.snapshot(), lost, ran_the_tester(log)


def ran_the_tester(log):
    """Whether the traced run started the upload tester."""
    return any(c.name == "execve" and "TEST.SH" in power_cut.unhex(c.args[0]).decode("latin-1")
               for c in power_cut.read_trace(log))


def log_part_ok(part, reference_lines):
    """The lines that one caller's work added to the sysop log, over the
    runs that did it: the complete run's, each once, in order (the summary
    and credit perhaps in two parts, when a stopped run's journal held only
    the first files), with at most one of each notice."""
    notices = [l for l in part if NOTICE.match(l)]
    work = [l for l in part if not NOTICE.match(l)]
    accepted = {tuple(l for l in log if l != COMPLETED)
                for log in invariants.finished_logs(reference_lines)}
    return tuple(work) in accepted and len(set(notices)) == len(notices)


def differences(after, want, skip):
    """What differs between two snapshots, in words, but the paths `skip`."""
    out = []
    for path in sorted(set(after) | set(want)):
        if path in skip or after.get(path) == want.get(path):
            continue
        out.append(f"{path} " + ("missing" if path not in after else
                                 "left over" if path not in want else "differs"))
    return out


def own_notes(*trees):
    """The program's notes in the node's state directory (TOVRA.DON, what
    was done of which HS.LOG, and its temporary names TOVRA.D??) and its
    index by content beside the data file (TOVRA.IDX, and TOVRA.IDN, its
    name while it is written), not judged here: their bytes are the
    program's own business. The index's verdicts are: the files it
    refuses."""
    return {p for t in trees for p in t
            if re.fullmatch(r"DOOR/\.tovra/TOVRA\.(D..|HLD)|UL/TOVRA\.ID.", p)}


def check_again(before, after, complete, trace):
    """The first caller's work finished exactly once (the descriptions
    asked only when the run again put files of its own in place)."""
    wrong = differences(after, complete,
                        {"BBS/SYSOP.LOG", "UL/ULDIR.DAT"} | own_notes(after, complete))
    if not invariants.answered_or_waiting(after.get("UL/ULDIR.DAT"), complete["UL/ULDIR.DAT"]):
        wrong.append("UL/ULDIR.DAT differs")
    assert not wrong, f"{trace}: {', '.join(wrong)}"
    ref = invariants.added_lines(before["BBS/SYSOP.LOG"], complete["BBS/SYSOP.LOG"])
    got = invariants.added_lines(before["BBS/SYSOP.LOG"], after["BBS/SYSOP.LOG"])
    assert log_part_ok(got, ref), f"{trace}: sysop log {got}"


def masked(record):
    return record[:invariants.DESCRIPTION.start] + record[invariants.DESCRIPTION.stop:]


def description(record):
    return record[14:14 + record[13]]


def check_other(before, cut, arnold_tree, after, complete, same, trace, tested=False):
    """Arnold's upload in place, his, credited once; the first caller's
    finished exactly once for him or untouched."""
    hs = "UL" if same else "HSUP"
    assert JOURNAL not in after, f"{trace}: the journal is still there"
    # Whatever the cut left of the first caller's run (a journal with
    # anything in it, a record, a moved or erased file, a credit) obliges
    # the next run to finish that run; the sysop log's Ctrl-Z cut on
    # opening aside. An empty journal is one whose bytes never reached the
    # disk: nothing was done. (The program's notes say nothing a file of
    # the BBS does not.) So does a cut once the tester has run (`tested`):
    # the checks, which may take minutes, begin only once the plan is on
    # the disk, so that a cut meanwhile leaves the upload to the next run
    # in its caller's name.
    left = [p for p in set(cut) | set(before) if cut.get(p) != before.get(p) and
            p not in {"BBS/SYSOP.LOG", JOURNAL} | own_notes(cut)]
    started = cut.get(JOURNAL, b"") != b"" or bool(left) or tested
    base = complete if started else before
    judged_below = {f"{hs}/C.ZIP", "UL/C.ZIP", "DOOR/HS.LOG", "BBS/CALLER.LOG", "BBS/SYSOP.LOG",
                    "UL/ULDIR.DAT", "BBS/USERS.LST"} | own_notes(after, base)
    wrong = differences(after, base, judged_below)
    assert not wrong, (f"{trace}: the first caller's upload " +
                       ("not finished" if started else "not left alone") + f": {', '.join(wrong)}")
    assert after["UL/C.ZIP"] == C_ZIP and (same or "HSUP/C.ZIP" not in after), trace
    for path in ("DOOR/HS.LOG", "BBS/CALLER.LOG"):
        assert after[path] == arnold_tree[path], (trace, path)

    data = after["UL/ULDIR.DAT"]
    assert len(data) % UPLOAD_SIZE == 0, f"{trace}: a partial record"
    got = split_records(data, UPLOAD_SIZE)
    want = split_records(base["UL/ULDIR.DAT"][:len(base["UL/ULDIR.DAT"]) // UPLOAD_SIZE *
                                              UPLOAD_SIZE], UPLOAD_SIZE) + [C_RECORD]
    assert [masked(r) for r in got] == [masked(r) for r in want], f"{trace}: records"
    for r in got:
        name = r[1:1 + r[0]].decode("latin-1")
        if name in ("C.ZIP", "OTHER.ZIP"):  # Arnold's: he was asked
            assert description(r) == describe(name).encode(), (trace, name)
        else:
            assert description(r) in (b"?", describe(name).encode()), (trace, name)

    users = split_records(after["BBS/USERS.LST"], USER_SIZE)
    arnold = bytearray(FAULT_USERS[ARNOLD])
    arnold[452:458] = real6(10 + 2)
    arnold[474:476] = (1 + 1).to_bytes(2, "little")
    assert users[ARNOLD] == bytes(arnold), f"{trace}: Arnold not credited once"
    assert users[1] == split_records(base["BBS/USERS.LST"], USER_SIZE)[1], (
        f"{trace}: John {'not credited once' if started else 'credited'}")
    assert users[2] == FAULT_USERS[2], trace

    ref = invariants.added_lines(before["BBS/SYSOP.LOG"], complete["BBS/SYSOP.LOG"])
    got = invariants.added_lines(before["BBS/SYSOP.LOG"], after["BBS/SYSOP.LOG"])
    assert got[-3:] == ARNOLD_LINES, f"{trace}: sysop log {got}"
    johns = got[:-3]
    assert log_part_ok(johns, ref) if started else johns == [], f"{trace}: sysop log {got}"
    return started, started and not left


# What a power cut keeps of what was not synced: nothing (the most it can
# lose); or every change of directory entries but no byte written (a file
# system that journals names, not data); or every byte but no change of
# names (one that wrote the files back, not the directories); or the
# changes of the node's state directory's entries alone (written back on
# their own: the journal's erasure on the disk, nothing else of the end of
# the run).
KEEPS = {(): "", ("entries",): ", every entry change kept",
         ("bytes",): ", every byte kept", ("node",): ", the state directory's entries kept"}


def where(mode, k):
    syncs = mode[4]
    return (f"just after sync point {k} ({syncs[k - 1].call} of {syncs[k - 1].what})" if k
            else "before the first sync")


def cut_and_judge(tmp_path, mode, k, follow, keep, without=None):
    """The power cut just after sync point k, then the next run (`follow`:
    "again", the same HS.LOG; "packed", the same after the BBS has packed
    its data file; "other", another caller's upload), judged.
    Returns None where the cut needs no judging of its own, else (what the
    judging raised, or None; the next run's result)."""
    same, (checks, _), before, complete, syncs = mode
    case = tmp_path / f"{without}-{k}-{follow}{'-'.join(('',) + keep)}"
    made = cut_after(case, mode, k, keep, without)
    if made is None:
        shutil.rmtree(case)
        return None
    bbs, cut, lost, tested = made
    trace = f"power cut {where(mode, k)}{KEEPS[keep]}, lost: {', '.join(lost) or 'nothing'}"
    result = None
    try:
        if follow == "again":
            r = bbs.run_answering(describe)
            assert r.code == 0, (f"{trace}; the same HS.LOG again: exit code {r.code}\n"
                                 f"{r.screen}{r.errors}")
            check_again(before, bbs.snapshot(), complete, trace + "; the same HS.LOG again")
        elif follow == "packed":
            # The BBS packs its data file before the next run. (With the
            # checks on, OTHER.ZIP's record stays: without it, the OTHER.ZIP
            # received again is no duplicate for a run that plans anew,
            # where the cut took its journal.)
            names = invariants.PACKS[0 if checks else k % len(invariants.PACKS)]
            bbs.write("UL/ULDIR.DAT", invariants.packed(cut, names)["UL/ULDIR.DAT"])
            r = bbs.run_answering(describe)
            assert r.code == 0, (f"{trace}; packed, the same HS.LOG again: exit code {r.code}\n"
                                 f"{r.screen}{r.errors}")
            assert b"set aside" not in r.screen, (trace, r.screen)
            check_again(before, bbs.snapshot(), invariants.packed(complete, names),
                        f"{trace}; {' and '.join(names)} packed away, the same HS.LOG again")
        else:
            another_callers_upload(bbs, same)
            arnold_tree = bbs.snapshot()
            r = bbs.run_answering(describe)
            assert r.code == 0, (f"{trace}; another caller: exit code {r.code}\n"
                                 f"{r.screen}{r.errors}")
            result = check_other(before, cut, arnold_tree, bbs.snapshot(), complete, same,
                                 trace + "; another caller", tested)
    except power_cut.NotModelled:
        raise
    except AssertionError as broken:
        shutil.rmtree(case)
        return broken, None
    shutil.rmtree(case)
    return None, result


def one_point(tmp_path, mode, k, follow, keep):
    """(what the cut kept, the judging's result, whether it was judged)."""
    judged = cut_and_judge(tmp_path, mode, k, follow, keep)
    if judged is None:
        return keep, None, False
    broken, result = judged
    if broken is not None:
        raise broken
    return keep, result, True


def test_the_syncs_of_the_run_are_those_of_the_list(mode):
    same, which, _, _, syncs = mode
    want = listed_syncs.expect(*SYNCS[(same, which)])
    assert [s.what for s in syncs] == [path for _, path in want]
    assert {s.call for s in syncs} == {"fsync"}


# Each layout's cuts in two halves by the next run, so that the halves run
# side by side on the suite's workers.
@pytest.mark.parametrize("follows", [("other",), ("again", "packed")],
                         ids=["another caller", "the same HS.LOG"])
def test_power_cut_at_every_sync_point_then_the_next_run_finishes_it(tmp_path, mode, follows):
    syncs = mode[4]
    points = [(k, follow, keep) for k in range(len(syncs) + 1) for follow in ("again", "other")
              if follow in follows for keep in KEEPS]
    if "packed" in follows:
        points += [(k, "packed", ()) for k in range(len(syncs) + 1)]
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        results = list(pool.map(lambda p: one_point(tmp_path, mode, *p), points))
    print(f"{len(syncs)} sync points: " + ", ".join(f"{s.call} {s.what}" for s in syncs) +
          f"; {', '.join(follows)}: {sum(judged for _, _, judged in results)} cut trees judged")
    assert len(syncs) >= 8
    if "other" in follows:
        # Not vacuous: some cuts that lose everything unsynced left the
        # journal and nothing else of the run, which only the journal can
        # finish; some left nothing of the run at all.
        others = [r for keep, r, _ in results if r is not None and keep == ()]
        assert any(journal_alone for _, journal_alone in others)
        assert any(not started for started, _ in others)


# Each layout's syncs in two halves (every other one), side by side.
@pytest.mark.parametrize("half", [0, 1], ids=["syncs 1, 3, 5...", "syncs 2, 4, 6..."])
def test_each_sync_taken_out_lets_a_power_cut_break_the_run(tmp_path, mode, half):
    """Each sync of the list is needed: the program without it (the model
    of the disk told that the sync puts nothing there) leaves, at some
    power cut, a tree that the next run does not finish as it should. The
    cuts after the sync taken out are tried, the end of the run first,
    until one breaks."""
    same, which, _, _, syncs = mode
    if which[1]:
        pytest.skip("the syncs of this layout are those of the layout without DUPE_CONTENT and "
                    "the index's (NOT_TAKEN_OUT)")
    names = [name for name, _ in SYNCS[(same, which)]]
    found = []
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        for j, s in enumerate(syncs):
            if j % 2 != half or names[j] in NOT_TAKEN_OUT:
                continue
            broken = None
            for k in [len(syncs)] + list(range(j + 1, len(syncs))):
                judged = list(pool.map(
                    lambda p: cut_and_judge(tmp_path, mode, k, *p, without=j),
                    [(follow, keep) for follow in ("again", "other") for keep in KEEPS]))
                broken = next((b for b in judged if b is not None and b[0] is not None), None)
                if broken is not None:
                    break
            assert broken is not None, f"sync point {j + 1} ({names[j]}, {s.what}) taken out: " \
                                       "no power cut broke the run"
            found.append(f"{names[j]} ({s.what}): {what_broke(broken[0])}")
    print("\n".join(found))


def what_broke(error):
    """The first line of what a judging raised: the cut and what the next
    run did wrong."""
    return str(error.args[0] if error.args else "").splitlines()[0][:300]
