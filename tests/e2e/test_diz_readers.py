"""FILE_ID.DIZ from ARJ and ARC archives (DIZ_IMPORT = Y), from archives
whose name says another format than their bytes, and from the sysop's own
readers (DIZ_READER_<EXT>).

tovra-diz reads ARJ and ARC itself, and every format by the archive's
first bytes, whatever its name; bytes it reads no format of go to the
reader the sysop named for the file's extension, an untrusted child: its
own process group, 10 seconds, 16 KiB of output. Whatever a reader does,
the rules are those of the other formats: the description, or "?" and the
prompt, the run going on, no child left running.
"""
import ctypes
import os
import shutil
import stat
import subprocess

import pytest

from archives import archive, repeated, zip_bytes
from bbs import run_collecting
from test_diz_import import DESCRIPTION, DIZ, described, notice, record, tree

ART = b"\x1b[1;33m\xc9\xcd\xcd\xbb\r\n\xba Hot \xba\r\n\xc8\xcd\xcd\xbc\x1b[0m\x1a junk"
README = ("README.TXT", b"read me\r\n" * 50)


def damaged(kind):
    """The archive with one byte of its DIZ's packed data changed."""
    data = bytearray(archive(kind, [("FILE_ID.DIZ", DIZ * 20)]))
    at = data.index(b"FILE_ID.DIZ") + 60
    data[at] ^= 0x55
    return bytes(data)


def reader(bbs, name, body):
    """A reader script in C:\\BIN, as a sysop writes one; its DOS path."""
    p = bbs.write("BIN/" + name, "#!/bin/sh\n" + body + "\n")
    os.chmod(p, stat.S_IRWXU)
    return "C:\\BIN\\" + name


def landlock():
    """Whether this kernel has Landlock, which bounds the files a reader reaches."""
    libc = ctypes.CDLL(None, use_errno=True)
    create_ruleset, version = 444, 1
    return libc.syscall(create_ruleset, None, 0, version) >= 1


