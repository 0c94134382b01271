#!/usr/bin/env python3
"""The benchmark of `tovra-inspect check`: a node whose upload directory
data file holds 200,000 records and whose upload directory holds 50,000
files, checked beside `cat` of the data file and `ls -f` of the directory,
the floors measured in the same run, in turn with the check.

  bench/check_bench.py [--inspect BIN] [--runs N] [--work DIR] [--out FILE]

Without --inspect it builds an optimised tovra-inspect (Release) in
build-bench-check/. It writes bench/results/check.md. The trees are built
with the end-to-end tests' struct encoders (tests/e2e/bbs.py).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

from bbs import Bbs, upload_record, user_record  # noqa: E402
from bench import machine, spawn  # noqa: E402

RECORDS = 200_000
FILES = 50_000
UNRECORDED = 100      # of the files, named by no record
WAITING_EVERY = 100   # every hundredth record still waits for its description
DUPLICATES = 10       # the last records repeat earlier names


def name(i):
    return f"F{i:07d}.ZIP"


def build_inspect():
    build = os.path.join(TOP, "build-bench-check")
    subprocess.run(["cmake", "-S", TOP, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DTOVRA_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "tovra-inspect"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "tovra-inspect")


def make_tree(root, every_file):
    """The node: records F0000000.ZIP on; in C:\\UL\\ the file of every fourth
    record (of every record when `every_file`) and files that no record
    names."""
    bbs = Bbs(root)
    records = []
    for i in range(RECORDS - DUPLICATES):
        description = "?" if i % WAITING_EVERY == 0 else "A file of the bench tree"
        records.append(upload_record(name(i), description, 100, "Arnold Anders", "01/02/95",
                                     3654 + i % 60, 1))
    for i in range(DUPLICATES):
        records.append(upload_record(name(4 * i), "Again", 100, "Bo Li", "01/03/95", 3655, 1))
    bbs.standard([user_record("ARNOLD ANDERS"), user_record("BO LI")], 0, [],
                 uploads=b"".join(records), sysop_log=b"Earlier line\r\n")
    ul = bbs.path("UL")
    present = range(RECORDS - DUPLICATES) if every_file else range(0, 4 * (FILES - UNRECORDED), 4)
    for i in present:
        open(os.path.join(ul, name(i)), "wb").close()
    if not every_file:
        for i in range(UNRECORDED):
            open(os.path.join(ul, f"X{i:07d}.ZIP"), "wb").close()
    return bbs


def measure(commands, runs, warmup=2):
    """Runs each command in turn, round after round; returns the samples of
    each after the warm-up rounds."""
    samples = {label: [] for label in commands}
    for round_ in range(warmup + runs):
        for label, (argv, cwd, env, want) in commands.items():
            s = spawn(argv, cwd, env)
            if s.status != want:
                raise SystemExit(f"{label}: exit code {s.status}, not {want}")
            if round_ >= warmup:
                samples[label].append(s)
    return samples


def figures(samples, key):
    xs = [getattr(s, key) for s in samples]
    return statistics.median(xs), min(xs), max(xs)


def ratio(samples, label, floors, key):
    """The median over the rounds of label's figure against the sum of the
    floors' figures in the same round."""
    pairs = zip(samples[label], *(samples[f] for f in floors))
    return statistics.median(getattr(a, key) / sum(getattr(b, key) for b in bs)
                             for a, *bs in pairs)


def report_info(inspect, door, env, scratch):
    """The size of the reports, written to files: held here, they would
    count in the peak of every process started after (see run_tree)."""
    info = {}
    for label, args in (("report", ["check"]), ("json", ["--json", "check"])):
        path = os.path.join(scratch, label + ".out")
        with open(path, "wb") as out:
            subprocess.run([inspect, *args], cwd=door, env=env, stdout=out)
        info[label + "_bytes"] = os.path.getsize(path)
        if label == "report":
            lines = 0
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    lines += block.count(b"\n")
                f.seek(max(0, info["report_bytes"] - 4096))
                last = f.read().decode("latin-1").splitlines()[-1]
            info.update(report_lines=lines, last_line=last)
        os.unlink(path)
    return info


def run_tree(inspect, root, every_file, runs):
    # Made by a process of its own, so that this one stays small: a child
    # started from it counts its pages in its peak until the exec.
    subprocess.run([sys.executable, os.path.abspath(__file__), "--make-tree", root,
                    "whole" if every_file else "quarter"], check=True)
    bbs = Bbs(root)
    env = bbs.env("stdio")
    door = bbs.path("DOOR")
    data = bbs.path("UL", "ULDIR.DAT")
    info = report_info(inspect, door, env, os.path.dirname(root))
    # Both trees hold findings: the check ends with 1.
    commands = {
        "check": ([inspect, "check"], door, env, 1),
        "check --json": ([inspect, "--json", "check"], door, env, 1),
        "cat ULDIR.DAT": (["cat", data], door, env, 0),
        "ls -f UL": (["ls", "-f", bbs.path("UL")], door, env, 0),
    }
    samples = measure(commands, runs)
    info["names"] = len(os.listdir(bbs.path("UL")))
    shutil.rmtree(root)
    return samples, info


