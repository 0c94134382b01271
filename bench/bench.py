#!/usr/bin/env python3
"""The benchmark of a whole TOVRA run, each figure beside a floor measured in
the same run. bench/run.sh builds the program and the floor of the moves and
calls this; see bench/RESULTS.md for what each figure means.

  bench.py --tovra BUILD/tovra --floor BUILD/move_floor --work SCRATCH --out DIR
           [--quick] [--wait S] [--runs N]
  bench.py --tovra OLD/tovra --work SCRATCH --peaks-only FILE [--label TEXT]

--peaks-only measures nothing but the peak memory of each figure and writes
it to FILE: bench/results/peaks-main.json holds those of the main branch's
build, which bench/report.py compares the latest figures with.
"""
import argparse
import io
import json
import os
import platform
import pty
import random
import re
import select
import shutil
import statistics
import subprocess
import sys
import tarfile
import threading
import time
import tty
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from make_tree import Tree  # noqa: E402

RECORD = 147
# The program reads the data file in blocks of whole records of about 128 KiB.
BLOCK = (128 * 1024 // RECORD) * RECORD


class Plan:
    """What one bench run measures, and how often: the full run, or the
    quick one that tries the bench out in well under a minute."""

    def __init__(self, quick, runs, wait, peaks_only=False, without_journal=None,
                 before_views=None):
        self.quick = quick
        # The program as it was before the crash journal, for its cost.
        self.without_journal = without_journal
        # The program as it was before its directory views kept without
        # inotify, and before the syncs were merged.
        self.before_views = before_views
        # Only the peak memory of each figure, which the functions that
        # measure figures record before anything else.
        self.peaks_only = peaks_only
        self.runs = 3 if quick else runs
        self.startup_runs = 20 if quick else runs * 10
        self.pass_sizes = (1000, 200000) if quick else (1000, 10000, 50000, 200000)
        # The transfer table: N files already in the upload directory, K moved.
        self.existing = (0, 1000, 10000) if quick else (0, 1000, 10000, 50000)
        self.moved = (1, 10, 100) if quick else (1, 10, 100, 1000)
        # Seconds of TOVRA runs that one cell of the table may take, beyond
        # its first run; it gets as many runs as fit, at least min_runs.
        self.cell_budget = 1.0 if quick else 20.0
        self.min_runs = 1 if quick else 3
        self.warmup = 0 if quick else 1
        self.caller_log_sizes = (1024, 100 * 1024 * 1024)
        self.described = (1, 10) if quick else (1, 100, 1000)
        # The runs on a FUSE mount: (N files in the upload directory, K
        # moved, the target ratio to the same run on the disk below).
        self.fuse_cells = ((2000, 10, 3.0),) if quick else ((20000, 100, 3.0), (50000, 1000, None))
        self.wait = 2.0 if quick else wait
        self.callgrind = not quick


# --- running one command --------------------------------------------------------

class Sample:
    """One finished run: wall, user and system seconds, peak memory (KiB)."""

    def __init__(self, wall, ru, status):
        self.wall = wall
        self.user = ru.ru_utime
        self.sys = ru.ru_stime
        self.cpu = ru.ru_utime + ru.ru_stime
        self.maxrss = ru.ru_maxrss
        self.status = status


def spawn(argv, cwd=None, env=None, stdin_bytes=b"", stdout=None, limit=300):
    """Runs argv to its end and returns a Sample; the child's own resource
    use comes from wait4. Its standard input is a pipe holding stdin_bytes
    that stays open until the child has ended, so that a caller on
    TOVRA_LINE=stdio does not hang up early. A child still running after
    `limit` seconds is killed."""
    r, w = os.pipe()
    if stdin_bytes:
        os.write(w, stdin_bytes)  # small enough for the pipe's buffer
    out = stdout if stdout is not None else subprocess.DEVNULL
    start = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=r, stdout=out, stderr=subprocess.DEVNULL)
    os.close(r)
    killer = threading.Timer(limit, p.kill)
    killer.start()
    _, status, ru = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    killer.cancel()
    os.close(w)
    p.returncode = os.waitstatus_to_exitcode(status)
    return Sample(wall, ru, p.returncode)


def median(xs):
    return statistics.median(xs)