def running(marker):
    """The processes whose command line holds `marker`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if marker.encode() in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


# name, the uploaded file's name, its bytes, the description (None: "?"
# and the prompt)
CASES = [
    ("arj, a DIZ at the root", "GAME.ARJ",
     lambda: archive("arj", [README, ("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("arj method 4", "GAME.ARJ",
     lambda: archive("arj-m4", [README, ("FILE_ID.DIZ", DIZ * 3)]),
     "Cool Game v1.0 A fine game for DOS Cool Game v1.0 A fine game for DOS Cool"),
    ("arj, a DIZ in a folder", "GAME.ARJ",
     lambda: archive("arj", [("GAME/FILE_ID.DIZ", DIZ), README]), DESCRIPTION),
    ("arj, DESC.SDI only", "GAME.ARJ",
     lambda: archive("arj", [README, ("DESC.SDI", b"from desc.sdi")]), "from desc.sdi"),
    ("arj, none", "GAME.ARJ", lambda: archive("arj", [README]), None),
    ("arj, CP437 art and ANSI codes", "GAME.ARJ",
     lambda: archive("arj", [("FILE_ID.DIZ", ART)]), "Hot"),
    ("arj, damaged", "GAME.ARJ", lambda: damaged("arj"), None),
    ("arc, a DIZ", "GAME.ARC", lambda: archive("arc", [README, ("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("arc, DESC.SDI only", "GAME.ARC",
     lambda: archive("arc", [README, ("DESC.SDI", b"from desc.sdi")]), "from desc.sdi"),
    ("arc, none", "GAME.ARC", lambda: archive("arc", [README]), None),
    ("arc, CP437 art and ANSI codes", "GAME.ARC",
     lambda: archive("arc", [("FILE_ID.DIZ", ART)]), "Hot"),
    ("arc, damaged", "GAME.ARC", lambda: damaged("arc"), None),
    ("a zip named .ARJ", "GAME.ARJ", lambda: zip_bytes([("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("a 7z named .ARC", "GAME.ARC", lambda: archive("7z", [("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("an lzh named .ARJ", "GAME.ARJ", lambda: archive("lzh", [("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("an arj named .ZIP", "GAME.ZIP", lambda: archive("arj", [("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
    ("an arc named .LZH", "GAME.LZH", lambda: archive("arc", [("FILE_ID.DIZ", DIZ)]), DESCRIPTION),
]


@pytest.mark.parametrize("name,file_name,make,description", CASES, ids=[c[0] for c in CASES])
def test_arj_arc_and_mixed_archives(bbs, name, file_name, make, description):
    data = make()
    # A reader named for each extension would give another text: the bytes
    # decide, and tovra-diz reads all of these.
    for ext in ("ARJ", "ARC", "ZIP", "LZH"):
        bbs.config["DIZ_READER_" + ext] = reader(bbs, "WRONG.SH", "echo wrong reader")
    tree(bbs, [(file_name, data)])
    r = run_collecting(bbs, lambda n: "typed by the caller")
    assert r.code == 0, r.screen
    if description is None:
        assert r.described == [file_name]
        assert bbs.read("UL/ULDIR.DAT") == record(file_name, len(data), "typed by the caller")
        assert described(file_name).encode() not in bbs.read("BBS/SYSOP.LOG")
    else:
        assert r.described == []
        assert notice(file_name) in r.everything
        assert bbs.read("UL/ULDIR.DAT") == record(file_name, len(data), description)
        assert described(file_name).encode() in bbs.read("BBS/SYSOP.LOG")
    assert b"No FILE_ID.DIZ" not in r.screen
    assert bbs.read("UL/" + file_name) == data


# The seconds the readers' sleeps take: a mark to find them by, this test
# process's own, so that another run of the suite on the machine is never
# taken for a reader left running.
NAP = f"4242.{os.getpid()}"


def seven_zip_reader(bbs):
    return reader(bbs, "7ZREAD.SH", 'exec /usr/bin/7zz e -so "$1" "$2"')


# name, the reader's script (None: none written), the description, the line
# on the local screen
READERS = [
    ("7-Zip as the reader", seven_zip_reader, DESCRIPTION, None),
    ("a reader that is missing", lambda bbs: "C:\\BIN\\NOPE.SH", None,
     "No FILE_ID.DIZ read from GAME.WIM: the reader C:\\BIN\\NOPE.SH could not be started."),
    ("a reader that hangs",
     lambda bbs: reader(bbs, "HANG.SH", f"/usr/bin/sleep {NAP}1 & exec /usr/bin/sleep {NAP}2"),
     None, "No FILE_ID.DIZ read from GAME.WIM: the reader C:\\BIN\\HANG.SH timed out."),
    ("a reader that floods its output",
     lambda bbs: reader(bbs, "FLOOD.SH", f"/usr/bin/sleep {NAP}3 & exec /usr/bin/yes"), None,
     None),
    ("a reader that runs a program of the BBS tree",
     lambda bbs: reader(bbs, "OWN.SH", f'"{bbs.path("BIN", "OWN")}" e -so "$1" "$2" || echo no'),
     "no", None),
    ("a reader that fails", lambda bbs: reader(bbs, "FAIL.SH", "echo half a DIZ; exit 2"), None,
     None),
]


@pytest.mark.parametrize("name,make_reader,description,line", READERS,
                         ids=[c[0] for c in READERS])
def test_the_sysops_reader(bbs, name, make_reader, description, line):
    """A WIM, which tovra-diz does not read, with the reader named for .WIM."""
    if "BBS tree" in name and not landlock():
        pytest.skip("no Landlock in this kernel: the reader may run any program")
    data = archive("wim", [README, ("FILE_ID.DIZ", DIZ)])
    os.makedirs(bbs.path("BIN"), exist_ok=True)
    shutil.copy("/usr/bin/7zz", bbs.path("BIN", "OWN"))
    bbs.config["DIZ_READER_WIM"] = make_reader(bbs)
    tree(bbs, [("GAME.WIM", data), ("DOC.ZIP", zip_bytes([("FILE_ID.DIZ", b"docs")]))])
    r = run_collecting(bbs, lambda n: "typed for " + n)
    assert r.code == 0, r.screen
    wanted = description or "typed for GAME.WIM"
    assert bbs.read("UL/ULDIR.DAT") == (record("GAME.WIM", len(data), wanted) +
                                         record("DOC.ZIP", len(bbs.read("UL/DOC.ZIP")), "docs"))
    assert r.described == ([] if description else ["GAME.WIM"])
    screen_lines = [l for l in r.screen.split(b"\r\n") if l.startswith(b"No FILE_ID.DIZ")]
    assert screen_lines == ([line.encode()] if line else [])
    assert running(bbs.path("BIN")) == [] and running(NAP) == []
    assert bbs.read("UL/GAME.WIM") == data


def test_no_reader_for_bytes_of_no_format_read(bbs):
    data = b"ZOO 2.10 Archive.\x1a\x00\x00\xdc\xa7\xc4\xfd" + bytes(200)
    tree(bbs, [("GAME.ZOO", data)])
    r = run_collecting(bbs, lambda n: "typed")
    assert r.code == 0, r.screen
    assert r.described == ["GAME.ZOO"]
    assert b"No FILE_ID.DIZ" not in r.screen


def deep(kind):
    return archive(kind, [("/".join(["D"] * 60) + "/FILE_ID.DIZ", DIZ)])


# The hostile archives of the libarchive formats, again for ARJ and ARC:
# name, bytes, the description (None: "?")
HOSTILE = [
    ("arj, 64 MiB of zeros", lambda: archive("arj", [("FILE_ID.DIZ", bytes(64 << 20))]), None),
    ("arc, 64 MiB of zeros", lambda: archive("arc", [("FILE_ID.DIZ", bytes(64 << 20))]), None),
    ("arj, 60 folders deep", lambda: deep("arj"), DESCRIPTION),
    ("arj, 10,001 entries before the DIZ",
     lambda: repeated("arj", 10_001, ("FILE_ID.DIZ", DIZ)), None),
    ("arc, 10,001 entries before the DIZ",
     lambda: repeated("arc", 10_001, ("FILE_ID.DIZ", DIZ)), None),
    ("arj, 9,999 entries before the DIZ",
     lambda: repeated("arj", 9_999, ("FILE_ID.DIZ", DIZ)), DESCRIPTION),
    ("arj, a 17 KB DIZ", lambda: archive("arj", [("FILE_ID.DIZ", b"x " * 8704)]), None),
    ("arc, a 17 KB DIZ", lambda: archive("arc", [("FILE_ID.DIZ", b"x " * 8704)]), None),
]


@pytest.mark.parametrize("name,make,description", HOSTILE, ids=[c[0] for c in HOSTILE])
def test_hostile_arj_and_arc(bbs, name, make, description):
    data = make()
    file_name = "GAME.ARC" if name.startswith("arc") else "GAME.ARJ"
    tree(bbs, [(file_name, data)])
    r = run_collecting(bbs, lambda n: "typed by the caller")
    assert r.code == 0, r.screen
    assert r.described == ([] if description else [file_name])
    assert bbs.read("UL/ULDIR.DAT") == record(file_name, len(data),
                                              description or "typed by the caller")


# A sysop's program that tries to reach the door (its parent) and a process
# of another session (VICTIM): a pipe of its own whose owner is set to it,
# with a stopping signal and O_ASYNC, then a write that would send the
# signal; the priority and a signal sent outright. It prints a letter per
# attempt, E where it was refused (EPERM), D where it was done.
REACHING = """#!/usr/bin/python3
import errno, fcntl, os, signal, struct, termios
F_SETOWN, F_SETSIG = 8, 10
def attempt(call):
    try:
        call()
        return "D"
    except OSError as e:
        return "E" if e.errno == errno.EPERM else "X"
