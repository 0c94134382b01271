#!/usr/bin/env python3
"""The benchmark of the duplicate check by content (DUPE_CONTENT), on an
optimised build:

- a run of one received file with DUPE_CONTENT on, against the same run
  with it off, with N = 40 and N = 50,000 files in the upload directory
  (the index current before each run, made by `tovra --index`, not timed):
  the cost the check adds, and the reads of the index per run;
- `tovra --index` of 1 GB in 4,000 files, from no index, against
  `sha256sum` of the same files, the page cache warm;
- the peak memory of `tovra --index` of 200,000 files, from no index.

  bench/content_bench.py [--tovra BIN] [--runs N] [--work DIR]

Without --tovra it builds an optimised tovra (Release, -O2) in
build-bench-content/. It writes bench/results/content.json, which
bench/report.py puts into bench/RESULTS.md ("Duplicates by content"), and
runs report.py. Nothing here runs in CI; the test suite times nothing.
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from bench import machine, say, spawn  # noqa: E402
from make_tree import Tree  # noqa: E402

ADDED_LIMIT = 1.5   # the added cost at 50,000 files against that at 40
INDEX_LIMIT = 1.3   # tovra --index against sha256sum
PEAK_LIMIT_KIB = 64 * 1024


def build_tovra():
    build = os.path.join(TOP, "build-bench-content")
    subprocess.run(["cmake", "-S", TOP, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG", "-DTOVRA_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "tovra"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "tovra")


def bbs_files(ul, count, size=None, seed=1995):
    """`count` files in `ul` of distinct bytes: of `size` random bytes, or
    (size None) a few bytes each, as many small uploads."""
    rng = random.Random(seed)
    for i in range(count):
        data = rng.randbytes(size) if size else b"upload %d of the bench's BBS\r\n" % i
        with open(os.path.join(ul, f"F{i:07d}.BIN"), "wb") as f:
            f.write(data)


def index(tovra, tree):
    r = subprocess.run([tovra, "--index"], cwd=tree.door, env=tree.env(), capture_output=True)
    if r.returncode != 0:
        raise SystemExit(f"tovra --index ended with {r.returncode}: {r.stdout} {r.stderr}")
    return r.stdout.decode("latin-1")


def run_tree(work, name, existing, content):
    tree = Tree(os.path.join(work, name)).transfer(1, describe=False)
    bbs_files(tree.bbs.path("UL"), existing)
    if content:
        tree.bbs.config["DUPE_CONTENT"] = "Y"
    tree.receive(1)  # writes tovra.cfg anew, with the key
    return tree


def index_reads(tovra, tree, work):
    """The read calls on TOVRA.IDX in one run (strace -P)."""
    tree.reset()
    index(tovra, tree)
    os.sync()
    log = os.path.join(work, "reads.strace")
    idx = tree.bbs.path("UL", "TOVRA.IDX")
    s = spawn(["strace", "-f", "-qq", "-o", log, "-P", idx, "-e", "trace=read,pread64,write",
               tovra], tree.door, tree.env(), tree.answers())
    if s.status != 0:
        raise SystemExit(f"the traced run ended with {s.status}")
    tree.check()
    with open(log) as f:
        calls = [line.split("(")[0].split()[-1] for line in f if "(" in line]
    return {"reads": calls.count("read") + calls.count("pread64"), "writes": calls.count("write")}


def added_cost(tovra, work, existing, runs):
    on = run_tree(work, f"on-{existing}", existing, True)
    off = run_tree(work, f"off-{existing}", existing, False)
    samples = {"on": [], "off": []}
    for i in range(runs + 2):
        for label, tree in (("on", on), ("off", off)):
            tree.reset()
            index(tovra, tree)  # current before each run, as a node's is
            os.sync()  # and on the disk long since, not left for the run's sync
            s = spawn([tovra], tree.door, tree.env(), tree.answers())
            if s.status != 0:
                raise SystemExit(f"{label} run at N = {existing} ended with {s.status}")
            tree.check()
            if i >= 2:
                samples[label].append(s)
    reads = index_reads(tovra, on, work)
    shutil.rmtree(on.root)
    shutil.rmtree(off.root)

    def fig(key):
        a = [getattr(s, key) for s in samples["on"]]
        b = [getattr(s, key) for s in samples["off"]]
        return {"on": statistics.median(a), "off": statistics.median(b),
                "added": statistics.median(x - y for x, y in zip(a, b))}

    return {"existing": existing, "runs": runs, "wall": fig("wall"), "cpu": fig("cpu"),
            "index_reads": reads["reads"], "index_writes": reads["writes"]}


def peak_kib(argv, cwd, env):
    log = os.path.join(tempfile.gettempdir(), f"tovra-content-time-{os.getpid()}")
    s = spawn(["/usr/bin/time", "-v", "-o", log] + argv, cwd, env)
    if s.status != 0:
        raise SystemExit(f"/usr/bin/time {argv} ended with {s.status}")
    with open(log) as f:
        text = f.read()
    os.unlink(log)
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)), s


def index_against_sha256sum(tovra, work, runs, files=4000, size=250_000):
    tree = Tree(os.path.join(work, "gigabyte")).transfer(0, describe=False)
    ul = tree.bbs.path("UL")
    bbs_files(ul, files, size)
    names = sorted(n for n in os.listdir(ul) if n.startswith("F"))
    idx = os.path.join(ul, "TOVRA.IDX")
    sha = ["sha256sum"] + names
    spawn(sha, ul, tree.env())  # the page cache warm
    samples = {"index": [], "sha256sum": []}
    for i in range(runs + 1):
        if os.path.exists(idx):
            os.remove(idx)
        a = spawn([tovra, "--index"], tree.door, tree.env())
        b = spawn(sha, ul, tree.env(), stdout=subprocess.DEVNULL)
        if a.status != 0 or b.status != 0:
            raise SystemExit(f"tovra --index {a.status}, sha256sum {b.status}")
        if i >= 1:
            samples["index"].append(a)
            samples["sha256sum"].append(b)
    os.remove(idx)
    peak, _ = peak_kib([tovra, "--index"], tree.door, tree.env())
    summary = index(tovra, tree)  # everything unchanged: nothing read
    shutil.rmtree(tree.root)

    def fig(key):
        a = [getattr(s, key) for s in samples["index"]]
        b = [getattr(s, key) for s in samples["sha256sum"]]
        return {"index": statistics.median(a), "sha256sum": statistics.median(b),
                "ratio": statistics.median(x / y for x, y in zip(a, b))}

    return {"files": files, "bytes": files * size, "runs": runs, "wall": fig("wall"),
            "cpu": fig("cpu"), "peak_kib": peak, "again": summary.strip()}


def index_peak(tovra, work, files=200_000):
    tree = Tree(os.path.join(work, "many")).transfer(0, describe=False)
    bbs_files(tree.bbs.path("UL"), files)
    os.sync()
    peak, s = peak_kib([tovra, "--index"], tree.door, tree.env())
    size = os.path.getsize(tree.bbs.path("UL", "TOVRA.IDX"))
    again_peak, again = peak_kib([tovra, "--index"], tree.door, tree.env())
    shutil.rmtree(tree.root)
    return {"files": files, "peak_kib": peak, "wall": s.wall, "cpu": s.cpu, "index_bytes": size,
            "again_peak_kib": again_peak, "again_wall": again.wall}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovra")
    ap.add_argument("--runs", type=int, default=31)
    ap.add_argument("--work")
    args = ap.parse_args()
    tovra = os.path.abspath(args.tovra) if args.tovra else build_tovra()
    work = args.work or tempfile.mkdtemp(prefix="tovra-content-bench.")
    os.makedirs(work, exist_ok=True)
    results = {"machine": machine(), "binary": os.path.relpath(tovra, TOP)}
    try:
        say("a run of one file, DUPE_CONTENT on and off")
        results["added"] = [added_cost(tovra, work, n, args.runs) for n in (40, 50_000)]
        say("tovra --index of 1 GB in 4,000 files against sha256sum")
        results["gigabyte"] = index_against_sha256sum(tovra, work, max(5, args.runs // 4))
        say("tovra --index of 200,000 files: peak memory")
        results["many"] = index_peak(tovra, work)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    small, large = results["added"]
    results["added_ratio"] = large["wall"]["added"] / small["wall"]["added"]
    results["added_cpu_ratio"] = large["cpu"]["added"] / small["cpu"]["added"]
    results["targets"] = {
        # Wall time moves with the disk's syncs on a shared machine; the
        # target holds only when the CPU time's ratio holds too.
        "added": max(results["added_ratio"], results["added_cpu_ratio"]) <= ADDED_LIMIT,
        "index": results["gigabyte"]["wall"]["ratio"] <= INDEX_LIMIT,
        "peak": results["many"]["peak_kib"] < PEAK_LIMIT_KIB,
    }
    out = os.path.join(HERE, "results", "content.json")
    with open(out, "w") as f:
        json.dump(results, f, indent=1, sort_keys=True)
    say("wrote " + out)
    subprocess.run([sys.executable, os.path.join(HERE, "report.py"), HERE], check=True)


if __name__ == "__main__":
    main()