class Pair:
    """Runs A and its floor B in turn, A B A B ..., and keeps every sample.
    `before` puts the tree back ahead of each run (not timed); `after_a`
    checks what A left."""

    def __init__(self, a, b, before=None, after_a=None, after_b=None):
        self.a, self.b = a, b
        self.before, self.after_a, self.after_b = before, after_a, after_b
        self.sa, self.sb = [], []

    def run(self, runs, warmup=2, budget=None, min_runs=3):
        """`runs` measured pairs after `warmup` unmeasured ones; with a
        `budget` (seconds of A runs), fewer when A is slow, at least
        `min_runs`."""
        # A tree just built is written out first: its writing-out is not
        # timed, nor met by the syncs of a run.
        os.sync()
        i = 0
        while i < warmup + runs:
            first = self.step(measured=i >= warmup)
            if budget and i == 0:
                runs = max(min_runs, min(runs, int(budget / max(first.wall, 1e-6))))
            i += 1
        return self

    def step(self, measured):
        """Runs A, then B, once; keeps the samples when `measured`; returns
        A's."""
        out = []
        for cmd, samples, after in ((self.a, self.sa, self.after_a),
                                    (self.b, self.sb, self.after_b)):
            if self.before:
                self.before()
            s = cmd()
            if s.status != 0:
                raise SystemExit(f"a run ended with exit code {s.status}")
            if after:
                after()
            if measured:
                samples.append(s)
            out.append(s)
        return out[0]

    @staticmethod
    def run_together(pairs, runs, warmup=2):
        """Runs several pairs in turn, one step of each at a time, so that
        they meet the same state of the machine (for a difference of two)."""
        os.sync()
        for i in range(warmup + runs):
            for pair in pairs:
                pair.step(measured=i >= warmup)

    def figure(self, key):
        a = [getattr(s, key) for s in self.sa]
        b = [getattr(s, key) for s in self.sb]
        ratios = [x / y for x, y in zip(a, b) if y > 0]
        return {"a": median(a), "b": median(b), "ratio": median(ratios) if ratios else None,
                "a_min": min(a), "a_max": max(a), "b_min": min(b), "b_max": max(b)}


# --- system calls and memory ------------------------------------------------------

def strace_counts(argv, cwd, env, stdin_bytes):
    """Calls per system call name of the whole run, from `strace -c -f`."""
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tovra-bench-strace-{os.getpid()}")
    s = spawn(["strace", "-f", "-qq", "-c", "-U", "name,calls", "-o", log] + argv, cwd, env,
              stdin_bytes)
    if s.status != 0:
        raise SystemExit(f"strace run ended with exit code {s.status}")
    counts = {}
    with open(log) as f:
        for line in f:
            m = re.match(r"\s*([a-z_0-9]+)\s+(\d+)\s*$", line)
            if m and m.group(1) != "total":
                counts[m.group(1)] = int(m.group(2))
    os.unlink(log)
    return counts


def strace_calls(argv, cwd, env, stdin_bytes, path):
    """Every system call on the file `path` in order, from `strace -f -P`,
    as (name, arguments, result) tuples."""
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tovra-bench-calls-{os.getpid()}")
    s = spawn(["strace", "-f", "-qq", "-s", "0", "-e", "signal=none", "-P", path, "-o", log]
              + argv, cwd, env, stdin_bytes)
    if s.status != 0:
        raise SystemExit(f"strace run ended with exit code {s.status}")
    calls = []
    with open(log) as f:
        for line in f:
            m = re.match(r"(?:\d+\s+)?([a-z_0-9]+)\((.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+)", line)
            if m:
                calls.append((m.group(1), m.group(2), int(m.group(3), 0)))
    os.unlink(log)
    return calls


def count_calls(calls):
    counts = {}
    for name, _, _ in calls:
        counts[name] = counts.get(name, 0) + 1
    return counts


def answer_order(calls, waiting):
    """How the answers reached the data file in the description pass (the
    calls after the file's second opening): for each record answered, the
    offset its write went to and where the next read began. The records
    after an answered one must come from a read made after its write and
    beginning right after it, not from a block read before."""
    opens = [i for i, c in enumerate(calls) if c[0] in ("open", "openat")]
    pos = 0
    rows = []
    for name, args, result in calls[opens[-1] + 1:]:
        if name == "lseek":
            pos = result
        elif name == "read":
            if rows and rows[-1]["next_read_at"] is None:
                rows[-1]["next_read_at"] = pos
            pos += result
        elif name == "write":
            rows.append({"bytes": result, "offset": pos, "next_read_at": None})
            pos += result
    # After the last record the end of the file may be found without a read.
    ok = len(rows) == len(waiting) and all(
        r["bytes"] == RECORD and r["offset"] == w * RECORD
        and (r["next_read_at"] == (w + 1) * RECORD or (r["next_read_at"] is None and last))
        for r, w, last in zip(rows, waiting, [False] * (len(waiting) - 1) + [True]))
    return {"ok": ok, "writes": rows, "waiting": list(waiting),
            "reads": sum(1 for c in calls[opens[-1] + 1:] if c[0] == "read")}


def peak_kib(argv, cwd, env, stdin_bytes):
    """Maximum resident set size as /usr/bin/time -v reports it, in KiB."""
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tovra-bench-time-{os.getpid()}")
    s = spawn(["/usr/bin/time", "-v", "-o", log] + argv, cwd, env, stdin_bytes)
    if s.status != 0:
        raise SystemExit(f"/usr/bin/time run ended with exit code {s.status}")
    with open(log) as f:
        text = f.read()
    os.unlink(log)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))


def instructions(argv, cwd, env, stdin_bytes):
    """User-space instructions of the whole run, from callgrind."""
    if not shutil.which("valgrind"):
        return None
    out = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tovra-bench-cg-{os.getpid()}")
    log = out + ".log"
    s = spawn(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", f"--log-file={log}"]
              + argv, cwd, env, stdin_bytes)
    if s.status != 0:
        raise SystemExit(f"callgrind run ended with exit code {s.status}")
    with open(log) as f:
        m = re.search(r"Collected : (\d+)", f.read())
    os.unlink(log)
    os.unlink(out)
    return int(m.group(1))


