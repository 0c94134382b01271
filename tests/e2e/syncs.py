"""The syncs of a run, as docs/reliability.md lists them (its table "The
syncs of a run"), and as a trace of the real program shows them made.

A run's expected syncs are written as the table's names, each with the
file or directory it syncs in the tree of the test (`expect`), so that the
table, the tests and the program cannot part.
"""
import os
import re

from bbs import ROOT, STRACE, faketime_env

DOC = os.path.join(ROOT, "docs", "reliability.md")
# The calls that put something on the disk for good (sync_file_range,
# which the program makes to set writing going early, is none).
SYNC_CALLS = ("fsync", "fdatasync", "sync", "syncfs", "msync")


def listed():
    """The names of the syncs in the table of docs/reliability.md, in order."""
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## The syncs of a run", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| ")]
    return [row.split("|")[1].strip() for row in rows[1:]]  # the header row left out


def expect(*pairs):
    """The syncs a run must make, as (name in the table, tree-relative path
    synced) pairs; every name must be one of the table's."""
    names = listed()
    for name, _ in pairs:
        assert name in names, f"{name!r} is no sync of the table in {DOC}"
    return list(pairs)


def strace_argv(log, when="1995-03-05 14:05:00"):
    """The command in front of the program that traces its syncs, each
    descriptor with its path, into `log`."""
    argv = [STRACE, "-f", "-qq", "-y", "-o", str(log), "-e", "trace=" + ",".join(SYNC_CALLS)]
    for k, v in faketime_env(when).items():
        argv += ["-E", f"{k}={v}"]
    return argv


CALL = re.compile(r"^\d+\s+(\w+)\((?:-?\d+<([^>]*)>)?.*\)\s+=\s+(.*)$")


def made(log, root):
    """The syncs in the trace, in order: (call, tree-relative path)."""
    out = []
    with open(log, encoding="latin-1") as f:
        for line in f:
            m = CALL.match(line.rstrip("\n"))
            if m and m.group(1) in SYNC_CALLS:
                path = m.group(2)
                out.append((m.group(1), os.path.relpath(path, root) if path else None))
    return out
