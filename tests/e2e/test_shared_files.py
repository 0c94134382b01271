"""Shared files: several nodes of a multi-node BBS, and other programs, on
one user list, upload directory data file and sysop log at once.

Each record is appended under a lock of the data file from its end on, had
before the file is moved; the caller's credit is added to his user record
as it stands, read again under a lock on its 585 bytes; the sysop log's
Ctrl-Z cut and each of its lines are made under a lock on the log. Runs are
started at once from a barrier, never timed, and the files are decoded
with the test's own encoder.

Run as a script for a larger size than the test suite's:
    python3 tests/e2e/test_shared_files.py --nodes 16 --rounds 20 --files 40
"""
import argparse
import contextlib
import fcntl
import os
import signal
import struct
import subprocess
import sys
import time

import pytest

from bbs import (FAKETIME, STRACE, TIMEOUT, UPLOAD_SIZE, USER_SIZE, Bbs, Run, crlf, describe,
                 faketime_env, hs_line, real6, real6_value, run_at_once, split_records,
                 upload_record, user_record, wait_for)
from fuse_mount import bindfs_mount
from system_tools import tool, tool_env

WHEN = "1995-03-05 14:05:00"
FILE_BYTES = 2048  # 16 blocks, 2K


def lock(path, kind, start, length):
    """An open file description of the file at `path` holding a lock of
    `kind` (fcntl.F_RDLCK, F_WRLCK) on `length` bytes from `start` (0: to
    the end), as another program would hold it."""
    fd = os.open(path, os.O_RDWR)
    fcntl.fcntl(fd, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", kind, os.SEEK_SET, start, length, 0))
    return fd


def caller_users(callers):
    """The user list: each caller's record filled with bytes of its own, so
    that a change to any byte the program does not own shows."""
    return [user_record(f"CALLER NUMBER{i}", kbytes=100 * i, count=i, fill=0x30 + i)
            for i in range(callers)]


def many_nodes(bbs, nodes, rounds, files, seen_by=None):
    """`nodes` runs at once over one tree, `rounds` times; nodes k and
    k + nodes/2 credit the same caller. Before each round the sysop log
    ends in a Ctrl-Z and a stale tail, which the first run to open it cuts.
    `seen_by(node)`: the tree as node `node` runs on it (another path to
    the same files; default `bbs`). Returns the user list as it was before
    the first round."""
    seen_by = seen_by or (lambda node: bbs)
    callers = nodes // 2
    users = caller_users(callers)
    bbs.write("BBS/USERS.LST", b"".join(users))
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\n")
    bbs.write("UL/ULDIR.DAT", b"")
    for node in range(nodes):
        cfg = dict(bbs.config, CALLER_LOG_PATH=f"C:\\BBS\\CALL{node}.LOG",
                   HS_UL_DIR=f"C:\\HS{node}\\")
        bbs.write(f"NODE{node}/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in cfg.items())))
        bbs.write(f"BBS/CALL{node}.LOG", crlf(f"03/05/95 14:00 {node} Caller #{node % callers}"))
        os.makedirs(bbs.path(f"HS{node}"), exist_ok=True)
        os.mkfifo(bbs.path(f"GATE{node}"))
    for r in range(rounds):
        with open(bbs.path("BBS", "SYSOP.LOG"), "ab") as log:
            log.write(b"\x1astale tail of round %d" % r)
        for node in range(nodes):
            lines = []
            for f in range(files):
                name = f"R{r}N{node}F{f}.ZIP"
                bbs.write(f"HS{node}/{name}", bytes([node, f, r]) * (FILE_BYTES // 3) + b"x" * 2)
                lines.append(hs_line("H", FILE_BYTES, f"C:\\HS{node}\\{name}"))
            bbs.write(f"NODE{node}/HS.LOG", crlf(*lines))
        runs = run_at_once([bbs.path(f"GATE{node}") for node in range(nodes)],
                           lambda node, w: seen_by(node).start(cwd=f"NODE{node}", wrapper=w))
        assert [run.code for run in runs] == [0] * nodes, [run.screen for run in runs]
    return users


def check_many_nodes(bbs, users, nodes, rounds, files):
    """Every record, log line and credit of every run, exactly once; no
    other byte of any user record changed."""
    callers = nodes // 2
    names = [f"R{r}N{node}F{f}.ZIP"
             for r in range(rounds) for node in range(nodes) for f in range(files)]
    uploader = {name: f"Caller Number{int(name.split('N')[1].split('F')[0]) % callers}"
                for name in names}
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert sorted(records) == sorted(
        upload_record(n, describe(n), 16, uploader[n], "03/05/95", 3715, 1) for n in names)

    log = bbs.read("BBS/SYSOP.LOG")
    assert b"\x1a" not in log
    lines = log.split(b"\r\n")
    assert lines[0] == b"Earlier line" and lines.pop() == b""
    expected = ([f' - TOVRA uploaded "{n}" = 2K'.encode() for n in names] +
                [f" - Totaling {files} files in {2 * files} Kbytes - finished 2:05 pm".encode(),
                 b"-- TOVRA: File credited upon upload"] * (nodes * rounds))
    assert sorted(lines[1:]) == sorted(expected)

    for i, rec in enumerate(split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)):
        want = bytearray(users[i])
        want[452:458] = real6(100 * i + 2 * rounds * 2 * files)
        want[474:476] = (i + 2 * rounds * files).to_bytes(2, "little")
        assert rec == bytes(want), (i, real6_value(rec[452:458]), rec[474:476])
    for node in range(nodes):
        assert os.listdir(bbs.path(f"HS{node}")) == []


def test_sixteen_nodes_several_rounds_lose_nothing(bbs):
    users = many_nodes(bbs, nodes=16, rounds=3, files=4)
    check_many_nodes(bbs, users, 16, 3, 4)


UNSHARE = tool("unshare")


class InMountNamespace:
    """The tree as a node in a mount namespace of its own sees it: bound at
    `at`, a path that is an empty directory outside (as another machine
    mounts the share where it likes). The program starts below, in the
    tree itself, and moves to its place there."""

    def __init__(self, bbs, at):
        self.bbs, self.at = bbs, str(at)
        os.makedirs(self.at, exist_ok=True)

    @property
    def root(self):
        return self.bbs.root

    def path(self, *parts):
        return self.bbs.path(*parts)

    def env(self, line):
        return dict(self.bbs.env(line), TOVRA_DRIVE_C=self.at)

    def start(self, cwd="DOOR", wrapper=(), **kw):
        inside = [UNSHARE, "--mount", "--propagation", "private", "sh", "-c",
                  'mount --bind "$0" "$1" && cd "$1/$2" && shift 2 && exec "$@"',
                  self.bbs.root, self.at, cwd]
        return Run(self, WHEN, cwd, None, None, wrapper=inside + list(wrapper), **kw)


def mount_namespaces():
    """Why no mount namespace of its own can be had here, or None."""
    if UNSHARE is None:
        return "unshare is missing (Debian: util-linux)"
    r = subprocess.run([UNSHARE, "--mount", "--propagation", "private", "true"],
                       capture_output=True, text=True, env=tool_env("/"))
    return None if r.returncode == 0 else f"unshare --mount: {r.stderr.strip()}"


def test_nodes_of_one_tree_through_fuse_mounts_and_mount_namespaces_lose_nothing(tmp_path):
    """Six nodes at once, as nodes on several machines would share one tree:
    two on the disk; two each through a FUSE mount of the tree of its own
    (bindfs, forwarding the record locks to the files below, as a file
    server holds them for all its clients); two each in a mount namespace
    of its own, the tree bound at another path. Every record, log line and
    credit exactly once, as on one disk. (Within one bindfs mount, two
    nodes' locks would not exclude each other: bindfs takes them all as
    its own process's.)"""
    why = mount_namespaces()
    if why:
        pytest.skip(why)
    lower = Bbs(tmp_path / "lower" / "c")
    with contextlib.ExitStack() as mounts:
        seen = {}
        for node in (1, 4):
            mount = tmp_path / f"mount{node}"
            mounts.enter_context(bindfs_mount(tmp_path / "lower", mount,
                                              ["--multithreaded", "--enable-lock-forwarding"]))
            seen[node] = Bbs(mount / "c")
        for node in (2, 5):
            seen[node] = InMountNamespace(lower, tmp_path / f"namespace{node}")
        users = many_nodes(lower, nodes=6, rounds=2, files=3,
                           seen_by=lambda node: seen.get(node, lower))
        check_many_nodes(lower, users, 6, 2, 3)


def two_files(bbs, node, caller=0, sizes=(1000, 300)):
    """Node `node` of the tree: its configuration, its caller log naming
    `caller`, and two received files in its HS/Link directory."""
    cfg = dict(bbs.config, CALLER_LOG_PATH=f"C:\\BBS\\CALL{node}.LOG", HS_UL_DIR=f"C:\\HS{node}\\")
    bbs.write(f"NODE{node}/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in cfg.items())))
    bbs.write(f"BBS/CALL{node}.LOG", crlf(f"03/05/95 14:00 {node} Caller #{caller}"))
    lines = []
    for i, size in enumerate(sizes):
        name = f"N{node}F{i}.ZIP"
        bbs.write(f"HS{node}/{name}", b"z" * 10)
        lines.append(hs_line("H", size, f"C:\\HS{node}\\{name}"))
    bbs.write(f"NODE{node}/HS.LOG", crlf(*lines))


def one_tree(bbs, nodes=1):
    users = caller_users(2)
    bbs.write("BBS/USERS.LST", b"".join(users))
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\n")
    bbs.write("UL/ULDIR.DAT", upload_record("OLD.ZIP", "old", 3, "Someone", "01/01/95", 3652, 1))
    for node in range(nodes):
        two_files(bbs, node)
    return users


def held_at(bbs, tmp_path, cwd, watched, inject, call):
    """Starts the run of node `cwd` under strace with `inject` on the file
    `watched` (tree-relative), and returns once strace shows it inside the
    call `call` (held there by a delay): the run and what it waits in."""
    trace = tmp_path / f"{cwd}.strace"
    run = bbs.start(cwd=cwd, wrapper=[
        STRACE, "-f", "-qq", "-o", str(trace), "-P", bbs.path(*watched.split("/")),
        "--inject=" + inject,
        *[arg for k, v in faketime_env(WHEN).items() for arg in ("-E", f"{k}={v}")]])

    def in_call():
        assert run.proc.poll() is None, run.proc.communicate()
        return trace.exists() and call + "(" in trace.read_text(errors="replace")

    wait_for(f"the run's {call}", in_call)
    return run


def test_cut_of_the_sysop_log_never_removes_another_nodes_lines(bbs, tmp_path):
    """Node B is held at its Ctrl-Z cut (a delay injected into ftruncate)
    while node A runs from start to end; A's lines must all survive B's
    cut. Without the log's lock A cuts and appends meanwhile, and B's
    delayed cut then removes A's lines."""
    one_tree(bbs, nodes=2)
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\n\x1astale tail")
    b = held_at(bbs, tmp_path, "NODE1", "BBS/SYSOP.LOG", "ftruncate:delay_enter=3000000",
                "ftruncate")
    a = bbs.start(cwd="NODE0").answer_prompts(describe).finish()
    b.answer_prompts(describe).finish()
    assert (a.code, b.code) == (0, 0), (a.screen, b.screen)
    lines = bbs.read("BBS/SYSOP.LOG").split(b"\r\n")
    assert lines[0] == b"Earlier line" and lines.pop() == b""
    for node in (0, 1):
        assert f' - TOVRA uploaded "N{node}F0.ZIP" = 1K'.encode() in lines
        assert f' - TOVRA uploaded "N{node}F1.ZIP" = 0K'.encode() in lines
    assert lines.count(b" - Totaling 2 files in 1 Kbytes - finished 2:05 pm") == 2
    assert lines.count(b"-- TOVRA: File credited upon upload") == 2
    assert len(lines) == 1 + 2 * 4


def test_other_programs_locks_on_records_delay_nothing_lost(bbs):
    """A BBS viewing record 0 of the data file holds a read lock on it for
    the whole run: the appends never wait for it. Another holds a read lock
    on the caller's user record until the run has come to its credit (its
    credit line is in the sysop log): the credit waits for it and then adds
    to the record as it stands."""
    users = one_tree(bbs)
    viewer = lock(bbs.path("UL", "ULDIR.DAT"), fcntl.F_RDLCK, 0, UPLOAD_SIZE)
    holder = lock(bbs.path("BBS", "USERS.LST"), fcntl.F_RDLCK, 0, USER_SIZE)
    try:
        run = bbs.start(cwd="NODE0")

        def at_the_credit():
            assert run.proc.poll() is None, run.proc.communicate()
            return b"-- TOVRA: File credited upon upload" in bbs.read("BBS/SYSOP.LOG")

        wait_for("the run's credit line", at_the_credit)
        assert bbs.read("BBS/USERS.LST") == b"".join(users), "credited under another's lock"
        os.close(holder)
        run.answer_prompts(describe).finish()
    finally:
        os.close(viewer)
    assert run.code == 0, run.screen
    assert run.described == ["N0F0.ZIP", "N0F1.ZIP"]
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert [r[1:9] for r in records] == [b"OLD.ZIP\0", b"N0F0.ZIP", b"N0F1.ZIP"]
    want = bytearray(users[0])
    want[452:458] = real6(1)
    want[474:476] = (2).to_bytes(2, "little")
    assert bbs.read("BBS/USERS.LST") == bytes(want) + users[1]


def test_credit_adds_to_what_the_record_holds_when_written(bbs):
    """Another node credits the same caller, and the BBS changes a byte of
    his record, while this run is on its way to its credit (held off by the
    other node's lock): both credits are kept, and the byte is written as
    found."""
    users = one_tree(bbs)
    holder = lock(bbs.path("BBS", "USERS.LST"), fcntl.F_WRLCK, 0, USER_SIZE)
    run = bbs.start(cwd="NODE0")
    # The banner comes after the run has read the caller's record.
    run.caller.expect_exact(b"TOVRA TAG/HS-Link interface v1.0\r\n")
    changed = bytearray(users[0])
    changed[452:458] = real6(500)                       # another node's credit
    changed[474:476] = (40).to_bytes(2, "little")
    changed[300] ^= 0xFF                                # the BBS edits the record
    with open(bbs.path("BBS", "USERS.LST"), "r+b") as f:
        f.write(bytes(changed))
    os.close(holder)
    run.answer_prompts(describe).finish()
    assert run.code == 0, run.screen
    want = bytearray(changed)
    want[452:458] = real6(501)
    want[474:476] = (42).to_bytes(2, "little")
    assert bbs.read("BBS/USERS.LST") == bytes(want) + users[1]


def test_lock_held_past_the_time_out_leaves_the_file_where_it_was(bbs):
    """The data file's end stays locked by another node for longer than the
    wait (30 seconds, passed quickly with faketime's speed-up): the run stops
    with its run-time error before the first file is moved."""
    users = one_tree(bbs)
    before = bbs.snapshot()
    end = len(before["UL/ULDIR.DAT"])
    holder = lock(bbs.path("UL", "ULDIR.DAT"), fcntl.F_WRLCK, end, 0)
    try:
        run = bbs.start(cwd="NODE0", wrapper=[FAKETIME, "-f", "@" + WHEN + " x100"]).finish()
    finally:
        os.close(holder)
    assert run.code == 162, run.screen
    assert b"Runtime error 162 at " in run.screen
    after = bbs.snapshot()
    assert after.pop("NODE0/.tovra/TOVRA.JNL")  # kept: the next run finishes the upload
    assert after == before
    assert bbs.read("HS0/N0F0.ZIP") == b"z" * 10
    assert bbs.read("BBS/USERS.LST") == b"".join(users)

    # The lock given back, the node's next run (another caller, nothing
    # received) puts the files in place and credits the first caller.
    bbs.write("BBS/CALL0.LOG", crlf("03/05/95 14:10 0 Other #1"))
    bbs.write("NODE0/HS.LOG", b"")
    run = bbs.start(cwd="NODE0").finish()
    assert run.code == 0, run.screen
    assert not os.path.exists(bbs.path("NODE0", ".tovra", "TOVRA.JNL"))
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert [r[1:9] for r in records] == [b"OLD.ZIP\0", b"N0F0.ZIP", b"N0F1.ZIP"]
    assert bbs.read("BBS/USERS.LST")[474:476] == (2).to_bytes(2, "little")
    assert bbs.read("BBS/SYSOP.LOG").endswith(crlf(
        ' - TOVRA uploaded "N0F0.ZIP" = 1K', ' - TOVRA uploaded "N0F1.ZIP" = 0K',
        " - Totaling 2 files in 1 Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload",
        "-- TOVRA: Completed the interrupted run of Caller Number0"))


def test_totals_of_more_than_65535_k_are_logged_and_credited_whole(bbs):
    users = one_tree(bbs)
    two_files(bbs, 0, sizes=[8 * 1024 * 1024] * 9)
    run = bbs.start(cwd="NODE0").answer_prompts(describe).finish()
    assert run.code == 0, run.screen
    assert b" - Totaling 9 files in 73728 Kbytes - finished 2:05 pm\r\n" in bbs.read("BBS/SYSOP.LOG")
    assert bbs.read("BBS/SYSOP.LOG").count(b' = 8192K\r\n') == 9
    user = bbs.read("BBS/USERS.LST")[:USER_SIZE]
    assert user[452:458] == real6(73728)
    assert user[474:476] == (9).to_bytes(2, "little")
    assert user[:452] + user[458:474] + user[476:] == users[0][:452] + users[0][458:474] + users[0][476:]


if __name__ == "__main__":
    import tempfile

    parser = argparse.ArgumentParser(description="many nodes at once over one BBS tree")
    parser.add_argument("--nodes", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--files", type=int, default=40)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as d:
        tree = Bbs(os.path.join(d, "c"))
        started = time.monotonic()
        before = many_nodes(tree, args.nodes, args.rounds, args.files)
        check_many_nodes(tree, before, args.nodes, args.rounds, args.files)
        print(f"{args.nodes} nodes x {args.rounds} rounds x {args.files} files: "
              f"{args.nodes * args.rounds * args.files} records, every one found once, "
              f"in {time.monotonic() - started:.1f} s")
    sys.exit(0)


# CLOCK_REALTIME_COARSE: the clock the kernel stamps file changes with.
COARSE_CLOCK = getattr(time, "CLOCK_REALTIME_COARSE", 5)
# The change times of a FUSE mount are taken to come from another clock
# than this machine's, and trusted only a second after (docs/directory-views.md).
OTHER_CLOCK_NS = 1_000_000_000


def wait_past_its_tick(path, beyond_ns=0):
    """Waits until a change made now to the directory at `path` moves its
    change time (`beyond_ns` more: until a listing of it would be trusted),
    as TOVRA's nodes wait before they move a file in (another program that
    changes it within the same tick of the clock as the run's own last
    change would not be seen: docs/directory-views.md)."""
    changed = os.stat(path).st_ctime_ns + beyond_ns
    deadline = time.monotonic() + TIMEOUT + beyond_ns / 1e9
    while time.clock_gettime_ns(COARSE_CLOCK) <= changed:
        assert time.monotonic() < deadline, f"the clock never passed {path}'s change time"
        time.sleep(0.001)  # then looks again: the loop waits for the clock


def stopped_at(bbs, tmp_path, cwd, watched, call):
    """Starts the run of node `cwd` under strace, stopped (SIGSTOP) as it
    enters its first `call` on the file `watched` (tree-relative); returns
    once it is stopped there: the run and its process id, for SIGCONT."""
    trace = tmp_path / f"{cwd}.strace"
    run = bbs.start(cwd=cwd, wrapper=[
        STRACE, "-f", "-qq", "-o", str(trace), "-P", bbs.path(*watched.split("/")),
        f"--inject={call}:signal=SIGSTOP:when=1",
        *[arg for k, v in faketime_env(WHEN).items() for arg in ("-E", f"{k}={v}")]])
    def stopped():
        assert run.proc.poll() is None, run.proc.communicate()
        return trace.exists() and "stopped by SIGSTOP" in trace.read_text(errors="replace")

    wait_for(f"the run's stop at its {call}", stopped)
    pid = int(trace.read_text(errors="replace").split(None, 1)[0])
    return run, pid


@pytest.mark.parametrize("where", ["the disk", "a FUSE mount"])
def test_a_name_made_by_another_program_between_two_moves_is_seen(tmp_path, where):
    """The folded taken-name test knows each directory from one listing,
    kept while the directory's change time stays: a name that another
    program makes in the upload directory while the run is between its two
    moves (stopped at the write of the first file's record) counts for the
    second, in any letter case. The second file's name is then taken: the
    run stops with 5, as it does for any taken name, and leaves the other
    program's file alone. On a FUSE mount (bindfs) the other program makes
    its file in the directory below, unseen by the mount's kernel caches,
    as another machine would on NFS. The tree is left to age first, so
    that the run's listing of the upload directory is one it keeps."""
    fuse = where == "a FUSE mount"
    root = tmp_path / ("mount" if fuse else "lower") / "c"
    below = tmp_path / "lower" / "c"
    os.makedirs(below)
    with bindfs_mount(tmp_path / "lower", tmp_path / "mount") if fuse else \
            contextlib.nullcontext():
        bbs = Bbs(root)
        one_tree(bbs)
        wait_past_its_tick(below / "UL", OTHER_CLOCK_NS if fuse else 0)
        run, pid = stopped_at(bbs, tmp_path, "NODE0", "UL/ULDIR.DAT", "write")
        wait_past_its_tick(below / "UL")
        (below / "UL" / "n0f1.zip").write_bytes(b"another program's")
        os.kill(pid, signal.SIGCONT)
        run.finish()
        assert run.code == 5, run.screen
        assert b"Runtime error 005 at " in run.screen
        assert bbs.read("UL/n0f1.zip") == b"another program's"
        assert os.path.exists(bbs.path("HS0", "N0F1.ZIP"))
        assert not os.path.exists(bbs.path("UL", "N0F1.ZIP"))
        assert bbs.read("UL/N0F0.ZIP") == b"z" * 10


def with_flags(record, flags, byte94):
    """The record with the BBS's UploadFlags and Byte94 (offsets 145, 94)."""
    rec = bytearray(record)
    rec[145], rec[94] = flags, byte94
    return bytes(rec)


def described(record, text):
    rec = bytearray(record)
    rec[13:92] = bytes([len(text)]) + text.encode() + bytes(78 - len(text))
    return bytes(rec)


# name, what the BBS makes of the data file (OLD, the first file's record,
# the second's) while the caller types the first file's description, the
# data file after the run, and the line on the local screen.
BBS_CHANGES = [
    ("its flags set",
     lambda old, a, b: old + with_flags(a, 0x07, 0x33) + b,
     lambda old, a, b: old + described(with_flags(a, 0x07, 0x33), "About N0F0.ZIP") +
     described(b, "About N0F1.ZIP"), None),
    ("an older record removed (packed)",
     lambda old, a, b: with_flags(a, 0x05, 0) + b,
     lambda old, a, b: described(with_flags(a, 0x05, 0), "About N0F0.ZIP") +
     described(b, "About N0F1.ZIP"), None),
    ("the record removed",
     lambda old, a, b: old + b,
     lambda old, a, b: old + described(b, "About N0F1.ZIP"),
     "The record of N0F0.ZIP no longer waits for its description: the answer is not written."),
    ("described by the sysop",
     lambda old, a, b: old + described(a, "By the sysop") + b,
     lambda old, a, b: old + described(a, "By the sysop") + described(b, "About N0F1.ZIP"),
     "The record of N0F0.ZIP no longer waits for its description: the answer is not written."),
]


@pytest.mark.parametrize("case", BBS_CHANGES, ids=[c[0] for c in BBS_CHANGES])
def test_a_description_changes_only_the_description(bbs, case):
    """The answer goes into the record as the data file holds it when the
    answer is written, read again under a lock of its bytes: whatever else
    of it the BBS changed meanwhile stays, and a record that no longer
    waits for the answer, or is gone, is not written."""
    _, change, want, line = case
    one_tree(bbs)
    run = bbs.start(cwd="NODE0")
    run.caller.expect_exact(b"Enter the description for N0F0.ZIP\r\n=>")
    old, a, b = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    with open(bbs.path("UL", "ULDIR.DAT"), "r+b") as f:  # in place, as the BBS writes
        f.write(change(old, a, b))
        f.truncate()
    run.caller.send(describe("N0F0.ZIP") + "\r")
    run.answer_prompts(describe).finish()
    assert run.code == 0, run.screen
    assert bbs.read("UL/ULDIR.DAT") == want(old, a, b)
    said = [l for l in run.screen.split(b"\r\n") if l.startswith(b"The record of")]
    assert said == ([line.encode()] if line else [])