# --- the caller on a pseudo-terminal ------------------------------------------------

class PtyRun:
    """The program with a pseudo-terminal as the caller's line, optionally
    under strace; the bench plays the caller on the master side."""

    def __init__(self, tovra, tree, strace_log=None):
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.line = os.ttyname(self.slave)
        env = tree.bbs.env(self.line)
        argv = [tovra]
        if strace_log:
            argv = ["strace", "-f", "-qq", "-s", "1024", "-e", "trace=write", "-e", "signal=none", "-P",
                    self.line, "-o", strace_log] + argv
        self.start = time.perf_counter()
        self.proc = subprocess.Popen(argv, cwd=tree.door, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.seen = b""

    def expect(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"the caller never saw {text!r}; got {self.seen[-200:]!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.seen += os.read(self.master, 65536)

    def send(self, data):
        os.write(self.master, data)

    def finish(self, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            pid, status, ru = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                self.proc.kill()
                raise SystemExit("the program did not end")
            ready, _, _ = select.select([self.master], [], [], 0.05)
            if ready:
                try:
                    self.seen += os.read(self.master, 65536)
                except OSError:
                    pass
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        os.close(self.slave)
        os.close(self.master)
        if self.proc.returncode != 0:
            raise SystemExit(f"the pty run ended with exit code {self.proc.returncode}")
        return ru


def cpu_ns_of(pid):
    """The process's CPU time so far, in nanoseconds (its scheduler count)."""
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0])


# --- the measurements -----------------------------------------------------------------

def tovra_cmd(tovra, tree):
    return lambda: spawn([tovra], tree.door, tree.env(), tree.answers())


def files(k):
    return "1 file" if k == 1 else f"{k:,} files"


def tovra_peak(tovra, tree, check=None, runs=3):
    """The median peak memory of `runs` runs (one run's peak moves by a few
    per cent from run to run), each run checked by `check`, a check of what
    the run left of its own, or by tree.check without one."""
    peaks = []
    for _ in range(runs):
        tree.reset()
        peaks.append(peak_kib([tovra], tree.door, tree.env(), tree.answers()))
        (check or tree.check)()
    tree.reset()
    return int(median(peaks))


def measure_startup(tovra, work, plan, peaks):
    tree = Tree(os.path.join(work, "startup")).startup()

    def check():
        s = subprocess.run([tovra], cwd=tree.door, env=tree.env(), stdin=subprocess.DEVNULL,
                           capture_output=True)
        if s.returncode != 0 or b"HS.LOG or TOVRA.CFG does not exist." not in s.stderr:
            raise SystemExit("the start-up run did not stop at the missing-file test")

    check()
    peaks["start-up"] = tovra_peak(tovra, tree)
    if plan.peaks_only:
        return None
    pair = Pair(tovra_cmd(tovra, tree), lambda: spawn(["/bin/true"])).run(plan.startup_runs,
                                                                          warmup=5)
    return {"wall": pair.figure("wall"), "cpu": pair.figure("cpu"),
            "peak_kib": peaks["start-up"],
            "peak_kib_floor": peak_kib(["/bin/true"], None, None, b"")}


def marginal(small, large, key):
    """The cost of the larger work over the smaller one, for TOVRA and for
    its floor, from runs made together: the median of the differences of
    runs made one after the other."""
    da = [getattr(y, key) - getattr(x, key) for x, y in zip(small.sa, large.sa)]
    db = [getattr(y, key) - getattr(x, key) for x, y in zip(small.sb, large.sb)]
    a, b = median(da), median(db)
    return {"a": a, "b": b, "ratio": a / b if b > 0 else None}


def measure_pass(tovra, work, plan, peaks, sizes):
    trees = {}
    for n in sizes:
        trees[n] = Tree(os.path.join(work, f"pass{n}")).description_pass(n)
        peaks[f"description pass, {n:,} records"] = tovra_peak(tovra, trees[n])
    if plan.peaks_only:
        return None
    pairs = {}
    for n, tree in trees.items():
        cat = ["cat", tree.data_file]
        pairs[n] = Pair(tovra_cmd(tovra, tree), lambda cat=cat: spawn(cat), before=tree.reset,
                        after_a=tree.check)
    Pair.run_together(list(pairs.values()), plan.runs)
    out = {"sizes": {}}
    for n, tree in trees.items():
        pair = pairs[n]
        cat = ["cat", tree.data_file]
        tree.reset()
        calls = strace_calls([tovra], tree.door, tree.env(), tree.answers(), tree.data_file)
        tree.check()
        tree.reset()
        whole = strace_counts([tovra], tree.door, tree.env(), tree.answers())
        tree.reset()
        cat_calls = count_calls(strace_calls(cat, None, None, b"", tree.data_file))
        cg = instructions([tovra], tree.door, tree.env(), tree.answers()) if plan.callgrind else None
        tree.reset()
        on_file = count_calls(calls)
        out["sizes"][n] = {
            "records": n, "bytes": n * RECORD,
            "wall": pair.figure("wall"), "cpu": pair.figure("cpu"),
            "syscalls_on_file": on_file, "syscalls_on_file_total": sum(on_file.values()),
            "syscalls_whole_run": sum(whole.values()),
            "cat_syscalls_on_file": cat_calls, "cat_syscalls_on_file_total": sum(cat_calls.values()),
            "peak_kib": peaks[f"description pass, {n:,} records"],
            "peak_kib_cat": peak_kib(cat, None, None, b""),
            "instructions": cg,
        }
    small, large = pairs[min(sizes)], pairs[max(sizes)]
    out["marginal"] = {key: marginal(small, large, key) for key in ("wall", "cpu")}
    return out


def floor_cmd(floor, tree, whole=False):
    return lambda: spawn(tree.floor_args(floor, whole))


def measure_transfer(tovra, floor, work, plan, peaks, existing, moved):
    """The transfer log pass alone (a caller who is asked nothing) for K
    received files moved into an upload directory that already holds N,
    beside the floor of one listing of the directory and K minimal moves."""
    out = []
    for n in existing:
        tree = Tree(os.path.join(work, f"moves-n{n}")).transfer(0, describe=False, existing=n)
        for k in moved:
            tree.receive(k)
            peak = peaks[f"transfer log, {files(k)} into {n:,}"] = tovra_peak(tovra, tree)
            if plan.peaks_only:
                continue
            say(f"transfer log: {files(k)} into a directory of {n:,}")
            pair = Pair(tovra_cmd(tovra, tree), floor_cmd(floor, tree), before=tree.reset,
                        after_a=tree.check, after_b=tree.check_floor)
            pair.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget,
                     min_runs=plan.min_runs)
            cell = {"existing": n, "files": k, "wall": pair.figure("wall"),
                    "cpu": pair.figure("cpu"), "runs": len(pair.sa), "peak_kib": peak}
            if k == 100 and not plan.quick:
                tree.reset()
                sc = strace_counts([tovra], tree.door, tree.env(), tree.answers())
                tree.check()
                tree.reset()
                cell["syscalls_whole_run"] = sum(sc.values())
                cell["getdents64"] = sc.get("getdents64", 0)
            out.append(cell)
            tree.reset()
        shutil.rmtree(tree.root)  # up to 50,000 files: not kept for the rest of the bench
    return out