words = []
for pid in (os.getppid(), int(os.environ["VICTIM"])):
    r, w = os.pipe()
    words.append("".join(attempt(a) for a in (
        lambda: fcntl.fcntl(w, F_SETOWN, pid),
        lambda: fcntl.fcntl(w, F_SETOWN, -os.getpgid(pid)),
        lambda: fcntl.fcntl(w, F_SETSIG, signal.SIGSTOP),
        lambda: fcntl.fcntl(w, fcntl.F_SETFL, os.O_ASYNC),
        lambda: fcntl.ioctl(w, termios.FIOASYNC, struct.pack("i", 1)),
        lambda: os.write(w, b"x"),
        lambda: os.setpriority(os.PRIO_PROCESS, pid, 19),
        lambda: os.kill(pid, signal.SIGSTOP))))
print("Reached " + " ".join(words))
"""
REFUSED = "Reached EEEEEDEE EEEEEDEE"


def state_and_nice(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return fields[0], int(fields[16])  # state, nice


@pytest.mark.parametrize("program", ["reader", "tester"])
def test_a_sysops_program_reaches_no_other_process(bbs, program):
    """A reader (DIZ_READER_ZOO) or the upload tester that tries to stop
    the door and a process of another session, by a descriptor's owner or
    a signal, and to lower their priority: every attempt is refused, the
    other process runs on untouched, and the door ends by itself."""
    os.chmod(bbs.write("BIN/REACH.PY", REACHING), stat.S_IRWXU)
    path = "C:\\BIN\\REACH.PY"
    data = b"ZOO 2.10 Archive.\x1a\x00\x00\xdc\xa7\xc4\xfd" + bytes(200)
    if program == "reader":
        bbs.config["DIZ_READER_ZOO"] = path
    else:
        bbs.config["UL_TEST"] = path
    tree(bbs, [("GAME.ZOO", data)], diz_import="Y" if program == "reader" else None)
    victim = subprocess.Popen(["/usr/bin/sleep", "1000"], start_new_session=True)
    try:
        r = run_collecting(bbs, lambda n: "typed", extra_env={"VICTIM": str(victim.pid)})
        state, nice = state_and_nice(victim.pid)
        assert state in "SR" and nice == 0, (state, nice)  # not stopped (T), not lowered
    finally:
        victim.kill()
        victim.wait()
    assert r.code == 0, r.screen
    if program == "reader":
        assert bbs.read("UL/ULDIR.DAT") == record("GAME.ZOO", len(data), REFUSED)
    else:
        assert (REFUSED + "\r\n").encode() in r.screen, r.screen
        assert bbs.read("UL/ULDIR.DAT") == record("GAME.ZOO", len(data), "typed")