def write_results(out, inspect, runs, trees):
    lines = [
        "# tovra-inspect check: benchmark",
        "",
        "Written by `bench/check_bench.py` (run it again to refresh this page).",
        "Machine: {cpu}, {nproc} CPUs, Linux {kernel}; {date}.".format(**machine()),
        f"Binary: `{os.path.relpath(inspect, TOP)}` (Release).",
        f"Each figure is the median of {runs} runs after 2 warm-up runs, the commands",
        "taking turns within each run (the floors in the same run as the check), with",
        "the minimum and maximum beside it; output goes to /dev/null; the files are",
        "in the page cache. CPU is user plus system time of the process (wait4); the",
        "peak memory of a process counts the pages of the Python that starts it until",
        "its exec (about what `cat` shows).",
        "",
    ]
    floors = ["cat ULDIR.DAT", "ls -f UL"]
    for title, about, (samples, info) in trees:
        lines += [f"## {title}", "", about, "",
                  f"The check's last line: `{info['last_line']}`",
                  f"Report: {info['report_lines']:,} lines, {info['report_bytes']:,} bytes "
                  f"(JSON {info['json_bytes']:,} bytes); {info['names']:,} names in C:\\UL\\.",
                  "",
                  "| Command | Wall ms (min-max) | CPU ms (min-max) | Peak MiB |",
                  "|---|---|---|---|"]
        for label, ss in samples.items():
            w, wmin, wmax = figures(ss, "wall")
            c, cmin, cmax = figures(ss, "cpu")
            m, _, _ = figures(ss, "maxrss")
            lines.append(f"| `{label}` | {w * 1000:.1f} ({wmin * 1000:.1f}-{wmax * 1000:.1f}) | "
                         f"{c * 1000:.1f} ({cmin * 1000:.1f}-{cmax * 1000:.1f}) | "
                         f"{m / 1024:.1f} |")
        lines.append("")
        for label in ("check", "check --json"):
            lines.append(f"- `{label}` against `cat` plus `ls -f` in the same run: "
                         f"{ratio(samples, label, floors, 'wall'):.2f}x wall, "
                         f"{ratio(samples, label, floors, 'cpu'):.2f}x CPU (median of the "
                         "ratios).")
        lines.append("")
    (_, _, (quarter, quarter_info)), (_, _, (whole, _)) = trees
    lines += [
        "## Reading the figures",
        "",
        "The target is about the time that reading the data file and listing the",
        "directory take. With every record's file there the check takes "
        f"{ratio(whole, 'check', floors, 'wall'):.1f}x the",
        "time of `cat` and `ls -f` together: it lists the directory once, reads the data",
        "file once in blocks of about 64 KiB, and matches each name in a hash table.",
        "In the tree of 200,000 records and 50,000 files, 150,100 records have lost their",
        f"file, and the check takes {ratio(quarter, 'check', floors, 'wall'):.1f}x: "
        "the rest is the writing of its",
        f"{quarter_info['report_lines']:,}-line report. As JSON "
        f"({ratio(quarter, 'check --json', floors, 'wall'):.0f}x) each finding is "
        "an object of nlohmann-json,",
        "built and serialized one by one. The machine is shared: the minimum and",
        "maximum beside each median show how far a run strays.",
        "",
    ]
    with open(out, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--inspect", help="the tovra-inspect to measure (default: build one)")
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--work", help="where the scratch trees go (default: a temporary directory)")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "check.md"))
    ap.add_argument("--make-tree", nargs=2, metavar=("ROOT", "KIND"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.make_tree:
        make_tree(args.make_tree[0], args.make_tree[1] == "whole")
        return
    for tool in ("cat", "ls"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing (Debian package coreutils)")
    inspect = os.path.abspath(args.inspect) if args.inspect else build_inspect()
    work = tempfile.mkdtemp(prefix="tovra-check-bench.", dir=args.work)
    try:
        trees = [
            ("200,000 records, 50,000 files",
             "The data file holds 200,000 records; C:\\UL\\ holds the files of 49,900 of them "
             "and 100 files that no record names, 50,000 in all. So the check reports "
             "150,100 records whose file is gone, 100 unrecorded files, 10 names on two "
             f"records and {RECORDS // WAITING_EVERY:,} records waiting for a description: "
             "its time includes writing that long report.",
             run_tree(inspect, os.path.join(work, "quarter", "c"), False, args.runs)),
            ("200,000 records, every file there",
             "The same data file with the file of every record in C:\\UL\\ (199,990 files): "
             "the check finds only the waiting records and the repeated names, so its time "
             "is the reading and the matching.",
             run_tree(inspect, os.path.join(work, "whole", "c"), True, args.runs)),
        ]
    finally:
        shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    write_results(args.out, inspect, args.runs, trees)
    print(open(args.out).read())


if __name__ == "__main__":
    main()