def measure_caller_log(tovra, work, plan, peaks, sizes):
    """A run that finds the caller in a caller log of each size and ends
    (no file received), beside `cat` of the caller log."""
    trees = {}
    for size in sizes:
        trees[size] = Tree(os.path.join(work, f"callerlog{size}")).caller_log(size)
        peaks[f"caller log, {size:,} bytes"] = tovra_peak(tovra, trees[size])
    if plan.peaks_only:
        return None
    pairs = {size: Pair(tovra_cmd(tovra, tree),
                        lambda cat=["cat", tree.caller_log_file]: spawn(cat))
             for size, tree in trees.items()}
    Pair.run_together(list(pairs.values()), plan.runs)
    out = {"sizes": {}}
    for size, tree in trees.items():
        calls = count_calls(strace_calls([tovra], tree.door, tree.env(), b"",
                                         tree.caller_log_file))
        out["sizes"][size] = {
            "bytes": os.path.getsize(tree.caller_log_file),
            "wall": pairs[size].figure("wall"), "cpu": pairs[size].figure("cpu"),
            "reads": calls.get("read", 0), "peak_kib": peaks[f"caller log, {size:,} bytes"],
            "peak_kib_cat": peak_kib(["cat", tree.caller_log_file], None, None, b"")}
    small, large = pairs[min(sizes)], pairs[max(sizes)]
    out["marginal"] = {key: marginal(small, large, key) for key in ("wall", "cpu")}
    return out


# --- further figures -----------------------------------------------------------------
#
# Each function below measures rows of the table "Further figures" in
# RESULTS.md, one row per work measured beside its floor in the same run.
# To add figures (the crash journal for 1, 10 and 100 files against the same
# run without it; the FILE_ID.DIZ import per file), write a function of the
# same arguments that builds its trees with make_tree.Tree, runs TOVRA beside
# its floor with Pair (for the crash journal the floor is TOVRA itself with
# the journal off), records each TOVRA run's peak in `peaks` under a name of
# its own, returns rows made with further_row(), and list it in
# FURTHER_FIGURES. The report needs no change.

def further_row(group, work, pair, floor_name, per=1, limit=None):
    """One row: `group` names the figure (rows of a group are shown
    together), `work` the case; the times are per `per` units of work
    (files, say); `limit` is the target ratio, if there is one."""
    return {"group": group, "work": work, "floor": floor_name, "per": per, "limit": limit,
            "wall": pair.figure("wall"), "cpu": pair.figure("cpu"), "runs": len(pair.sa)}


# The floor of a whole run (bench/move_floor.c -w), and the targets of a
# whole run against it.
WHOLE_FLOOR = "one listing, the moves, records, log lines and descriptions, one fsync"
WHOLE_LIMITS = {1: 3.0, 100: 2.0}


