"""What a run may touch: the caller's upload and nothing else.

The transfer log names files the caller sent, but its lines may name
anything: the BBS's own files, another drive, a host path, or objects
planted in HS/Link's directory (links, FIFOs, directories). A file is moved
or erased only when its path names a regular file directly inside
HS_UL_DIR, with no other link, that is none of the files the run uses;
every other line is left alone, with a line on the local screen and one in
the sysop log. Each case below states what must be moved, erased, recorded
and logged; every other file of the tree, and of a decoy tree outside it
(served as drive D:), must be byte for byte as it was.
"""
import os
import shutil
import stat
import tempfile

import pytest

from bbs import FAKETIME, crlf, hs_line, real6, upload_record, user_record
from system_tools import tool

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
A_ZIP = bytes(range(256)) * 3 + bytes(232)  # 1000 bytes: 8 blocks, 1K
SETPRIV = tool("setpriv") or "/usr/bin/setpriv"
DROP_CAPS = [SETPRIV, "--inh-caps=-all",
             "--bounding-set=-dac_override,-dac_read_search,-fowner"]


def objects(root):
    """Every object under `root`: a regular file's bytes, a symbolic link's
    target, or the kind of anything else, keyed by its relative path."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(dirpath, name)
            key = os.path.relpath(p, root)
            mode = os.lstat(p).st_mode
            if stat.S_ISLNK(mode):
                out[key] = ("link", os.readlink(p))
            elif stat.S_ISREG(mode):
                with open(p, "rb") as f:
                    out[key] = f.read()
            else:
                out[key] = ("dir",) if stat.S_ISDIR(mode) else ("other", stat.S_IFMT(mode))
    return out


def without_state(out, node="DOOR"):
    """The objects but for the node's state directory, which the run makes
    (empty, when it keeps nothing there)."""
    assert out.pop(os.path.normpath(os.path.join(node, ".tovra"))) == ("dir",)
    return out


def after_run(root, node="DOOR"):
    """The objects of the tree after a run that put a file in place, but
    for the note of what it did of HS.LOG (TOVRA.DON, in the node's state
    directory), which must be there."""
    out = objects(root)
    done = out.pop(os.path.normpath(os.path.join(node, ".tovra", "TOVRA.DON")))
    assert done[:8] == b"TOVRADON" and len(done) == 72, done
    return without_state(out, node)


def record(name, blocks, description):
    return upload_record(name, description, blocks, "John Smith", "03/05/95", 3715, 1)


def credited(user, kbytes, files):
    rec = bytearray(user)
    rec[452:458] = real6(1234 + kbytes)
    rec[474:476] = (7 + files).to_bytes(2, "little")
    return bytes(rec)


@pytest.fixture
def decoy():
    """A tree outside the BBS tree, with a short host path (it must fit a
    transfer log line): drive D: in every run."""
    d = tempfile.mkdtemp(prefix="tv", dir="/tmp")
    with open(os.path.join(d, "A.ZIP"), "wb") as f:
        f.write(b"decoy")
    os.mkdir(os.path.join(d, "SUB"))
    with open(os.path.join(d, "SUB", "A.ZIP"), "wb") as f:
        f.write(b"decoy in a sub-directory")
    yield d
    shutil.rmtree(d)


def plant_link(target):
    def plant(bbs, decoy):
        os.symlink(target(bbs, decoy), bbs.path("HSUP", "LINK.ZIP"))
    return plant


def plant_sub_link(bbs, decoy):
    os.symlink(os.path.join(decoy, "SUB"), bbs.path("HSUP", "SUB"))


def plant_hard_link(bbs, decoy):
    os.link(bbs.path("BBS", "USERS.LST"), bbs.path("HSUP", "HARD.ZIP"))


def plant_fifo(bbs, decoy):
    os.mkfifo(bbs.path("HSUP", "FIFO.ZIP"))


def plant_directory(bbs, decoy):
    os.mkdir(bbs.path("HSUP", "DIR.ZIP"))
    bbs.write("HSUP/DIR.ZIP/IN.TXT", b"in")


def users_in_hsup(bbs, decoy):
    os.rename(bbs.path("BBS", "USERS.LST"), bbs.path("HSUP", "USERS.LST"))


def failed_upload(bbs, decoy):
    bbs.write("HSUP/BAD.ZIP", b"half a file")


NOT_IN = b"not in HS_UL_DIR"
NOT_REGULAR = b"not a regular file"
LINKS = b"a file with other links"
RUN_FILE = b"a file the run uses"

# name, the lines before the caller's A.ZIP, what to plant, settings, the
# sysop log's left-alone lines (the file named, the reason), what is erased.
CASES = [
    ("user list by path", ["H 585 0 1 2 3 4 5 6 7 C:\\BBS\\USERS.LST 9600"], None, {},
     [(b"C:\\BBS\\USERS.LST", NOT_IN)], []),
    ("BBS files erased by path",
     [hs_line("E", 1, p) for p in ("C:\\BBS\\USERS.LST", "C:\\BBS\\SYSOP.LOG",
                                    "C:\\BBS\\CALLER.LOG", "C:\\DOOR\\tovra.cfg",
                                    "C:\\DOOR\\HS.LOG", "C:\\UL\\ULDIR.DAT")],
     None, {},
     [(p.encode(), NOT_IN) for p in ("C:\\BBS\\USERS.LST", "C:\\BBS\\SYSOP.LOG",
                                      "C:\\BBS\\CALLER.LOG", "C:\\DOOR\\tovra.cfg",
                                      "C:\\DOOR\\HS.LOG", "C:\\UL\\ULDIR.DAT")], []),
    ("BBS files with KILL_BAD_UL off", [hs_line("E", 1, "C:\\BBS\\USERS.LST"),
                                        hs_line("L", 1, "C:\\HSUP\\BAD.ZIP")],
     failed_upload, {"KILL_BAD_UL": "N"}, [], []),
    ("failed upload erased", [hs_line("E", 1, "C:\\HSUP\\BAD.ZIP")], failed_upload, {}, [],
     ["HSUP/BAD.ZIP"]),
    ("climbing out of HS_UL_DIR", [hs_line("H", 1, "C:\\HSUP\\..\\BBS\\USERS.LST"),
                                   hs_line("H", 1, "C:\\HSUP\\x/../../BBS/CALLER.LOG")],
     None, {}, [(b"C:\\HSUP\\..\\BBS\\USERS.LST", NOT_IN),
                (b"C:\\HSUP\\x/../../BBS/CALLER.LOG", b"no usable file name")], []),
    ("the user list inside HS_UL_DIR", [hs_line("H", 585, "C:\\HSUP\\USERS.LST"),
                                        hs_line("E", 585, "C:\\HSUP\\users.lst")],
     users_in_hsup, {"USER_LST_PATH": "C:\\HSUP\\USERS.LST"},
     [(b"C:\\HSUP\\USERS.LST", RUN_FILE), (b"C:\\HSUP\\users.lst", RUN_FILE)], []),
    ("another drive", [hs_line("H", 5, "D:\\A.ZIP"), hs_line("E", 5, "D:\\SUB\\A.ZIP")], None,
     {}, [(b"D:\\A.ZIP", NOT_IN), (b"D:\\SUB\\A.ZIP", NOT_IN)], []),
    ("symbolic link to the user list", [hs_line("H", 585, "C:\\HSUP\\LINK.ZIP")],
     plant_link(lambda bbs, decoy: bbs.path("BBS", "USERS.LST")), {},
     [(b"C:\\HSUP\\LINK.ZIP", NOT_REGULAR)], []),
    ("symbolic link erased", [hs_line("E", 5, "C:\\HSUP\\LINK.ZIP")],
     plant_link(lambda bbs, decoy: os.path.join(decoy, "A.ZIP")), {},
     [(b"C:\\HSUP\\LINK.ZIP", NOT_REGULAR)], []),
    ("symbolically linked directory", [hs_line("H", 5, "C:\\HSUP\\SUB\\A.ZIP"),
                                       hs_line("E", 5, "C:\\HSUP\\SUB\\A.ZIP")],
     plant_sub_link, {}, [(b"C:\\HSUP\\SUB\\A.ZIP", NOT_IN), (b"C:\\HSUP\\SUB\\A.ZIP", NOT_IN)],
     []),
    ("hard link to the user list", [hs_line("H", 585, "C:\\HSUP\\HARD.ZIP"),
                                    hs_line("E", 585, "C:\\HSUP\\HARD.ZIP")],
     plant_hard_link, {}, [(b"C:\\HSUP\\HARD.ZIP", LINKS), (b"C:\\HSUP\\HARD.ZIP", LINKS)], []),
    ("FIFO as a received file", [hs_line("H", 5, "C:\\HSUP\\FIFO.ZIP"),
                                 hs_line("E", 5, "C:\\HSUP\\FIFO.ZIP")],
     plant_fifo, {}, [(b"C:\\HSUP\\FIFO.ZIP", NOT_REGULAR), (b"C:\\HSUP\\FIFO.ZIP", NOT_REGULAR)],
     []),
    ("directory as a received file", [hs_line("H", 5, "C:\\HSUP\\DIR.ZIP"),
                                      hs_line("E", 5, "C:\\HSUP\\DIR.ZIP")],
     plant_directory, {},
     [(b"C:\\HSUP\\DIR.ZIP", NOT_REGULAR), (b"C:\\HSUP\\DIR.ZIP", NOT_REGULAR)], []),
    ("the data file's name, HS_UL_DIR = TAG_UL_DIR", [hs_line("H", 5, "C:\\UL\\ULDIR.DAT"),
                                                      hs_line("E", 5, "C:\\UL\\uldir.dat")],
     None, {"HS_UL_DIR": "C:\\UL\\"},
     [(b"C:\\UL\\ULDIR.DAT", RUN_FILE), (b"C:\\UL\\uldir.dat", RUN_FILE)], []),
]


def run_case(bbs, decoy, lines, plant, config, cwd="DOOR", extra_env=None):
    """Writes the tree, with the caller's A.ZIP after `lines`, runs the
    program answering every prompt, and returns the run with the objects
    of the tree and the decoy before it."""
    bbs.config.update(config)
    same = bbs.config["HS_UL_DIR"] == bbs.config["TAG_UL_DIR"]
    a_dir = "UL" if same else "HSUP"
    bbs.write(a_dir + "/A.ZIP", A_ZIP)
    bbs.standard([JOHN], 0, lines + [hs_line("H", 1000, f"C:\\{a_dir}\\A.ZIP")])
    if cwd != "DOOR":
        for name in ("HS.LOG", "tovra.cfg"):
            os.rename(bbs.path("DOOR", name), bbs.path(cwd, name))
    if plant:
        plant(bbs, decoy)
    before = objects(bbs.root), objects(decoy)
    env = {"TOVRA_DRIVE_D": decoy, **(extra_env or {})}
    r = bbs.run_answering(lambda name: "About " + name, cwd=cwd, extra_env=env)
    return r, before


def expected(before, left_alone, erased, users_at="BBS/USERS.LST", same=False):
    """The tree after a run that left alone what it should and took the
    caller's A.ZIP."""
    tree = dict(before)
    if not same:
        tree["UL/A.ZIP"] = tree.pop("HSUP/A.ZIP")
    for path in erased:
        del tree[path]
    tree["UL/ULDIR.DAT"] = record("A.ZIP", 8, "About A.ZIP")
    tree[users_at] = credited(JOHN, 1, 1)
    tree["BBS/SYSOP.LOG"] = b"Earlier line\r\n" + b"".join(
        b' - TOVRA left alone "' + named + b'": ' + why + b"\r\n" for named, why in left_alone
    ) + crlf(' - TOVRA uploaded "A.ZIP" = 1K',
             " - Totaling 1 files in 1 Kbytes - finished 2:05 pm",
             "-- TOVRA: File credited upon upload")
    return tree


