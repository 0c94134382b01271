#!/usr/bin/env python3
"""Turns bench/results/latest.json into bench/RESULTS.md, the plot's data
files and the plot itself (gnuplot, bench/plot.gp).

  report.py BENCH_DIR
"""
import json
import math
import os
import subprocess
import sys

RECORD = 147
# Peak memory that moves by less than this between file sizes is noise.
MEMORY_NOISE_KIB = 256
MARGINAL_LIMIT = 3.0
WAIT_LIMIT_PERCENT = 0.1  # "well under 1 %"


def ms(seconds):
    return f"{seconds * 1e3:.2f}"


def us(seconds):
    return f"{seconds * 1e6:.0f}"


def ratio(x):
    return "–" if x is None else f"{x:.2f}"


def yes(ok):
    return "met" if ok else "**not met**"


def write_data(bench, r):
    res = os.path.join(bench, "results")
    block = r["block_bytes"]
    with open(os.path.join(res, "pass.dat"), "w") as f:
        f.write("# records tovra_wall_ms cat_wall_ms tovra_cpu_ms cat_cpu_ms tovra_reads cat_reads "
                "tovra_calls_on_file cat_calls_on_file records*147/block\n")
        for n, p in sorted(r["pass"].items(), key=lambda kv: int(kv[0])):
            f.write(" ".join(str(v) for v in (
                n, ms(p["wall"]["a"]), ms(p["wall"]["b"]), ms(p["cpu"]["a"]), ms(p["cpu"]["b"]),
                p["syscalls_on_file"].get("read", 0), p["cat_syscalls_on_file"].get("read", 0),
                p["syscalls_on_file_total"], p["cat_syscalls_on_file_total"],
                f"{int(n) * RECORD / block:.2f}")) + "\n")
    with open(os.path.join(res, "transfer.dat"), "w") as f:
        f.write("# kind files tovra_wall_ms mv_wall_ms tovra_cpu_ms mv_cpu_ms syscalls\n")
        for kind, rows in r["transfer"].items():
            for k, p in sorted(rows.items(), key=lambda kv: int(kv[0])):
                f.write(f"{kind} {k} {ms(p['wall']['a'])} {ms(p['wall']['b'])} "
                        f"{ms(p['cpu']['a'])} {ms(p['cpu']['b'])} {p['syscalls_whole_run']}\n")
    subprocess.run(["gnuplot", "-e", f"datafile='{os.path.join(res, 'pass.dat')}'; "
                    f"outfile='{os.path.join(res, 'pass.png')}'",
                    os.path.join(bench, "plot.gp")], check=True)


def marginal(p_small, p_large, key):
    a = p_large[key]["a"] - p_small[key]["a"]
    b = p_large[key]["b"] - p_small[key]["b"]
    return a, b, (a / b if b > 0 else None)