def measure_described(tovra, floor, work, plan, peaks):
    """The whole run with one description typed per received file, into an
    empty upload directory, beside the floor of a whole run; and the same
    run of the program before these changes, when it is given."""
    rows = []
    tree = Tree(os.path.join(work, "described")).transfer(0, describe=True)
    for k in plan.described:
        tree.receive(k)
        peaks[f"whole run, {files(k)} described"] = tovra_peak(tovra, tree)
        if plan.peaks_only:
            continue
        pair = Pair(tovra_cmd(tovra, tree), floor_cmd(floor, tree, whole=True), before=tree.reset,
                    after_a=tree.check, after_b=tree.check_floor)
        pair.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget, min_runs=plan.min_runs)
        rows.append(further_row("whole run, one description typed per file",
                                files(k), pair, WHOLE_FLOOR, per=k, limit=WHOLE_LIMITS.get(k)))
        tree.reset()
        if plan.before_views and k == 1:
            before = Pair(tovra_cmd(plan.before_views, tree), floor_cmd(floor, tree, whole=True),
                          before=tree.reset, after_a=tree.check, after_b=tree.check_floor)
            before.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget,
                       min_runs=plan.min_runs)
            tree.reset()
            closes = inotify_close_ms(plan.before_views, tree)
            tree.reset()
            rows.append(further_row(
                "whole run, one description typed per file",
                f"{files(k)}, the build before these changes (its inotify instance's close: "
                f"{closes:.2f} ms)", before, WHOLE_FLOOR, per=k))
    return rows


def inotify_close_ms(tovra, tree, runs=11):
    """The median time that a run spends in the close of its inotify
    instances (the kernel's wait before it frees them), from strace -T."""
    log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"tovra-bench-close-{os.getpid()}")
    times = []
    for _ in range(runs):
        tree.reset()
        s = spawn(["strace", "-f", "-qq", "-T", "-y", "-e", "trace=close", "-o", log, tovra],
                  tree.door, tree.env(), tree.answers())
        if s.status != 0:
            raise SystemExit(f"strace run ended with exit code {s.status}")
        tree.check()
        with open(log) as f:
            times.append(sum(float(m.group(1)) for m in re.finditer(
                r"close\(\d+<anon_inode:inotify>\)\s+=\s+0 <([0-9.]+)>", f.read())))
        os.unlink(log)
    return median(times) * 1e3


class Mounted:
    """A tree seen through a FUSE mount of the directory that holds it:
    runs there, while the tree is built, put back and checked below."""

    def __init__(self, tree, lower, mount):
        self.tree = tree
        self.root = os.path.join(mount, os.path.relpath(tree.bbs.root, lower))

    @property
    def door(self):
        return os.path.join(self.root, "DOOR")

    def env(self):
        return dict(self.tree.env(), TOVRA_DRIVE_C=self.root)

    def answers(self):
        return self.tree.answers()

    def reset(self):
        self.tree.reset()

    def check(self):
        self.tree.check()


def bindfs_mount(lower, mount):
    """Mounts `lower` at `mount` with Debian's bindfs; the reason when it
    cannot be had, else None."""
    if not shutil.which("bindfs") or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "bindfs or /dev/fuse is missing (Debian: bindfs, fuse3)"
    os.makedirs(mount, exist_ok=True)
    r = subprocess.run(["bindfs", lower, mount], capture_output=True, text=True)
    return None if r.returncode == 0 and os.path.ismount(mount) else r.stderr.strip()


def unmount(mount):
    for argv in (["fusermount3", "-u", mount], ["fusermount3", "-u", "-z", mount]):
        if not os.path.ismount(mount):
            return
        subprocess.run(argv, capture_output=True)


def measure_fuse(tovra, floor, work, plan, peaks):
    """The whole run of K received files into an upload directory of N on a
    FUSE mount (bindfs, a daemon that forwards what the kernel asks), beside
    the same run on the disk below it; and, for the first cell, the
    program before these changes on the mount."""
    rows = []
    lower, mount = os.path.join(work, "fuse-lower"), os.path.join(work, "fuse-mount")
    os.makedirs(lower, exist_ok=True)
    why = bindfs_mount(lower, mount)
    if why:
        say(f"FUSE figures left out: {why}")
        return rows
    try:
        for i, (n, k, limit) in enumerate(plan.fuse_cells):
            tree = Tree(os.path.join(lower, f"n{n}")).transfer(0, describe=False, existing=n)
            tree.receive(k)
            # On a FUSE mount the change times come from another clock than
            # this machine's: the run trusts a listing a second after them.
            tree.settle_ns = 1_050_000_000
            tree.reset()
            on = Mounted(tree, lower, mount)
            peaks[f"FUSE, {files(k)} into {n:,}"] = tovra_peak(tovra, on, tree.check)
            if plan.peaks_only:
                continue
            say(f"FUSE: {files(k)} into a directory of {n:,}")
            pair = Pair(tovra_cmd(tovra, on), tovra_cmd(tovra, tree), before=tree.reset,
                        after_a=tree.check, after_b=tree.check)
            pair.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget,
                     min_runs=plan.min_runs)
            work_text = f"{files(k)} into {n:,}"
            rows.append(further_row("whole run on a FUSE mount (bindfs)", work_text, pair,
                                    "the same run on the disk below", per=k, limit=limit))
            if plan.before_views and i == 0:
                before = Pair(tovra_cmd(plan.before_views, on), tovra_cmd(tovra, tree),
                              before=tree.reset, after_a=tree.check, after_b=tree.check)
                before.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget,
                           min_runs=plan.min_runs)
                rows.append(further_row("whole run on a FUSE mount (bindfs)",
                                        work_text + ", the build before these changes", before,
                                        "this build's same run on the disk below", per=k))
            tree.reset()
            shutil.rmtree(tree.root)
    finally:
        unmount(mount)
    return rows


