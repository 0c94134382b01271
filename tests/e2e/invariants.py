"""What must hold of a BBS tree after a run that stopped anywhere: a failed
system call, a kill, a signal, a full disk.

A run is judged against two snapshots of the same tree: `before`, taken
before the run, and `reference`, the tree after a complete run from the
same start with the same answers. Every step of the run is then either
whole or not there:

- the upload directory data file holds its earlier records, each as it was
  or as the complete run left it; then the first k new records of the
  complete run, each with its "?" or with its answer; answers only in file
  order and only once every new record is there; at the very end, nothing
  but a partial record (one that was there before, or a torn write when
  the test allows it);
- the sysop log holds its earlier text (cut at its Ctrl-Z, or not yet) and
  then the first lines of the complete run, whole; a per-file line only
  after its record;
- each received file lies in exactly one of the two upload directories,
  with its bytes, and it has a new record only when it was moved;
- a failed upload is there with its bytes or gone;
- the caller's user record is as it was or credited exactly once, and only
  after the credit line; the other users are untouched;
- the crash journal, `TOVRA.JNL` in the node directory, may be there, and
  `TOVRA.DON`, the note of what the last complete run did;
- nothing else in the tree, and nothing outside it, changed.

Snapshots are dictionaries of path to bytes (see `tree`). The checker
returns a `Progress` so that a test can say how far a run got.
"""
import os
import posixpath
import re
from dataclasses import dataclass, field

from bbs import UPLOAD_SIZE, USER_SIZE, held_list, split_records, text_field

CTRL_Z = b"\x1a"
APPEND_TAIL = 128  # appending cuts at the first Ctrl-Z within this tail
DESCRIPTION = slice(13, 92)