@pytest.mark.parametrize("name,lines,plant,config,left_alone,erased", CASES,
                         ids=[c[0] for c in CASES])
def test_only_the_callers_upload_is_touched(bbs, decoy, name, lines, plant, config, left_alone,
                                            erased):
    r, (tree, outside) = run_case(bbs, decoy, lines, plant, config)
    assert r.code == 0, r.screen
    assert r.described == ["A.ZIP"]
    users_at = "HSUP/USERS.LST" if "USER_LST_PATH" in config else "BBS/USERS.LST"
    same = "HS_UL_DIR" in config
    want = expected(tree, left_alone, erased, users_at, same)
    if "HSUP/HARD.ZIP" in want:
        want["HSUP/HARD.ZIP"] = want["BBS/USERS.LST"]  # the same file
    assert after_run(bbs.root) == want
    assert objects(decoy) == outside
    assert r.screen.count(b"HS.LOG line left alone, ") == len(left_alone)


def test_rooted_host_path_off_the_mapped_drives(bbs, decoy):
    """The node directory on no mapped drive (a Linux BBS's own layout): a
    rooted path is a host path, and one outside HS_UL_DIR is left alone."""
    os.makedirs(bbs.path("..", "node"))
    rooted = decoy.replace("/", "\\") + "\\A.ZIP"
    r, (tree, outside) = run_case(bbs, decoy, [hs_line("H", 5, rooted), hs_line("E", 5, rooted)],
                                  None, {}, cwd="../node")
    assert r.code == 0, r.screen
    want = expected(tree, [(rooted.encode(), NOT_IN)] * 2, [])
    node = after_run(os.path.join(bbs.root, "..", "node"), node=".")
    assert node["HS.LOG"] and node["tovra.cfg"]
    assert objects(bbs.root) == want
    assert objects(decoy) == outside