def measure_journal(tovra, floor, work, plan, peaks):
    """The whole run of K received files into an empty upload directory,
    beside the same run of the program as it was just before the crash
    journal (`--without-journal`, built by run.sh from the commit before
    it): what the journal and its syncs cost."""
    if not plan.without_journal:
        return []
    rows = []
    tree = Tree(os.path.join(work, "journal")).transfer(0, describe=False)
    for k in (1, 10, 100):
        tree.receive(k)
        peaks[f"journal, {files(k)}"] = tovra_peak(tovra, tree)
        if plan.peaks_only:
            continue
        pair = Pair(tovra_cmd(tovra, tree), tovra_cmd(plan.without_journal, tree),
                    before=tree.reset, after_a=tree.check, after_b=tree.check)
        pair.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget, min_runs=plan.min_runs)
        rows.append(further_row("the crash journal and its syncs", files(k), pair,
                                "the same run without them", per=k))
        tree.reset()
    return rows


DIZ_TEXT = b"A game of the year 1995\r\nfor DOS, shareware\r\n"


def diz_archives(work):
    """The archives of the DIZ import's figures: (name, bytes)."""
    def zip_of(entries, method=zipfile.ZIP_DEFLATED):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", method) as z:
            for name, data in entries:
                z.writestr(name, data)
        return out.getvalue()

    def tgz_of(entries):
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w:gz", compresslevel=1) as t:
            for name, data in entries:
                info = tarfile.TarInfo(name)
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
        return out.getvalue()

    def tool_of(command, entries):
        # Debian's arj or arc, adding the files in order in a scratch folder.
        folder = os.path.join(work, "diz-tool")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in entries:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        subprocess.run(command + ["MADE"] + [name for name, _ in entries], cwd=folder,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        made = [n for n in os.listdir(folder) if n.upper().startswith("MADE")][0]
        with open(os.path.join(folder, made), "rb") as f:
            data = f.read()
        shutil.rmtree(folder)
        return data

    filler = random.Random(1995).randbytes(50 * 1024 * 1024)
    small = [("GAME.EXE", filler[:10 * 1024]), ("FILE_ID.DIZ", DIZ_TEXT)]
    big = [("DATA.BIN", filler), ("FILE_ID.DIZ", DIZ_TEXT)]
    return [("a 10 KB zip", lambda: zip_of(small)),
            ("a 50 MB zip, its DIZ last", lambda: zip_of(big, zipfile.ZIP_STORED)),
            ("a 50 MB tar.gz, its DIZ last", lambda: tgz_of(big)),
            # arc keeps its entries sorted: DATA.BIN before FILE_ID.DIZ.
            ("a 10 KB ARJ", lambda: tool_of(["arj", "a", "-y"], small)),
            ("a 50 MB ARJ, its DIZ last", lambda: tool_of(["arj", "a", "-y"], big)),
            ("a 10 KB ARC", lambda: tool_of(["arc", "a"], small)),
            ("a 50 MB ARC, its DIZ last", lambda: tool_of(["arc", "a"], big))]


def measure_diz(tovra, floor, work, plan, peaks, only=None):
    """The whole run of one received archive with DIZ_IMPORT = Y (the DIZ
    read in its confined child), beside the same run with the key off;
    `only`: the names of the archives measured (all when None)."""
    rows = []
    for name, make in diz_archives(work):
        if only is not None and name not in only:
            continue
        archive = make()
        trees = {}
        for key in ("Y", "N"):
            tree = Tree(os.path.join(work, f"diz-{key}")).transfer(0, describe=False)
            tree.bbs.config["DIZ_IMPORT"] = key
            tree.receive(1)
            tree.bbs.write("HSUP/" + tree._names[0], archive)
            trees[key] = tree
        on, off = trees["Y"], trees["N"]

        def imported(tree=on):
            record = tree.bbs.read("UL/ULDIR.DAT")
            if len(record) != 147 or record[14:14 + record[13]] != b"A game of the year 1995 for DOS, shareware":
                raise AssertionError(f"the DIZ was not imported: {record[13:92]!r}")

        peaks[f"DIZ import, {name}"] = tovra_peak(tovra, on, imported)
        if plan.peaks_only:
            continue
        pair = Pair(tovra_cmd(tovra, on), tovra_cmd(tovra, off),
                    before=lambda: (on.reset(), off.reset()), after_a=imported, after_b=off.check)
        pair.run(plan.runs, warmup=plan.warmup, budget=plan.cell_budget, min_runs=plan.min_runs)
        rows.append(further_row("FILE_ID.DIZ import", name, pair, "the same run, DIZ_IMPORT off"))
        for tree in trees.values():
            shutil.rmtree(tree.root)
    return rows


FURTHER_FIGURES = [measure_described, measure_fuse, measure_journal, measure_diz]


def measure_answers(tovra, work, records=10000):
    """The order of the calls on the data file when two older records of
    the caller wait in the middle of it, before his new one at the end:
    each answer must be written before the records after it are read."""
    waiting = (records // 3, 2 * records // 3)
    tree = Tree(os.path.join(work, "answers")).description_pass(records, waiting)
    calls = strace_calls([tovra], tree.door, tree.env(), tree.answers(), tree.data_file)
    tree.check()
    return answer_order(calls, waiting + (records - 1,))


def measure_output(tovra, work):
    """Every write on the caller's line during one run with a pty, matched
    to the texts the program sends."""
    tree = Tree(os.path.join(work, "output")).description_pass(1000)
    log = os.path.join(work, "output-strace.log")
    answer = b"A file"
    r = PtyRun(tovra, tree, strace_log=log)
    r.expect(b"=>")
    r.send(answer + b"\r")
    r.finish()
    writes = []
    with open(log) as f:
        for line in f:
            m = re.search(r'write\(\d+, "((?:[^"\\]|\\.)*)"(\.\.\.)?, (\d+)\)\s+=\s+(-?\d+)', line)
            if m:
                text = m.group(1).encode("latin-1").decode("unicode_escape").encode("latin-1")
                writes.append({"bytes": int(m.group(4)), "text": text})
    os.unlink(log)
    texts = [
        ("banner line 1", b"TOVRA TAG/HS-Link interface v1.0\r\n"),
        ("banner line 2", None),
        ("banner blank line", b"\r\n"),
        ("prompt", b"Enter the description for NEW.ZIP\r\n"),
        ("prompt =>", b"=>"),
    ]
    rows = []
    i = 0
    for name, want in texts:
        w = writes[i]
        if want is not None and w["text"] != want:
            raise SystemExit(f"write {i} on the line was {w['text']!r}, not {name} {want!r}")
        rows.append({"text": name, "bytes": len(w["text"]), "writes": 1})
        i += 1
    # The echo: one write per key, as the caller's keys come one at a time.
    echo = writes[i:i + len(answer)]
    i += len(answer)
    rows.append({"text": "echo of the answer", "bytes": sum(w["bytes"] for w in echo),
                 "writes": len(echo)})
    rows.append({"text": "line ends after the answer", "bytes": sum(w["bytes"] for w in writes[i:]),
                 "writes": len(writes) - i})
    return {"rows": rows, "writes": len(writes), "bytes": sum(w["bytes"] for w in writes),
            "texts": len(texts) + len(answer) + 2}


def measure_wait(tovra, work, seconds):
    """The CPU time that the program uses while it waits `seconds` for the
    caller's answer, beside `sleep` for the same time."""
    tree = Tree(os.path.join(work, "wait")).description_pass(1000)
    r = PtyRun(tovra, tree)
    r.expect(b"=>")
    sleeper = subprocess.Popen(["sleep", str(seconds)])
    before = cpu_ns_of(r.proc.pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    waited = time.monotonic() - t0
    during = cpu_ns_of(r.proc.pid) - before
    r.send(b"Late answer\r")
    ru = r.finish(timeout=max(60, seconds))
    _, _, sru = os.wait4(sleeper.pid, 0)
    return {"seconds": waited, "cpu_s_during_wait": during / 1e9,
            "cpu_percent": 100.0 * during / 1e9 / waited,
            "cpu_s_whole_run": ru.ru_utime + ru.ru_stime,
            "sleep_cpu_s": sru.ru_utime + sru.ru_stime}


# --- the machine ---------------------------------------------------------------------

def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())}


def say(what):
    print(f"bench: {what}", file=sys.stderr, flush=True)


def merge_diz_rows(tovra, args, peaks):
    """Measures the DIZ import of the archives named by --only-diz and puts
    their rows (marked with the day they were measured) and peaks into the
    results of the last whole run, in place of rows of the same archive."""
    plan = Plan(args.quick, args.runs, args.wait)
    say("FILE_ID.DIZ import of " + ", ".join(args.only_diz))
    rows = measure_diz(tovra, None, args.work, plan, peaks, only=set(args.only_diz))
    day = time.strftime("%Y-%m-%d", time.gmtime())
    for row in rows:
        row["measured"] = day
    path = os.path.join(args.out, "results", "latest.json")
    with open(path) as f:
        results = json.load(f)
    keep = [r for r in results.get("further", [])
            if not (r["group"] == "FILE_ID.DIZ import" and r["work"] in args.only_diz)]
    results["further"] = keep + rows
    results.setdefault("peak_kib", {}).update(peaks)
    with open(path, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True, default=str)
    say("figures in " + path)


def merge_again(tovra, floor, args, peaks):
    """Measures the further figures named by --again (described, fuse, ...:
    the functions measure_NAME of FURTHER_FIGURES) once more, on a machine
    quieter than during the last whole run, and puts their rows (marked
    with the day they were measured) and peaks into that run's results in
    place of the rows of the same figures."""
    plan = Plan(args.quick, args.runs, args.wait,
                without_journal=args.without_journal and os.path.abspath(args.without_journal),
                before_views=args.before_views and os.path.abspath(args.before_views))
    path = os.path.join(args.out, "results", "latest.json")
    with open(path) as f:
        results = json.load(f)
    rows = []
    for name in args.again:
        say(f"again: {name}")
        rows += globals()["measure_" + name](tovra, floor, args.work, plan, peaks)
    day = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    for row in rows:
        row["measured"] = day
    # Each group's new rows where its old ones stood.
    further, placed = [], set()
    for old in results.get("further", []):
        group = old["group"]
        if not any(row["group"] == group for row in rows):
            further.append(old)
        elif group not in placed:
            further += [row for row in rows if row["group"] == group]
            placed.add(group)
    further += [row for row in rows if row["group"] not in placed]
    results["further"] = further
    results.setdefault("peak_kib", {}).update(peaks)
    with open(path, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True, default=str)
    say("figures in " + path)



def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovra", required=True)
    ap.add_argument("--floor", help="the floor of the moves, built from bench/move_floor.c")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", help="the directory of results/latest.json")
    ap.add_argument("--runs", type=int, default=31)
    ap.add_argument("--wait", type=float, default=60.0)
    ap.add_argument("--quick", action="store_true", help="fewer sizes and runs, a 2 s wait")
    ap.add_argument("--peaks-only", metavar="FILE",
                    help="measure only the peak memory of each figure, into FILE")
    ap.add_argument("--label", default="", help="what --peaks-only measured (a commit, say)")
    ap.add_argument("--without-journal", metavar="TOVRA",
                    help="a build of the commit before the crash journal, for its cost")
    ap.add_argument("--before-views", metavar="TOVRA",
                    help="a build of the commit before the directory views without inotify")
    ap.add_argument("--again", metavar="NAME", action="append",
                    help="measure only the further figures of measure_NAME (described, fuse) "
                         "and put their rows into --out's latest.json")
    ap.add_argument("--only-diz", metavar="NAME", action="append",
                    help="measure only the DIZ import of this archive (as diz_archives names "
                         "it; again for more) and put its rows into --out's latest.json")
    args = ap.parse_args()
    tovra = os.path.abspath(args.tovra)
    os.makedirs(args.work, exist_ok=True)
    peaks = {}

    if args.only_diz:
        if not args.out:
            ap.error("--out is needed")
        merge_diz_rows(tovra, args, peaks)
        return
    if args.again:
        if not args.floor or not args.out:
            ap.error("--floor and --out are needed")
        merge_again(tovra, os.path.abspath(args.floor), args, peaks)
        return

    if args.peaks_only:
        say("peak memory of each figure")
        plan = Plan(args.quick, args.runs, args.wait, peaks_only=True)
        measure_startup(tovra, args.work, plan, peaks)
        measure_pass(tovra, args.work, plan, peaks, plan.pass_sizes)
        measure_transfer(tovra, None, args.work, plan, peaks, plan.existing, plan.moved)
        measure_caller_log(tovra, args.work, plan, peaks, plan.caller_log_sizes)
        for further in FURTHER_FIGURES:
            further(tovra, None, args.work, plan, peaks)
        with open(args.peaks_only, "w") as f:
            json.dump({"machine": machine(), "build": args.label, "peak_kib": peaks}, f,
                      indent=1, sort_keys=True)
        say("peaks in " + args.peaks_only)
        return
    if not args.floor or not args.out:
        ap.error("--floor and --out are needed")
    floor = os.path.abspath(args.floor)
    plan = Plan(args.quick, args.runs, args.wait,
                without_journal=args.without_journal and os.path.abspath(args.without_journal),
                before_views=args.before_views and os.path.abspath(args.before_views))

    results = {"machine": machine(), "runs": plan.runs, "quick": plan.quick,
               "block_bytes": BLOCK, "peak_kib": peaks}
    say("start-up")
    results["startup"] = measure_startup(tovra, args.work, plan, peaks)
    say("description pass")
    results["pass"] = measure_pass(tovra, args.work, plan, peaks, plan.pass_sizes)
    say("order of the answers")
    results["answers"] = measure_answers(tovra, args.work)
    say("transfer log")
    results["transfer"] = measure_transfer(tovra, floor, args.work, plan, peaks, plan.existing,
                                           plan.moved)
    say("caller log")
    results["caller_log"] = measure_caller_log(tovra, args.work, plan, peaks,
                                               plan.caller_log_sizes)
    say("further figures")
    results["further"] = [row for further in FURTHER_FIGURES
                          for row in further(tovra, floor, args.work, plan, peaks)]
    say("output to the caller")
    results["output"] = measure_output(tovra, args.work)
    say(f"wait for a key ({plan.wait:.0f} s)")
    results["wait"] = measure_wait(tovra, args.work, plan.wait)

    os.makedirs(os.path.join(args.out, "results"), exist_ok=True)
    with open(os.path.join(args.out, "results", "latest.json"), "w") as f:
        json.dump(results, f, indent=1, sort_keys=True, default=str)
    say("figures in " + os.path.join(args.out, "results", "latest.json"))


if __name__ == "__main__":
    main()