def render(r):
    m = r["machine"]
    block = r["block_bytes"]
    out = []
    w = out.append
    w("# TOVRA benchmark: the latest run\n")
    w("Written by `bench/run.sh` (do not edit by hand: the next run rewrites it). "
      "Each figure is the median of "
      f"{r['runs']} runs of TOVRA and of its floor, run in turn (A B A B ...) in the same call, "
      "with the ratio taken pair by pair; every TOVRA run is checked against the files it must "
      "leave, and the tree is put back before each run.\n")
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
    sizes = sorted(r["pass"], key=int)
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
        p = r["pass"][n]
        ins = "–" if p["instructions"] is None else f"{p['instructions']:,}"
        w(f"| {int(n):,} | {p['bytes'] / 1024:.0f} | {ms(p['wall']['a'])} | {ms(p['wall']['b'])} | "
          f"{ratio(p['wall']['ratio'])} | {ms(p['cpu']['a'])} | {ms(p['cpu']['b'])} | "
          f"{ratio(p['cpu']['ratio'])} | {p['syscalls_on_file'].get('read', 0)} | "
          f"{int(n) * RECORD / block:.1f} | {p['cat_syscalls_on_file'].get('read', 0)} | "
          f"{p['syscalls_on_file_total']} | {p['cat_syscalls_on_file_total']} | "
          f"{p['peak_kib']} | {p['peak_kib_cat']} | {ins} |")
    small, large = r["pass"][sizes[0]], r["pass"][sizes[-1]]
    dn = int(sizes[-1]) - int(sizes[0])
    wa, wb, wr = marginal(small, large, "wall")
    ca, cb, cr = marginal(small, large, "cpu")
    w("")
    w(f"Marginal cost, {int(sizes[-1]):,} records minus {int(sizes[0]):,} "
      f"({dn * RECORD / 1024:.0f} KiB more):\n")
    w("| figure | TOVRA | cat | ratio |")
    w("|---|---:|---:|---:|")
    w(f"| wall ms | {ms(wa)} | {ms(wb)} | {ratio(wr)} |")
    w(f"| CPU ms | {ms(ca)} | {ms(cb)} | {ratio(cr)} |")
    w(f"| wall ns per record | {wa / dn * 1e9:.0f} | {wb / dn * 1e9:.0f} | {ratio(wr)} |")
    if small["instructions"] and large["instructions"]:
        w(f"| user-space instructions per record | "
          f"{(large['instructions'] - small['instructions']) / dn:.0f} | – | – |")
    w("")
    w("![time and system calls against the number of records](results/pass.png)\n")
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
    w("## Transfer log\n")
    w("HS.LOG with K received files of 1,000 bytes each, moved from `C:\\HSUP\\` into the upload "
      "directory `C:\\UL\\` (empty at the start) and recorded. \"moves\": the transfer log pass "
      "alone, for a caller whose name is too long for a record's uploader and who is therefore "
      "asked nothing; \"described\": the whole run with one description typed per file. "
      "Floor: `mv -t UL/` of the same K files, one process.\n")
    w("| run | files | wall ms TOVRA | wall ms mv | per file µs TOVRA | per file µs mv | ratio | "
      "CPU ms TOVRA | system calls TOVRA | calls per file |")
    w("|---|" + "---:|" * 9)
    for kind in ("moves", "described"):
        rows = r["transfer"][kind]
        for k in sorted(rows, key=int):
            p = rows[k]
            n = int(k)
            w(f"| {kind} | {n:,} | {ms(p['wall']['a'])} | {ms(p['wall']['b'])} | "
              f"{us(p['wall']['a'] / n)} | {us(p['wall']['b'] / n)} | {ratio(p['wall']['ratio'])} | "
              f"{ms(p['cpu']['a'])} | {p['syscalls_whole_run']:,} | "
              f"{p['syscalls_whole_run'] / n:.0f} |")
    w("")
    for kind in ("moves", "described"):
        rows = r["transfer"][kind]
        ks = sorted(rows, key=int)
        lo, hi = rows[ks[0]], rows[ks[-1]]
        dk = int(ks[-1]) - int(ks[0])
        per = (hi["wall"]["a"] - lo["wall"]["a"]) / dk
        per_mv = (hi["wall"]["b"] - lo["wall"]["b"]) / dk
        w(f"- {kind}: marginal time per file ({ks[-1]} files minus {ks[0]}) {us(per)} µs, "
          f"`mv` {us(per_mv)} µs.")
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

    # --- targets
    reads_ok = True
    constants = []
    for n in sizes:
        p = r["pass"][n]
        blocks = math.ceil(int(n) * RECORD / block)
        reads = p["syscalls_on_file"].get("read", 0)
        reads_ok = reads_ok and reads <= blocks + 2  # the blocks, and the end found twice
        constants.append(p["syscalls_on_file_total"] - blocks)
    linear_ok = max(constants) - min(constants) <= 1
    peaks = [r["pass"][n]["peak_kib"] for n in sizes]
    mem_ok = max(peaks) - min(peaks) <= MEMORY_NOISE_KIB
    marg_ok = (wr is not None and wr <= MARGINAL_LIMIT) and (cr is not None and cr <= MARGINAL_LIMIT)
    out_ok = o["writes"] == o["texts"]
    wait_ok = wt["cpu_percent"] < WAIT_LIMIT_PERCENT
    ans_ok = r["answers"]["ok"]
    lp = r["pass"][sizes[-1]]
    w("## Targets\n")
    w("| target | figure | |")
    w("|---|---|---|")
    w(f"| the pass reads the file in large blocks, not a call per record | "
      f"{lp['syscalls_on_file'].get('read', 0)} reads for {int(sizes[-1]):,} records | "
      f"{yes(reads_ok)} |")
    w(f"| each answer reaches its record before the next record is read | each write, then "
      f"the read of the records after it | {yes(ans_ok)} |")
    w(f"| calls of the pass grow as records × 147 / block + a constant | calls on the file minus "
      f"⌈records × 147 / {block}⌉: {', '.join(str(c) for c in constants)} | {yes(linear_ok)} |")
    w(f"| peak memory does not grow with the file | {', '.join(str(p) for p in peaks)} KiB | "
      f"{yes(mem_ok)} |")
    w(f"| marginal cost of the pass ≤ {MARGINAL_LIMIT:.0f} × that of cat | wall {ratio(wr)} ×, "
      f"CPU {ratio(cr)} × | {yes(marg_ok)} |")
    w(f"| each text to the caller in as few writes as the line takes | {o['texts']} texts, "
      f"{o['writes']} writes | {yes(out_ok)} |")
    w(f"| the wait for a key uses well under 1 % of one CPU | {wt['cpu_percent']:.4f} % | "
      f"{yes(wait_ok)} |\n")
    if not marg_ok:
        w("The marginal cost is over its bound in this run. What is left per record is the copy "
          "of the 147 bytes from the read-ahead block into the run's one upload record and the "
          "two comparisons (uploader, then description); the kernel's copy into the block is "
          "what cat pays too. On a loaded machine the floor itself moves (its marginal cost "
          "is below a millisecond): run again and compare the ratios. Getting further below "
          "would take testing the fields in the block before copying the record out, which "
          "changes the order in which the run's one record is filled.\n")
    if not mem_ok or not linear_ok or not reads_ok or not out_ok or not wait_ok or not ans_ok:
        w("A target above is not met in this run: see the figures and bench/results/latest.json.\n")
    w(NOTES)
    return "\n".join(out)


