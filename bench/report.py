#!/usr/bin/env python3
"""Turns DIR/results/latest.json into DIR/RESULTS.md, the plot's data files
and the plot itself (gnuplot, bench/plot.gp). The peak memory of each figure
is compared with that of the main branch's build, bench/results/peaks-main.json.

  report.py DIR
"""
import json
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RECORD = 147
# Peak memory that moves by less than this between file sizes is noise.
MEMORY_NOISE_KIB = 256
PASS_LIMIT = 1.5        # marginal cost of the description pass against cat, a read of the file
# The run reads the data file twice from its start: before it appends, the
# records that share an identity with its own are counted for its crash
# journal (src/records/step_assessment.h, CountEarlierRecords), and the
# description pass reads it at the end. Its floor is cat of the file as
# many times.
READS_OF_THE_FILE = 2
TRANSFER_LIMIT = 3.0    # each cell of the transfer table against its floor
CALLER_LOG_LIMIT = 1.5  # the whole run on the largest caller log against cat
PEAK_LIMIT = 1.10       # peak memory against the main branch's build
WAIT_LIMIT_PERCENT = 0.1  # "well under 1 %"


def ms(seconds):
    return f"{seconds * 1e3:.2f}"


def us(seconds):
    return f"{seconds * 1e6:.0f}"


def ratio(x):
    return "–" if x is None else f"{x:.2f}"


def yes(ok):
    return "met" if ok else "**not met**"


def size_text(n):
    n = int(n)
    if n >= 1 << 20:
        return f"{n / (1 << 20):.0f} MiB"
    if n >= 1 << 10:
        return f"{n / (1 << 10):.0f} KiB"
    return f"{n} bytes"


def by_int(d):
    return sorted(d, key=int)


def natural(name):
    """A sort key that orders the numbers in a figure's name by value."""
    return [int(part.replace(",", "")) if part[:1].isdigit() else part
            for part in re.split(r"(\d[\d,]*)", name)]


def write_data(out_dir, r):
    res = os.path.join(out_dir, "results")
    block = r["block_bytes"]
    pass_dat = os.path.join(res, "pass.dat")
    with open(pass_dat, "w") as f:
        f.write("# records tovra_wall_ms cat_wall_ms tovra_cpu_ms cat_cpu_ms tovra_reads cat_reads "
                "tovra_calls_on_file cat_calls_on_file records*147/block\n")
        for n in by_int(r["pass"]["sizes"]):
            p = r["pass"]["sizes"][n]
            f.write(" ".join(str(v) for v in (
                n, ms(p["wall"]["a"]), ms(p["wall"]["b"]), ms(p["cpu"]["a"]), ms(p["cpu"]["b"]),
                p["syscalls_on_file"].get("read", 0), p["cat_syscalls_on_file"].get("read", 0),
                p["syscalls_on_file_total"], p["cat_syscalls_on_file_total"],
                f"{int(n) * RECORD / block:.2f}")) + "\n")
    # One block per K (gnuplot's `index`), two blank lines apart.
    transfer_dat = os.path.join(res, "transfer.dat")
    moved = sorted({c["files"] for c in r["transfer"]})
    with open(transfer_dat, "w") as f:
        f.write("# one block per number of files moved K: "
                "N tovra_wall_ms floor_wall_ms ratio K\n")
        for k in moved:
            for c in sorted((c for c in r["transfer"] if c["files"] == k),
                            key=lambda c: c["existing"]):
                f.write(f"{c['existing']} {ms(c['wall']['a'])} {ms(c['wall']['b'])} "
                        f"{c['wall']['ratio']:.3f} {k}\n")
            f.write("\n\n")
    subprocess.run(["gnuplot", "-e",
                    f"passfile='{pass_dat}'; transferfile='{transfer_dat}'; "
                    f"klist='{' '.join(str(k) for k in moved)}'; limit={TRANSFER_LIMIT}; "
                    f"points={len({c['existing'] for c in r['transfer']})}; "
                    f"outfile='{os.path.join(res, 'bench.png')}'",
                    os.path.join(HERE, "plot.gp")], check=True)


def marginal(figure, key):
    m = figure["marginal"][key]
    return m["a"], m["b"], m["ratio"]