@pytest.mark.parametrize("path", [
    "..\\HSUP\\GAME.ZIP",              # relative to the node directory
    "C:\\HSUP\\.\\GAME.ZIP",
    "C:\\HSUP\\TMP\\..\\GAME.ZIP",     # TMP need not exist: ".." is lexical
])
def test_harmless_path_forms_are_moved(bbs, path):
    bbs.write("HSUP/GAME.ZIP", A_ZIP)
    bbs.standard([JOHN], 0, [hs_line("H", 1000, path)])
    r = bbs.run_answering(lambda name: "About " + name)
    assert r.code == 0, r.screen
    assert r.described == ["GAME.ZIP"]
    assert bbs.read("UL/GAME.ZIP") == A_ZIP
    assert not os.path.exists(bbs.path("HSUP", "GAME.ZIP"))
    name = path.replace("/", "\\").split("\\")[-1]
    assert bbs.read("UL/ULDIR.DAT") == record(name, 8, "About " + name)
    assert bbs.read("BBS/USERS.LST") == credited(JOHN, 1, 1)


@pytest.mark.parametrize("which", ["DOOR/tovra.cfg", "DOOR/HS.LOG", "BBS/CALLER.LOG",
                                   "BBS/USERS.LST", "UL/ULDIR.DAT"])