NOTES = """## Notes

- What was changed to meet the targets (each its own commit in `src/`): the
  site of every call that may fail (`Site`) hashed its source file's name on
  each call, about two thirds of the pass's time over a large data file; it
  keeps the last file's segment now. The pass asked for the file's size and
  moved the file's position before each block; it now makes one `read` per
  block. The uploader and description of each record were tested through
  copies (an allocation for names of 16 characters or more); they are
  compared in place. The same bench run on the program before the changes
  (`results/before-changes.json`): marginal cost of the pass 12.4 times that
  of cat in wall time and 9.3 times in CPU time, 783 user-space instructions
  per record (149 now), three calls per block (fstat, lseek, read), so 170
  calls on the data file above the blocks at 32,768 records instead of a
  constant.
- The transfer log's time per file grows with the number of files in the
  upload directory: every move reads the whole directory (`getdents64`) to
  find a name that equals the new one but for letter case, since under DOS
  rules two such names are one and a move must not replace a file. In a
  CPU profile of the 1,000-file run the kernel's directory reading comes
  first. Avoiding it would take a directory that folds case itself (ext4
  with `chattr +F`), where one lookup answers the question, or an index of
  the names; a listing cached by the program would miss the files that
  other nodes add meanwhile.
- With `TOVRA_LINE=stdio` on a blocking descriptor the line sets and clears
  O_NONBLOCK around each write (two `fcntl` calls per text); a terminal
  device the program opens itself is non-blocking already.
- No figure here comes from the test suite, which times nothing.
"""


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(bench, "results", "latest.json")) as f:
        r = json.load(f)
    write_data(bench, r)
    with open(os.path.join(bench, "RESULTS.md"), "w") as f:
        f.write(render(r))
    print(os.path.join(bench, "RESULTS.md"))


if __name__ == "__main__":
    main()