def load_baseline():
    path = os.path.join(HERE, "results", "peaks-main.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def load_content():
    """The figures of bench/content_bench.py, when it has been run."""
    path = os.path.join(HERE, "results", "content.json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def render_content(c):
    """The section of bench/content_bench.py's figures."""
    out = []
    w = out.append
    m = c["machine"]
    w("## Duplicates by content\n")
    w(f"Written from `results/content.json` by `bench/content_bench.py` (run {m['date']}, "
      f"{m['nproc']} processors, Linux {m['kernel']}; `{c['binary']}`, Release -O2).\n")
    w("A run of one received file (1,000 bytes, moved and recorded; a caller who is asked "
      "nothing) with `DUPE_CONTENT = Y` against the same run without it, with N files of a few "
      "bytes each in the upload directory; before each run, not timed, the tree is put back and "
      "`tovra --index` makes the index current, as a node's is. The added cost is the median of "
      "the differences of runs made one after the other; the index's reads and writes are those "
      "of one run (`strace -P`).\n")
    w("| N in the directory | runs | wall ms on | wall ms off | added wall ms | CPU ms on | "
      "CPU ms off | added CPU ms | reads of the index | writes to it |")
    w("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for a in c["added"]:
        w(f"| {a['existing']:,} | {a['runs']} | {ms(a['wall']['on'])} | {ms(a['wall']['off'])} | "
          f"{ms(a['wall']['added'])} | {ms(a['cpu']['on'])} | {ms(a['cpu']['off'])} | "
          f"{ms(a['cpu']['added'])} | {a['index_reads']} | {a['index_writes']} |")
    g = c["gigabyte"]
    w("")
    w(f"`tovra --index` of {g['bytes'] / 1e9:.1f} GB in {g['files']:,} files (random bytes), "
      "from no index, against `sha256sum` of the same files, the page cache warm; "
      f"{g['runs']} runs each, in turn:\n")
    w("| figure | tovra --index | sha256sum | ratio |")
    w("|---|---:|---:|---:|")
    for key in ("wall", "cpu"):
        w(f"| {key} s | {g[key]['index']:.3f} | {g[key]['sha256sum']:.3f} | "
          f"{g[key]['ratio']:.2f} |")
    w(f"\nIts peak memory: {g['peak_kib']:,} KiB; run again on the same files: "
      f"`{g['again']}`.\n")
    n = c["many"]
    w(f"`tovra --index` of {n['files']:,} files of a few bytes each, from no index: peak memory "
      f"{n['peak_kib']:,} KiB, {n['wall']:.2f} s wall ({n['cpu']:.2f} s CPU), an index of "
      f"{n['index_bytes'] / (1 << 20):.1f} MiB; run again, every file unchanged: "
      f"{n['again_peak_kib']:,} KiB, {n['again_wall']:.2f} s.\n")
    t = c["targets"]
    w("| target | figure | |")
    w("|---|---|---|")
    w(f"| the added cost at 50,000 files within 1.5 × that at 40 | wall "
      f"{c['added_ratio']:.2f} ×, CPU {c.get('added_cpu_ratio', 0):.2f} × | {yes(t['added'])} |")
    w(f"| `tovra --index` of 1 GB in 4,000 files within 1.3 × `sha256sum` | "
      f"{g['wall']['ratio']:.2f} × | {yes(t['index'])} |")
    w(f"| peak memory of `tovra --index` under 64 MiB at 200,000 files | "
      f"{n['peak_kib'] / 1024:.1f} MiB | {yes(t['peak'])} |\n")
    return out


def render(r, baseline):
    out = []
    w = out.append
    m = r["machine"]
    block = r["block_bytes"]
    w("# TOVRA benchmark: the latest run\n")
    if r.get("quick"):
        w("**A quick run** (`bench/run.sh --quick`): fewer sizes and runs, for trying the bench "
          "out; the figures of record are those of a full run in bench/RESULTS.md.\n")
    w("Written by `bench/run.sh` (do not edit by hand: the next run rewrites it). "
      "Each figure is the median of "
      f"{r['runs']} runs of TOVRA and of its floor, run in turn (A B A B ...) in the same call, "
      "with the ratio taken pair by pair; every TOVRA run is checked against the files it must "
      "leave, and the tree is put back before each run. The slow cells of the transfer table "
      "get fewer runs (as many as fit in 20 s, at least 3; the count is shown).\n")
    w(f"Machine: {m['nproc']} processors, {m['cpu']}, Linux {m['kernel']}; run {m['date']}. "
      "Times are of whole processes (wall clock, and user + system CPU from `wait4`); the "
      "machine is shared, so the ratios mean more than the absolute times.\n")

    # --- start-up
    s = r["startup"]
    w("## Start-up\n")
    w("A run that stops at the missing-file test (no HS.LOG), against `/bin/true`.\n")
    w("| figure | TOVRA | /bin/true | ratio |")
    w("|---|---:|---:|---:|")
    w(f"| wall ms | {ms(s['wall']['a'])} | {ms(s['wall']['b'])} | {ratio(s['wall']['ratio'])} |")
    w(f"| CPU ms | {ms(s['cpu']['a'])} | {ms(s['cpu']['b'])} | {ratio(s['cpu']['ratio'])} |")
    w(f"| peak memory KiB | {s['peak_kib']} | {s['peak_kib_floor']} | "
      f"{s['peak_kib'] / s['peak_kib_floor']:.2f} |\n")

    # --- pass
    passes = r["pass"]["sizes"]
    sizes = by_int(passes)
    w("## Description pass\n")
    w("A whole upload run of one received file whose record is appended at the end of an "
      "upload directory data file of N records (N − 1 older ones: other uploaders' records, "
      "some still \"?\", and the caller's own, described); the caller answers the one prompt "
      "(`TOVRA_LINE=stdio`, the answer on a pipe). Floor: `cat` of the same file to "
      f"/dev/null. The program reads the file in blocks of {block} bytes "
      f"({block // RECORD} records); calls on the data file from `strace -f -P`, peak memory "
      "from `/usr/bin/time -v`, user-space instructions from `valgrind --tool=callgrind`.\n")
    w("| records | file KiB | wall ms TOVRA | wall ms cat | ratio | CPU ms TOVRA | CPU ms cat | "
      "ratio | reads TOVRA | records × 147 / block | reads cat | calls on file TOVRA | "
      "calls on file cat | peak KiB TOVRA | peak KiB cat | instructions TOVRA |")
    w("|" + "---:|" * 16)
    for n in sizes:
        p = passes[n]
        ins = "–" if p["instructions"] is None else f"{p['instructions']:,}"
        w(f"| {int(n):,} | {p['bytes'] / 1024:.0f} | {ms(p['wall']['a'])} | {ms(p['wall']['b'])} | "
          f"{ratio(p['wall']['ratio'])} | {ms(p['cpu']['a'])} | {ms(p['cpu']['b'])} | "
          f"{ratio(p['cpu']['ratio'])} | {p['syscalls_on_file'].get('read', 0)} | "
          f"{int(n) * RECORD / block:.1f} | {p['cat_syscalls_on_file'].get('read', 0)} | "
          f"{p['syscalls_on_file_total']} | {p['cat_syscalls_on_file_total']} | "
          f"{p['peak_kib']} | {p['peak_kib_cat']} | {ins} |")
    small, large = passes[sizes[0]], passes[sizes[-1]]
    dn = int(sizes[-1]) - int(sizes[0])
    wa, wb, wr = marginal(r["pass"], "wall")
    ca, cb, cr = marginal(r["pass"], "cpu")
    w("")
    w(f"Marginal cost, {int(sizes[-1]):,} records minus {int(sizes[0]):,} "
      f"({dn * RECORD / 1024:.0f} KiB more; the runs of the sizes made in turn, the median of "
      "the differences of runs made one after the other):\n")
    w("| figure | TOVRA | cat | ratio |")
    w("|---|---:|---:|---:|")
    w(f"| wall ms | {ms(wa)} | {ms(wb)} | {ratio(wr)} |")
    w(f"| CPU ms | {ms(ca)} | {ms(cb)} | {ratio(cr)} |")
    w(f"| wall ns per record | {wa / dn * 1e9:.0f} | {wb / dn * 1e9:.0f} | {ratio(wr)} |")
    if small["instructions"] and large["instructions"]:
        w(f"| user-space instructions per record | "
          f"{(large['instructions'] - small['instructions']) / dn:.0f} | – | – |")
    w("")
    w("![the description pass and the transfer log against their floors](results/bench.png)\n")
    a = r["answers"]
    w(f"The order of the calls when the caller has older records waiting, at indexes "
      f"{', '.join(f'{x:,}' for x in a['waiting'][:-1])} of {a['waiting'][-1] + 1:,}, before his "
      "new one at the end (three prompts, `strace -P` on the data file):\n")
    w("| record answered | its write at byte | next read begins at byte |")
    w("|---:|---:|---:|")
    for x, row in zip(a["waiting"], a["writes"]):
        nxt = "– (the end)" if row["next_read_at"] is None else f"{row['next_read_at']:,}"
        w(f"| {x:,} | {row['offset']:,} | {nxt} |")
    w("")
    w("The records after an answered one are read again from the file after its write, not "
      "served from the block read before it.\n")

    # --- transfer
    cells = r["transfer"]
    existing = sorted({c["existing"] for c in cells})
    moved = sorted({c["files"] for c in cells})
    cell = {(c["existing"], c["files"]): c for c in cells}
    w("## Transfer log\n")
    w("HS.LOG with K received files of 1,000 bytes each, moved from `C:\\HSUP\\` into the upload "
      "directory `C:\\UL\\`, which already holds N other files, and recorded: the transfer log "
      "pass alone, for a caller whose name is too long for a record's uploader and who is "
      "therefore asked nothing (the data file starts empty, so the description pass that "
      "follows reads only the K new records). Floor: `bench/move_floor.c`, one process that "
      "lists the upload directory once and then, for each file, opens it, moves it with "
      "`renameat2(RENAME_NOREPLACE)`, closes it, appends a 147-byte record to the data file and "
      "a line to the sysop log.\n")
    w("| N in the directory | K moved | runs | wall ms TOVRA | wall ms floor | per file µs TOVRA | "
      "per file µs floor | ratio | CPU ms TOVRA | peak KiB TOVRA |")
    w("|" + "---:|" * 10)
    for n in existing:
        for k in moved:
            c = cell.get((n, k))
            if not c:
                continue
            w(f"| {n:,} | {k:,} | {c['runs']} | {ms(c['wall']['a'])} | {ms(c['wall']['b'])} | "
              f"{us(c['wall']['a'] / k)} | {us(c['wall']['b'] / k)} | "
              f"{ratio(c['wall']['ratio'])} | {ms(c['cpu']['a'])} | {c['peak_kib']} |")
    w("")
    w("The ratio of each cell (wall time, TOVRA over its floor):\n")
    w("| N \\ K | " + " | ".join(f"{k:,}" for k in moved) + " |")
    w("|---:|" + "---:|" * len(moved))
    for n in existing:
        w(f"| {n:,} | " + " | ".join(
            ratio(cell[(n, k)]["wall"]["ratio"]) if (n, k) in cell else "–" for k in moved) + " |")
    w("")
    traced = [cell[(n, 100)] for n in existing if (n, 100) in cell and "getdents64" in cell[(n, 100)]]
    if traced:
        w("System calls of the whole run for K = 100 (`strace -c -f`):\n")
        w("| N in the directory | calls | calls per file | getdents64 | getdents64 per file |")
        w("|---:|---:|---:|---:|---:|")
        for c in traced:
            w(f"| {c['existing']:,} | {c['syscalls_whole_run']:,} | "
              f"{c['syscalls_whole_run'] / 100:.0f} | {c['getdents64']:,} | "
              f"{c['getdents64'] / 100:.1f} |")
        w("")

    # --- caller log
    logs = r["caller_log"]["sizes"]
    lsizes = by_int(logs)
    w("## Caller log\n")
    w("A run that finds the caller on the last line of a caller log of each size (lines of "
      "about 40 characters) and ends, as no file was received. Floor: `cat` of the caller log "
      "to /dev/null; reads on the caller log from `strace -P`.\n")
    w("| caller log | wall ms TOVRA | wall ms cat | ratio | CPU ms TOVRA | CPU ms cat | ratio | "
      "reads TOVRA | peak KiB TOVRA | peak KiB cat |")
    w("|---|" + "---:|" * 9)
    for size in lsizes:
        c = logs[size]
        w(f"| {size_text(c['bytes'])} | {ms(c['wall']['a'])} | {ms(c['wall']['b'])} | "
          f"{ratio(c['wall']['ratio'])} | {ms(c['cpu']['a'])} | {ms(c['cpu']['b'])} | "
          f"{ratio(c['cpu']['ratio'])} | {c['reads']} | {c['peak_kib']} | {c['peak_kib_cat']} |")
    la, lb, lr = marginal(r["caller_log"], "wall")
    w("")
    w(f"Marginal cost, {size_text(lsizes[-1])} minus {size_text(lsizes[0])}: TOVRA {ms(la)} ms, "
      f"cat {ms(lb)} ms, ratio {ratio(lr)}.\n")

    # --- further figures
    further = r.get("further", [])
    if further:
        w("## Further figures\n")
        w("Other work, each beside its floor in the same run (bench.py, FURTHER_FIGURES).\n")
        w("| figure | work | floor | runs | wall ms TOVRA | wall ms floor | per unit µs TOVRA | "
          "per unit µs floor | ratio | target |")
        w("|---|---|---|" + "---:|" * 7)
        for row in further:
            target = "–" if row["limit"] is None else f"≤ {row['limit']:.1f}"
            work = row["work"]
            if "measured" in row:
                # A row measured apart from the run above (bench.py --only-diz, --again),
                # with its CPU times, steadier than wall times on a busy machine.
                work += (f" (measured {row['measured']} apart; CPU ms {ms(row['cpu']['a'])} / "
                         f"{ms(row['cpu']['b'])})")
            w(f"| {row['group']} | {work} | {row['floor']} | {row['runs']} | "
              f"{ms(row['wall']['a'])} | {ms(row['wall']['b'])} | "
              f"{us(row['wall']['a'] / row['per'])} | {us(row['wall']['b'] / row['per'])} | "
              f"{ratio(row['wall']['ratio'])} | {target} |")
        w("")

    # --- output
    o = r["output"]
    w("## Output to the caller\n")
    w("One run with a pseudo-terminal as the caller's line (`TOVRA_LINE=/dev/pts/N`); every "
      "`write` on the line's descriptor from `strace -f -P /dev/pts/N`. The caller types his "
      "answer in one go; the program echoes each key as it takes it.\n")
    w("| text sent | bytes | writes | bytes per write |")
    w("|---|---:|---:|---:|")
    for row in o["rows"]:
        w(f"| {row['text']} | {row['bytes']} | {row['writes']} | "
          f"{row['bytes'] / row['writes']:.1f} |")
    w(f"| **all** | {o['bytes']} | {o['writes']} | {o['bytes'] / o['writes']:.1f} |\n")
    w(f"{o['texts']} texts (each `SendLine`, `SendText`, `SendNewLine` and each echoed key) went "
      f"out in {o['writes']} writes.\n")

    # --- wait
    wt = r["wait"]
    w("## Waiting for a key\n")
    w(f"The caller sees the prompt and answers {wt['seconds']:.0f} s later; the program's CPU "
      "time during the wait from its scheduler count (`/proc/PID/schedstat`), beside `sleep` "
      "run for the same time.\n")
    w("| figure | TOVRA | sleep |")
    w("|---|---:|---:|")
    w(f"| CPU ms during the wait | {wt['cpu_s_during_wait'] * 1e3:.2f} | – |")
    w(f"| CPU ms of the whole process | {wt['cpu_s_whole_run'] * 1e3:.2f} | "
      f"{wt['sleep_cpu_s'] * 1e3:.2f} |")
    w(f"| share of one CPU during the wait | {wt['cpu_percent']:.4f} % | – |\n")

    # --- peak memory
    peaks = r["peak_kib"]
    mem_rows = []
    if baseline:
        w("## Peak memory against the main branch\n")
        w("Peak resident memory of each figure's TOVRA run (`/usr/bin/time -v`, the median of "
          "three runs), beside that of the main branch's build before these changes "
          f"({baseline.get('build') or 'main'}, measured {baseline['machine']['date']}; "
          "bench/results/peaks-main.json, made with `bench.py --peaks-only`). A run's peak "
          "moves by up to about 200 KiB with the state of the machine's page cache (the "
          "program's libraries are counted as they are mapped), so a ratio within a few per "
          "cent of 1 is noise.\n")
        w("| figure | main KiB | now KiB | ratio |")
        w("|---|---:|---:|---:|")
        for name in sorted(peaks, key=natural):
            kib = peaks[name]
            base = baseline["peak_kib"].get(name)
            if base is None:
                continue
            mem_rows.append(kib / base)
            w(f"| {name} | {base} | {kib} | {kib / base:.3f} |")
        w("")

    # --- targets
    reads_ok = True
    constants = []
    for n in sizes:
        p = passes[n]
        blocks = math.ceil(int(n) * RECORD / block)
        reads = p["syscalls_on_file"].get("read", 0)
        # The blocks of each read of the file, and its end found twice.
        reads_ok = reads_ok and reads <= READS_OF_THE_FILE * (blocks + 2)
        constants.append(p["syscalls_on_file_total"] - READS_OF_THE_FILE * blocks)
    linear_ok = max(constants) - min(constants) <= 1
    pass_peaks = [passes[n]["peak_kib"] for n in sizes]
    flat_ok = max(pass_peaks) - min(pass_peaks) <= MEMORY_NOISE_KIB
    limit = READS_OF_THE_FILE * PASS_LIMIT
    marg_ok = wr is not None and wr <= limit and cr is not None and cr <= limit
    worst = max(cells, key=lambda c: c["wall"]["ratio"])
    missed = [c for c in cells if c["wall"]["ratio"] > TRANSFER_LIMIT]
    transfer_ok = not missed
    big = logs[lsizes[-1]]
    log_ok = big["wall"]["ratio"] <= CALLER_LOG_LIMIT
    peak_ok = bool(mem_rows) and max(mem_rows) <= PEAK_LIMIT
    out_ok = o["writes"] == o["texts"]
    wait_ok = wt["cpu_percent"] < WAIT_LIMIT_PERCENT
    ans_ok = r["answers"]["ok"]
    lp = passes[sizes[-1]]
    w("## Targets\n")
    w("| target | figure | |")
    w("|---|---|---|")
    w(f"| every cell of the transfer table within {TRANSFER_LIMIT:.0f} × its floor | worst "
      f"{ratio(worst['wall']['ratio'])} × ({worst['files']:,} files into {worst['existing']:,}); "
      f"{len(missed)} of {len(cells)} cells over | {yes(transfer_ok)} |")
    w(f"| the run on the {size_text(lsizes[-1])} caller log within {CALLER_LOG_LIMIT} × cat | "
      f"wall {ratio(big['wall']['ratio'])} ×, CPU {ratio(big['cpu']['ratio'])} × | "
      f"{yes(log_ok)} |")
    w(f"| marginal cost of the run's {READS_OF_THE_FILE} reads of the data file (the "
      f"journal's count of earlier records, the description pass) ≤ {PASS_LIMIT} × that of "
      f"cat each, {limit:g} × in all | wall {ratio(wr)} ×, CPU {ratio(cr)} × | {yes(marg_ok)} |")
    w(f"| peak memory within {(PEAK_LIMIT - 1) * 100:.0f} % of the main branch's at every size | "
      + (f"largest ratio {max(mem_rows):.3f} over {len(mem_rows)} figures" if mem_rows
         else "no baseline") + f" | {yes(peak_ok)} |")
    w(f"| each read of the file is in large blocks, not a call per record | "
      f"{lp['syscalls_on_file'].get('read', 0)} reads for {int(sizes[-1]):,} records, "
      f"{READS_OF_THE_FILE} times over | {yes(reads_ok)} |")
    w(f"| each answer reaches its record before the next record is read | each write, then "
      f"the read of the records after it | {yes(ans_ok)} |")
    w(f"| calls of the run on the file grow as {READS_OF_THE_FILE} × records × 147 / block + a "
      f"constant | calls on the file minus {READS_OF_THE_FILE} × ⌈records × 147 / {block}⌉: "
      f"{', '.join(str(c) for c in constants)} | {yes(linear_ok)} |")
    w(f"| peak memory of the pass does not grow with the file | "
      f"{', '.join(str(p) for p in pass_peaks)} KiB | {yes(flat_ok)} |")
    w(f"| each text to the caller in as few writes as the line takes | {o['texts']} texts, "
      f"{o['writes']} writes | {yes(out_ok)} |")
    w(f"| the wait for a key uses well under 1 % of one CPU | {wt['cpu_percent']:.4f} % | "
      f"{yes(wait_ok)} |")
    further_ok = True
    for row in further:
        if row["limit"] is None:
            continue
        met = row["wall"]["ratio"] is not None and row["wall"]["ratio"] <= row["limit"]
        further_ok = further_ok and met
        w(f"| {row['group']}, {row['work']}, within {row['limit']:.0f} × {row['floor']} | "
          f"{ratio(row['wall']['ratio'])} × | {yes(met)} |")
    w("")
    if missed:
        w("The transfer cells over their bound are mostly those of a small upload directory, where the "
          "floor's few system calls a file are all there is to compare with: the run makes 26 a "
          "move (37 in the build before; the checks of the received file, the end lock of the "
          "data file and the sysop log's lock, the journal's line marks) and 8 `fsync` calls a "
          "run for the crash journal, which the floor does not make (see the notes). Each "
          "directory is listed once a run (see the getdents64 counts above), so the size of the "
          "upload directory no longer multiplies the cost of a move.\n")
    if not all((marg_ok, log_ok, peak_ok, reads_ok, ans_ok, linear_ok, flat_ok, out_ok,
                wait_ok, further_ok)):
        w("A target above is not met in this run: see the figures and results/latest.json. On a "
          "loaded machine the floors themselves move (the marginal cost of cat is a few "
          "milliseconds): run again and compare the ratios.\n")
    content = load_content()
    if content:
        out += render_content(content)
    w(NOTES)
    return "\n".join(out)


NOTES = """## Notes

- The description pass, profiled at 200,000 records before these changes
  (`valgrind --tool=callgrind`, `perf record`, `strace -c`): its system calls
  were already those of cat (one `read` per block) and the kernel's copy of the
  file cost what cat's does, so the factor over cat was user-space work per
  record: 149 instructions, about 27 ns. Of these, 29 were the copy of each
  record into the run's one upload record (a `memcpy` call of 147 bytes), 48 the
  calls through the read-ahead (`RecordFile::Read` 33, `RecordFile::Eof` 13,
  the `UploadDirectoryFile` wrappers 2), 12 the console-break test (a call,
  twice per record), 8 the hash look-up of the two `Site`s made for the calls of
  every record (plus their making in the loop), 20 the uploader and description
  tests (calls, then `memcmp`), the rest the loop. `perf` put most of the
  loop's time on the loads of the copy. What changed: a `Site` keeps its source
  file's name and hashes it only when a report asks for it; a record read ahead
  is served inline (`RecordFile::Eof`, `RecordFile::ReadInPlace`) and the break
  is tested inline; each record is tested where it lies in the block
  (`UploadRecord::View`), and only one of the caller's that waits for its
  description is copied into the run's record; the file is read in blocks of
  128 KiB, as cat reads (a plain loop of `read` calls in blocks of 64 KiB costs
  10 to 20 % more than cat). That leaves the user-space instructions per
  record in the table above. Each step was measured alone (CPU time, marginal
  cost against cat): all of them 1.24 to 1.33; without the lazy `Site` 1.62 to
  1.75; without the inline break test 1.45 to 1.58; with the copy of every
  record into the run's record 1.57.
- The caller log is scanned in blocks of 124 KiB for its first Ctrl-Z and the
  last CR of each block (`ReadLastLine`), keeping the first 45 characters of
  the last two lines. It used to be read line by line, a string per line:
  about 240 ms of CPU for the 100 MiB log with the main branch's build.
- A move of the transfer log pass makes 26 system calls where the floor
  makes 5 (`strace -c` of 1 and of 101 files into an empty directory, the
  difference over 100): 10 `newfstatat` (the look-up of HS/Link's directory
  at the file's admission and at its move, and of the upload directory; the
  received file's entry and the file opened, checked at both; the data
  file's end before its lock and again under it; the sysop log's end under
  its lock), 4 `fcntl` (the end lock of the data file and the sysop log's
  lock, each taken and given back), 2 `openat` and `close` (the received
  file, at its admission and at its move), 3 `write` (the record, the sysop
  log line, its mark in the journal), 3 `statx` (the upload directory's
  change time looked at for the taken-name test, and before and after the
  move, so that the view of it takes the move in without a listing), an
  `lseek` and the `renameat2`. The build before (main at 88004a6) made 37:
  it opened HS/Link's directory for each look-up of a received file (an
  `openat`, an `fstat` and a `close`, twice a file), looked at a directory
  again that the look-up of its last component had just seen to be one, looked
  for the target's name as spelled before the folded test (which finds it
  too; the rename that never replaces stays the last guard), and looked at
  the change time of the directory the file leaves, which holds no view.
  Now the directory is opened once a run and kept while its path's look-up
  finds the very directory (device and inode) there
  (docs/directory-views.md). On a FUSE mount each of these calls is a round
  trip to the daemon (those of `statx` always, forced past the attribute
  cache, and, after each lock, the file's attributes asked for afresh),
  which is what the FUSE figures' ratio is made of: the directory is listed
  once. Each run also makes 8 `fsync` calls for the crash journal, whatever
  the number of files (the list and the reason for each: docs/reliability.md,
  "The syncs of a run"): the floor of the transfer table makes none, which
  weighs on the cells of few files; the floor of a whole run makes one.
- The whole runs (docs/reliability.md, "The syncs of a run"; docs/directory-views.md):
  a run of 1 file is its start-up (about 1.3 ms, where `/bin/true` takes 0.7),
  its 8 `fsync` calls (about 1.6 ms on this machine's disk, where the floor
  makes one) and its own work (about 0.8 ms). The build before these
  changes spent most of its run in the close of its inotify instance (the
  kernel's wait before it frees it), at the program's end. Of the run's
  `fsync` calls, the four at its end wait for their writing together (each
  file's writing set going first, `sync_file_range`). Linking the C++
  library into the program (`-static-libstdc++ -static-libgcc`, not done)
  took a further 0.6 ms off a run of 1 file (2.48 × the floor, against
  2.96 ×) in a run of its own. A run of 100 files makes 52 system calls a
  file where the floor makes 6 (the build before, 63): the 26 of a move
  above, 16 on the line (four texts, the prompt, "=>", the echo and the line
  end, each a `poll`, a `write` and the two `fcntl` calls of the note on
  `TOVRA_LINE=stdio` below) and 10 of the description pass (the record
  locked, read again under the lock and written back, and the records after
  it read again). These
  figures are made of `fsync` calls more than the others: another
  program's writing on the machine's disk during the run moves them far
  more than the floor's; the rows marked "measured apart" were measured
  again with `bench.py --again described --again fuse`, last on a machine
  shared with other engineers' suites (the run of 1 file, 3.23 × at 04:25
  UTC on a quieter one with the build before, 3.92 × at 06:08 UTC with that
  build and 3.38 × to 3.98 × with this one in the hour after). The transfer
  table above is of the build before (not measured again).
- On the FUSE mount every system call on the tree is a round trip to the
  daemon: the upload directory's change time looked at, forced past the
  attribute cache, three times a move; each file's attributes asked for
  afresh after its lock; the opens and closes; the writes; the move, a link
  and an unlink there, bindfs lacking the rename that never replaces. The
  opening of HS/Link's directory for each look-up, the look-up of the
  absent target name (which FUSE does not cache) and the change time of
  the directory the file leaves are no longer made: the same run of 100
  files into 20,000 on the mount, this build against the build before
  (main at 88004a6) in turn, 21 runs each: 106.6 ms against 113.4 ms (0.91);
  a whole run of 100 files described on the disk, 31 runs each: 8.56 ms
  against 9.50 ms (0.90). The directory is listed once a run; before the
  directory views were kept without inotify every look-up listed it again,
  20,000 names through the daemon each time.
- Earlier changes (`results/before-changes.json`): the site of every call
  hashed its source file's name on each call; the pass asked for the file's
  size and moved its position before each block; the uploader and description
  were compared through copies. That run's marginal cost of the pass was 12.4
  times that of cat.
- With `TOVRA_LINE=stdio` on a blocking descriptor the line sets and clears
  O_NONBLOCK around each write (two `fcntl` calls per text); a terminal
  device the program opens itself is non-blocking already.
- Adding figures: a function in bench/bench.py's FURTHER_FIGURES returns rows
  of the table "Further figures" (each work beside its floor, measured in the
  same run) and records its peaks; the report shows them, and compares their
  peaks with the main branch's once bench/results/peaks-main.json has them.
- No figure here comes from the test suite, which times nothing.
"""


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    with open(os.path.join(out_dir, "results", "latest.json")) as f:
        r = json.load(f)
    write_data(out_dir, r)
    with open(os.path.join(out_dir, "RESULTS.md"), "w") as f:
        f.write(render(r, load_baseline()))
    print(os.path.join(out_dir, "RESULTS.md"))


if __name__ == "__main__":
    main()
