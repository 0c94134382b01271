#!/usr/bin/python3
"""Checks that the documents a TOVRA package installs stand alone: every
file of TOVRA's they name is one the package holds, unpacked under ROOT.

    scripts/check-package-docs.py ROOT

A document names a file of the package by its installed path
(/usr/bin/tovra, /usr/share/doc/tovra/formats.md, ...: every absolute path
with "tovra" in it), and one in its own directory by its bare name in
backticks (`formats.md`, `ul-test.sh`); a path into the source tree (src/,
docs/, scripts/, bench/, share/, tests/, man/, cmake/, fuzz/, .ci/) is named
only in a paragraph that says it lies in the source tree, which the package
does not hold. Prints each fault and exits 1 when there is one."""
import gzip
import os
import re
import sys

SOURCE = re.compile(r"(?<![\w/.-])(?:src|docs|scripts|bench|share|tests|man|cmake|fuzz|\.ci)/"
                    r"[\w./-]*[\w/]")
INSTALLED = re.compile(r"(?<![\w.-])/usr/[\w./+-]*[\w/]")
BARE = re.compile(r"`([\w-]+\.(?:md|sh|cfg|txt))`")


def documents(root):
    doc = os.path.join(root, "usr/share/doc/tovra")
    for dirpath, _, files in os.walk(doc):
        for f in files:
            path = os.path.join(dirpath, f)
            with open(path, "rb") as fh:
                yield path, fh.read().decode("utf-8", "replace")
    man = os.path.join(root, "usr/share/man/man1")
    for f in sorted(os.listdir(man)):
        if f.startswith("tovra"):
            path = os.path.join(man, f)
            opener = gzip.open if f.endswith(".gz") else open
            with opener(path, "rb") as fh:
                # troff's escaped hyphens are hyphens
                yield path, fh.read().decode("utf-8", "replace").replace("\\-", "-")


def faults(root):
    doc = os.path.join(root, "usr/share/doc/tovra")
    held = {f for _, _, files in os.walk(doc) for f in files}
    for path, text in documents(root):
        name = os.path.relpath(path, root)
        for paragraph in re.split(r"\n\s*\n", text):
            for m in SOURCE.finditer(paragraph):
                if "source tree" not in paragraph:
                    yield f"/{name} names {m.group(0)}, which the package does not hold"
            for m in INSTALLED.finditer(paragraph):
                p = m.group(0)
                if "tovra" in p and not os.path.exists(root + p):
                    yield f"/{name} names {p}, which the package does not hold"
            for m in BARE.finditer(paragraph):
                if m.group(1) not in held:
                    yield f"/{name} names {m.group(1)}, which /usr/share/doc/tovra does not hold"


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 64
    found = sorted(set(faults(sys.argv[1])))
    for f in found:
        print("check-package-docs: " + f, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