@pytest.mark.parametrize("kind", ["fifo", "directory"])
def test_files_the_run_reads_must_be_regular(bbs, which, kind):
    """A FIFO (nobody writes it) or a directory in place of a file the run
    reads: run-time error 5 at once, never a wait for ever."""
    bbs.write("HSUP/A.ZIP", A_ZIP)
    bbs.standard([JOHN], 0, [hs_line("H", 1000, "C:\\HSUP\\A.ZIP")])
    os.remove(bbs.path(*which.split("/")))
    if kind == "fifo":
        os.mkfifo(bbs.path(*which.split("/")))
    else:
        os.mkdir(bbs.path(*which.split("/")))
    before = objects(bbs.root)
    r = bbs.start()
    r.finish()
    assert r.code == 5, r.screen
    assert b"Runtime error 005 at " in r.screen
    after = objects(bbs.root)
    if which != "DOOR/tovra.cfg":  # read before anything else
        without_state(after)
    assert after == before


def test_unlistable_node_directory_is_error_5(bbs):
    """The node directory can be searched but not listed, and the
    configuration is spelled tovra.cfg: TOVRA.CFG cannot be looked for, so
    the run stops with 5, not "does not exist" and exit code 0."""
    bbs.write("HSUP/A.ZIP", A_ZIP)
    bbs.standard([JOHN], 0, [hs_line("H", 1000, "C:\\HSUP\\A.ZIP")])
    before = objects(bbs.root)
    os.chmod(bbs.path("DOOR"), 0o311)
    try:
        r = bbs.start(wrapper=DROP_CAPS + [FAKETIME, "1995-03-05 14:05:00"])
        r.finish()
    finally:
        os.chmod(bbs.path("DOOR"), 0o755)
    assert r.code == 5, r.screen
    assert b"does not exist" not in r.screen
    assert objects(bbs.root) == before