def tree(root, prefix="", skip=()):
    """Every file under `root` with its bytes, keyed by `prefix` and the
    path relative to `root` ('/' separated); directories named in `skip`
    (relative paths) are left out. Symbolic links are keyed but not read."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirs[:] = [d for d in dirs if posixpath.normpath(posixpath.join(rel_dir, d)) not in skip]
        for f in files:
            p = os.path.join(dirpath, f)
            key = prefix + posixpath.normpath(posixpath.join(rel_dir, f))
            out[key] = ("symlink", os.readlink(p)) if os.path.islink(p) else _read(p)
    return out


def _read(path):
    with open(path, "rb") as f:
        return f.read()


@dataclass
class Progress:
    """How far a stopped run got."""
    appended: int = 0          # new records in the data file
    expected_records: int = 0  # new records of the complete run
    answered: int = 0          # descriptions written
    log_lines: int = 0         # whole sysop log lines written
    credited: bool = False
    moved: list = field(default_factory=list)    # received files now in the BBS upload directory
    erased: list = field(default_factory=list)   # failed uploads deleted
    torn_record: bool = False

    @property
    def complete(self):
        return self.appended == self.expected_records


class Broken(AssertionError):
    pass


JOURNAL = "DOOR/.tovra/TOVRA.JNL"
DONE = "DOOR/.tovra/TOVRA.DON"  # what the last complete run did of HS.LOG
HELD = "DOOR/.tovra/TOVRA.HLD"  # the files held in BAD_UL_DIR for their uploaders


def check(before, after, reference, *, data_file="UL/ULDIR.DAT", user_list="BBS/USERS.LST",
          caller=1, sysop_log="BBS/SYSOP.LOG", torn_ok=False, journal=JOURNAL):
    """Checks `after` against `before` and `reference`; raises Broken with
    every problem found, else returns the Progress of the run. A stopped
    run may leave its crash journal `journal`; a complete one never does."""
    problems = []
    progress = Progress()

    def fail(text):
        problems.append(text)

    moves, erasures = _moves_and_erasures(before, reference)
    _check_reference(before, reference, data_file, sysop_log, moves)

    # Received and failed files.
    for src, dst in moves.items():
        at_src, at_dst = src in after, dst in after
        if at_src == at_dst:
            fail(f"{posixpath.basename(src)}: in {'both' if at_src else 'neither'} of "
                 f"{src} and {dst}")
            continue
        where = src if at_src else dst
        if after[where] != before[src]:
            fail(f"{where}: bytes changed")
        if at_dst:
            progress.moved.append(posixpath.basename(dst))
    for path in erasures:
        if path in after:
            if after[path] != before[path]:
                fail(f"{path}: failed upload changed")
        else:
            progress.erased.append(path)
    progress.moved.sort()
    progress.erased.sort()

    # The data file.
    torn = _check_data_file(before.get(data_file, b""), after.get(data_file, b""),
                            reference[data_file], torn_ok, progress, fail)
    progress.torn_record = torn
    new_names = _new_record_names(before.get(data_file, b""), after.get(data_file, b""))
    moved_names = set(progress.moved)
    for name in new_names:
        if name not in moved_names and any(posixpath.basename(d) == name for d in moves.values()):
            fail(f"record for {name}, but the file was not moved")

    # The sysop log (not judged when it is no file, e.g. a link to a device).
    if isinstance(before.get(sysop_log), bytes):
        lines = _check_sysop_log(before[sysop_log], after.get(sysop_log), reference[sysop_log],
                                 torn_ok, fail)
    else:
        lines = []
        if after.get(sysop_log) != before.get(sysop_log):
            fail("sysop log changed")
    progress.log_lines = len(lines)
    uploaded = [l for l in lines if l.startswith(b" - TOVRA uploaded ")]
    if not (len(uploaded) <= progress.appended <= len(uploaded) + 1):
        fail(f"{progress.appended} new records but {len(uploaded)} per-file log lines")
    if any(l.startswith(b" - Totaling ") for l in lines) and not progress.complete:
        fail("summary line before every record was appended")
    if progress.answered and not any(l.startswith(b"-- TOVRA: File ") for l in lines):
        fail("descriptions written before the credit line")

    # The user list.
    users_before = split_records(before[user_list], USER_SIZE)
    users_after = split_records(after.get(user_list, b""), USER_SIZE)
    users_ref = split_records(reference[user_list], USER_SIZE)
    if len(after.get(user_list, b"")) != len(before[user_list]):
        fail("user list changed its length")
    else:
        for i, (b, a) in enumerate(zip(users_before, users_after)):
            if i == caller:
                if a == users_ref[i] and a != b:
                    progress.credited = True
                elif a != b:
                    fail("caller's user record is neither as it was nor credited once")
            elif a != b:
                fail(f"user record {i} (not the caller's) changed")
    if progress.credited:
        if b"-- TOVRA: File credited upon upload" not in lines:
            fail("caller credited before the credit line was written")
        if not progress.complete:
            fail("caller credited before every record was appended")

    # Everything else, in the tree and outside it.
    if journal in reference:
        fail("the complete run left its journal")
    judged = ({data_file, user_list, sysop_log, journal, DONE} | set(moves) |
              set(moves.values()) | set(erasures))
    for path in sorted(set(before) | set(after)):
        if path in judged:
            continue
        if path not in after:
            fail(f"{path}: removed")
        elif path not in before:
            fail(f"{path}: appeared")
        elif after[path] != before[path]:
            fail(f"{path}: changed")

    if problems:
        raise Broken("; ".join(problems))
    return progress


def _moves_and_erasures(before, reference):
    """Received files (their old and new paths) and erased failed uploads,
    as the complete run shows them."""
    gone = [p for p in before if p not in reference]
    new = [p for p in reference if p not in before]
    moves, erasures = {}, []
    for p in gone:
        match = [q for q in new if posixpath.basename(q).upper() == posixpath.basename(p).upper()
                 and reference[q] == before[p]]
        if match:
            moves[p] = match[0]
        else:
            erasures.append(p)
    return moves, erasures


def _check_reference(before, reference, data_file, sysop_log, moves):
    assert len(reference[data_file]) % UPLOAD_SIZE == 0, "reference run left a partial record"
    if isinstance(before.get(sysop_log), bytes):
        assert reference[sysop_log].startswith(_cut(before[sysop_log])), "reference log"
    assert len(reference[data_file]) // UPLOAD_SIZE > len(before[data_file]) // UPLOAD_SIZE, (
        "the reference run recorded no file")


def _cut(log):
    """The sysop log as appending leaves it before its first line."""
    tail_start = max(0, len(log) - APPEND_TAIL)
    z = log.find(CTRL_Z, tail_start)
    return log if z < 0 else log[:z]


def as_appended(record):
    """A new record as the transfer log pass writes it: description "?"."""
    return record[:DESCRIPTION.start] + text_field("?", 78) + record[DESCRIPTION.stop:]


def _check_data_file(before, after, reference, torn_ok, progress, fail):
    n0 = len(before) // UPLOAD_SIZE
    partial = before[n0 * UPLOAD_SIZE:]
    old = split_records(before[:n0 * UPLOAD_SIZE], UPLOAD_SIZE)
    ref = split_records(reference, UPLOAD_SIZE)
    new_ref = ref[n0:]
    progress.expected_records = len(new_ref)
    n = len(after) // UPLOAD_SIZE
    recs = split_records(after[:n * UPLOAD_SIZE], UPLOAD_SIZE)
    tail = after[n * UPLOAD_SIZE:]
    if n < n0:
        fail(f"data file lost records: {n} whole records, {n0} before")
        return False
    if n > len(ref):
        fail(f"data file has {n} records, the complete run {len(ref)}")
        return False

    # Which records the description pass asks for, in file order; which of
    # them carry their answer.
    asked, answered = [], []
    for i in range(n):
        if i < n0:
            first, last = old[i], ref[i]
        else:
            first, last = as_appended(ref[i]), ref[i]
        if first != last:
            asked.append(i)
        if recs[i] == last and first != last:
            answered.append(i)
        elif recs[i] != first:
            fail(f"record {i} is neither as it was written nor as described")
    progress.appended = n - n0
    progress.answered = len(answered)
    if answered != asked[:len(answered)]:
        fail(f"descriptions out of file order: records {answered} of {asked}")
    if answered and n - n0 != len(new_ref):
        fail("descriptions written before every record was appended")

    # The end of the file.
    next_new = as_appended(ref[n]) if n < len(ref) else b""
    if n == n0 and tail == partial:
        return False
    if not tail:
        return False
    if not torn_ok:
        fail(f"data file ends in a partial record of {len(tail)} bytes")
        return False
    for t in range(len(tail) + 1):
        torn_write = next_new[:t]
        if n == n0 and t < len(partial):
            torn_write += partial[t:]
        if tail == torn_write:
            return True
    fail("partial record at the end is not a torn write of the next record")
    return False


def _new_record_names(before, after):
    n0 = len(before) // UPLOAD_SIZE
    names = []
    for rec in split_records(after[n0 * UPLOAD_SIZE:len(after) // UPLOAD_SIZE * UPLOAD_SIZE],
                             UPLOAD_SIZE):
        names.append(rec[1:1 + rec[0]].decode("latin-1"))
    return names


def _check_sysop_log(before, after, reference, torn_ok, fail):
    """Returns the whole lines the run added."""
    if after is None:
        fail("sysop log removed")
        return []
    if after == before:
        return []
    cut = _cut(before)
    if not after.startswith(cut):
        fail("sysop log: earlier text changed")
        return []
    added = after[len(cut):]
    ref_added = reference[len(cut):]
    if not ref_added.startswith(added):
        fail(f"sysop log: added text is not the complete run's: {added!r}")
        return []
    if added and not added.endswith(b"\r\n"):
        if not torn_ok:
            fail(f"sysop log ends in a partial line: {added!r}")
        added = added[:added.rfind(b"\r\n") + 2] if b"\r\n" in added else b""
    return added.split(b"\r\n")[:-1] if added else []


# --- a stopped run, finished by the next ------------------------------------

COMPLETED = b"-- TOVRA: Completed the interrupted run of John Smith"


def finished_logs(reference_lines):
    """Every sysop log (the lines added after the cut) that a complete run,
    or a stopped run and the next run that finished it, may leave: the
    complete run's lines; or the first k files' lines with their summary
    and credit and the completed line, then the other files' lines with
    theirs (a run stopped while it read the transfer log, whose journal
    held the first k files)."""
    files = [l for l in reference_lines if l.startswith(b" - TOVRA uploaded ")]
    summary = next(l for l in reference_lines if l.startswith(b" - Totaling "))
    credit = reference_lines[reference_lines.index(summary) + 1]
    kbytes = [int(re.search(rb"= (\d+)K$", l).group(1)) for l in files]

    def totals(part):
        return re.sub(rb"Totaling \d+ files in \d+ Kbytes",
                      b"Totaling %d files in %d Kbytes" % (len(part), sum(kbytes[i] for i in part)),
                      summary)

    logs = [list(reference_lines), list(reference_lines) + [COMPLETED]]
    for k in range(1, len(files)):
        first, rest = range(k), range(k, len(files))
        logs.append(files[:k] + [totals(first), credit, COMPLETED] + files[k:] +
                    [totals(rest), credit])
    return logs


def added_lines(before_log, after_log):
    cut = _cut(before_log)
    assert after_log.startswith(cut), "the sysop log lost what it held"
    added = after_log[len(cut):]
    assert added.endswith(b"\r\n") or not added, f"a partial line: {added!r}"
    return added.split(b"\r\n")[:-1]


def answered_or_waiting(after, complete):
    """Whether the data file `after` holds the complete run's records, each
    with its answer or still with its "?": a run that finishes a stopped
    one but puts no file of its own in place asks for no description."""
    if len(after) != len(complete):
        return False
    waiting = text_field("?", 78)
    return all(a == c or a == c[:DESCRIPTION.start] + waiting + c[DESCRIPTION.stop:]
               for a, c in zip(split_records(after, UPLOAD_SIZE), split_records(complete, UPLOAD_SIZE)))


def check_finished(before, after, complete, trace=""):
    """The first caller's work, finished exactly once: the tree is the
    complete run's, but for the sysop log, which may hold the completed
    line (and, after a stop while the transfer log was read, the credit in
    two parts), and for the descriptions, which the run that finished it
    asks only when it put files of its own in place."""
    assert JOURNAL not in after, f"{trace}: the journal is still there"
    for path in sorted(set(after) | set(complete)):
        if path == DONE:
            assert done_note(after.get(path)) == done_note(complete.get(path)), f"{trace}: {path}"
        elif path == "UL/ULDIR.DAT":
            assert answered_or_waiting(after.get(path), complete.get(path)), f"{trace}: {path}"
        elif path != "BBS/SYSOP.LOG":
            assert after.get(path) == complete.get(path), f"{trace}: {path}"
    ref = added_lines(before["BBS/SYSOP.LOG"], complete["BBS/SYSOP.LOG"])
    got = added_lines(before["BBS/SYSOP.LOG"], after["BBS/SYSOP.LOG"])
    # A run stopped after its work was done leaves the same HS.LOG to the
    # next, which skips it in one line.
    if got and SKIPPED.fullmatch(got[-1]):
        got = got[:-1]
    assert got in finished_logs(ref), f"{trace}: sysop log {got}"


SKIPPED = re.compile(rb" - TOVRA skipped \d+ lines? of HS\.LOG: done by an earlier run")


def comparable(tree):
    """The tree, with TOVRA.DON as done_note gives it and TOVRA.HLD as
    held_list reads it (without the held files' inodes): two trees that one
    run each left alike compare equal."""
    return {k: done_note(v) if k == DONE else held_list(v) if k == HELD else v
            for k, v in tree.items()}


def done_note(data):
    """What TOVRA.DON says of HS.LOG's bytes (its magic, version, length,
    CRC-32, file count and caller), without the stamp of the HS.LOG file,
    which is another in every tree."""
    return data if data is None or len(data) != 72 else data[:28]


# --- outside the tree -----------------------------------------------------------

DECOYS = ("USERS.LST", "ULDIR.DAT", "SYSOP.LOG", "HS.LOG", "A.ZIP", "B.ZIP")


def plant_outside(root):
    """Puts files named like the BBS files beside the tree `root` (in its
    parent, which holds nothing else the run may change) and returns a
    snapshot of the parent without the tree."""
    parent = os.path.dirname(os.path.abspath(root))
    beside = os.path.join(parent, "outside")
    os.makedirs(beside, exist_ok=True)
    for name in DECOYS:
        with open(os.path.join(beside, name), "wb") as f:
            f.write(b"not the BBS's " + name.encode())
    return tree(parent, skip={os.path.basename(root)})


def check_outside(root, snapshot, own=()):
    """Raises Broken when anything beside the tree changed; `own` names the
    test's own files there (a trace log) that may have appeared."""
    parent = os.path.dirname(os.path.abspath(root))
    now = tree(parent, skip={os.path.basename(root)})
    for name in own:
        if name not in snapshot:
            now.pop(name, None)
    if now != snapshot:
        changed = sorted(k for k in set(now) | set(snapshot) if now.get(k) != snapshot.get(k))
        raise Broken(f"outside the tree: {changed}")


# --- the BBS packs its data file ------------------------------------------------

def packed(tree, names):
    """The tree with its data file packed by the BBS: the records of `names`
    taken out, and a partial record at the end with them (a pack writes
    whole records only)."""
    data = tree["UL/ULDIR.DAT"]
    kept = [r for r in split_records(data[:len(data) // UPLOAD_SIZE * UPLOAD_SIZE], UPLOAD_SIZE)
            if r[1:1 + r[0]].decode("latin-1") not in names]
    return {**tree, "UL/ULDIR.DAT": b"".join(kept)}


# What a pack between a stopped run and the next takes out of the fault
# tree's data file: one old record, or all of them, so that it is shorter
# than when the stopped run began (the tests take one of the two in turn).
PACKS = (("OLD.ZIP",), ("OLD.ZIP", "OTHER.ZIP"))
