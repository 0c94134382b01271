"""tovra-inspect check, the sysop's read-only check of a node's file area:
a table of scratch trees, each with one kind of finding (and one clean
tree), against the report as a table and as JSON; the exit codes; and the
tree left byte for byte as it was. The trees are built with bbs.py's struct
encoders, not with the program's code."""
import json
import os
import re
import shutil
import subprocess

import pytest

from bbs import BINARY, FAKETIME, ROOT, TIMEOUT, Bbs, upload_record, user_record
from system_tools import tool

INSPECT = os.path.abspath(os.environ.get("TOVRA_INSPECT_BIN") or (
    os.path.join(os.path.dirname(os.environ["TOVRA_BIN"]), "tovra-inspect")
    if os.environ.get("TOVRA_BIN") else os.path.join(ROOT, "build", "tovra-inspect")))

pytestmark = pytest.mark.skipif(not os.access(INSPECT, os.X_OK),
                                reason=f"{INSPECT} is missing: build it first")

TODAY = "1995-03-15 10:00:00"  # day 3725
TODAY_DAY = 3725
# The report, then the sysop's line that names the file.
REPORT = (rb"^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n"
          rb"tovra-inspect: error \d+ \([a-z ]+\) [^\r\n]+\r\n$")

KINDS = ("unrecorded_files", "missing_files", "duplicate_names", "partial_records", "waiting",
         "left_in_hs_ul_dir", "pending_journal", "sysop_log_problems")
ALL_KINDS = KINDS + ("config_problems", "file_problems", "in_bad_ul_dir", "index_problems")
# The title with which the table begins each kind's section.
TITLES = {
    "Files in the upload directory that no record names": "unrecorded_files",
    "Records whose file is not in the upload directory": "missing_files",
    "File names that more than one record carries": "duplicate_names",
    "Partial records at the end of a record file": "partial_records",
    "Records waiting for a description": "waiting",
    "Files left in HS_UL_DIR": "left_in_hs_ul_dir",
    "Journal of a stopped run, for the next run on this node": "pending_journal",
    "Sysop log": "sysop_log_problems",
    "Problems of tovra.cfg": "config_problems",
    "Files that the door would stop on or misread": "file_problems",
    "Files in BAD_UL_DIR, waiting for the sysop's decision": "in_bad_ul_dir",
    "The index by content (DUPE_CONTENT)": "index_problems",
}
# What the table says of each problem of the index by content.
INDEX_PHRASES = {
    "missing": "missing: run tovra --index in the node directory",
    "damaged": "damaged: the next run makes it anew",
    "stale": "stale: the upload directory changed since",
}
# What the table says of each problem of tovra.cfg.
PHRASES = {
    "lf_line_ends": "its lines end with LF alone: the door reads them as one line",
    "mixed_line_ends": "some lines end with LF alone: the door joins each to the next",
    "lines_after_empty_line": "an empty line ends the reading",
    "missing_key": "not set",
    "unknown_key": "no key of the door",
    "value_cut": "is cut to",
    "no_directory": "no such directory",
    "not_writable": "the directory cannot be written",
    "hs_ul_dir_is_node_directory": "the node directory itself",
    "state_directory_unusable": "where the door keeps its journal: it stops with error 5",
    "ul_test_not_executable": "not a program that can be run",
    "byte_order_mark": "it begins with a UTF-8 byte-order mark",
    "trailing_blanks": "ends with a blank, which the door keeps",
    "flag_not_y": "is not Y: the door takes it as off",
    "not_a_number": "is no number: the door holds",
    "out_of_range": "is outside",
    "no_final_backslash": "has no final backslash: the door puts names right after it, so it opens",
    "other_file_system": "on another file system than TAG_UL_DIR",
    "ul_test_fails": "does not pass a harmless file",
}
# What the table says of each problem of a file the door opens.
FILE_PHRASES = {
    "missing": "no such file",
    "no_path": "a directory on its way is missing, or its drive is not mapped",
    "not_a_file": "not a regular file",
    "not_readable": "this user cannot read it",
    "not_writable": "this user cannot",
    "lf_line_ends": "its lines end with LF alone",
    "mixed_line_ends": "some lines end with LF alone",
}


def record(name, description="A file of the area", uploader="John Doe", day=3700):
    return upload_record(name, description, 10, uploader, "02/18/95", day, 1)


def clean_tree(root):
    """A node whose file area is in order: C:\\UL\\ holds the two files that
    its two records name (and a directory of the sysop's), C:\\HSUP\\ is
    empty, the logs end with whole lines."""
    bbs = Bbs(root)
    bbs.standard([user_record("JOHN DOE"), user_record("MARY ROE")], 0, [],
                 uploads=record("A.ZIP") + record("B.ZIP", uploader="Mary Roe"),
                 sysop_log=b"Earlier line\r\n")
    bbs.write("UL/A.ZIP", b"a" * 1000)
    bbs.write("UL/B.ZIP", b"b" * 2000)
    os.makedirs(bbs.path("UL", "OLD"))
    return bbs


def add_records(bbs, *records):
    bbs.write("UL/ULDIR.DAT", bbs.read("UL/ULDIR.DAT") + b"".join(records))


def all_paths(root):
    """Every file and directory under root, with the bytes of the files."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(dirpath, d), root) + "/"] = None
        for f in files:
            p = os.path.join(dirpath, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, root)] = fh.read()
    return out


# Run as root, the check drops the capabilities that pass permission bits
# by: it then reads and writes what the BBS's own user could.
AS_A_USER = (["setpriv", "--inh-caps=-all",
              "--bounding-set=-dac_override,-dac_read_search,-fowner"]
             if os.geteuid() == 0 and tool("setpriv") else [])


def check(bbs, *args, env=None):
    # NO_FAKE_STAT: the files' times as they are, for the age of those in
    # BAD_UL_DIR.
    env = dict(env or bbs.env("stdio"), NO_FAKE_STAT="1")
    return subprocess.run(AS_A_USER + [FAKETIME, TODAY, INSPECT, "check", *args],
                          cwd=bbs.path("DOOR"), env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=TIMEOUT)


def sections(table):
    """The table's sections as {kind: rows}, each row split at runs of two
    blanks, and its last line."""
    text = table.decode("latin-1")
    assert text.endswith(".\n"), text
    blocks = text[:-1].split("\n\n")
    found = {}
    for block in blocks[:-1]:
        title, header, *rows = block.split("\n")
        m = re.match(r"^(.*) \((\d+)\)(: .*)?$", title)
        assert m, title
        kind = TITLES[m.group(1)]
        found[kind] = [re.split(r" {2,}", row.strip()) for row in rows]
        assert header.split()[0] in ("File", "Index", "FileName", "Problem", "Key"), header
    return found, blocks[-1]


def digest(doc, kind):
    """The findings of one kind, as the cases below name them."""
    items = doc[kind]
    if kind in ("unrecorded_files", "left_in_hs_ul_dir"):
        return [i["name"] for i in items]
    if kind == "missing_files":
        return [(i["index"], i["FileName"]) for i in items]
    if kind == "duplicate_names":
        return [(i["FileName"], i["indexes"]) for i in items]
    if kind == "partial_records":
        return [(i["file"], i["kind"], i["partial_bytes"]) for i in items]
    if kind == "waiting":
        return [(i["index"], i["FileName"], i["Uploader"], i["days"]) for i in items]
    if kind == "pending_journal":
        return [i["file"] for i in items]
    if kind == "config_problems":
        return [(i["problem"], i["key"]) for i in items]
    if kind == "file_problems":
        return [(i["problem"], i["key"], i["file"]) for i in items]
    if kind == "in_bad_ul_dir":
        return [(i["name"], i["days"]) for i in items]
    if kind == "index_problems":
        return [(i["problem"], i["file"]) for i in items]
    return [(i["problem"], i.get("offset")) for i in items]


def shown(kind, item):
    """What a row of the table shows of a finding as the cases name it."""
    if kind == "sysop_log_problems":
        return "no CR LF at its end" if item[0] == "no_line_end" else f"Ctrl-Z at byte {item[1]}"
    if kind == "config_problems":
        return PHRASES[item[0]]
    if kind == "file_problems":
        return FILE_PHRASES[item[0]]
    if kind == "in_bad_ul_dir":
        return f"{item[0]}  {item[1]}"
    if kind == "index_problems":
        return f"{item[1]}  {INDEX_PHRASES[item[0]]}"
    if kind == "waiting":
        # On a screen that is not UTF-8, bytes 128 to 159 show as "?".
        name = "".join("?" if 0x80 <= b <= 0x9F else chr(b) for b in item[2].encode("cp437"))
        return f"{item[1]}  {name}  02/18/95"
    return item if isinstance(item, str) else (item[1] if kind == "missing_files" else item[0])


def _unrecorded(bbs):
    bbs.write("UL/EXTRA.ZIP", b"x")
    bbs.write("UL/notes.txt", b"n")


def _missing(bbs):
    os.unlink(bbs.path("UL", "B.ZIP"))


def _duplicate(bbs):
    add_records(bbs, record("a.zip"), record("A.ZIP"))


def _partial_data_file(bbs):
    add_records(bbs, b"\x05TORN.ZIP partial")


def _partial_user_list(bbs):
    bbs.write("BBS/USERS.LST", bbs.read("BBS/USERS.LST") + b"JOHN")


def _waiting(bbs):
    add_records(bbs, record("NEW.ZIP", "?", "J\x81rgen M\x94ller", 3715), record("C.ZIP", "? "))
    bbs.write("UL/NEW.ZIP", b"n")
    bbs.write("UL/C.ZIP", b"c")


def _left(bbs):
    bbs.write("HSUP/LEFT.ZIP", b"l")
    os.makedirs(bbs.path("HSUP", "TMP"))


def _journal(bbs):
    bbs.write("DOOR/.tovra/TOVRA.JNL", bytes(range(256)))


def _no_line_end(bbs):
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\nCut sh")


def _ctrl_z(bbs):
    bbs.write("BBS/SYSOP.LOG", b"Earlier line\r\n" + b"x" * 200 + b"\r\nLast\x1a\r\n")


CASES = [
    ("clean", lambda bbs: None, {}),
    ("unrecorded files", _unrecorded, {"unrecorded_files": ["EXTRA.ZIP", "notes.txt"]}),
    ("a missing file", _missing, {"missing_files": [(1, "B.ZIP")]}),
    ("a name on three records", _duplicate, {"duplicate_names": [("A.ZIP", [0, 2, 3])]}),
    ("a partial record in the data file", _partial_data_file,
     {"partial_records": [("C:\\UL\\ULDIR.DAT", "uploads", 17)]}),
    ("a partial record in the user list", _partial_user_list,
     {"partial_records": [("C:\\BBS\\USERS.LST", "users", 4)]}),
    ("a record waiting for its description", _waiting,
     {"waiting": [(2, "NEW.ZIP", "J\u00fcrgen M\u00f6ller", TODAY_DAY - 3715)]}),
    ("a file left in HS_UL_DIR", _left, {"left_in_hs_ul_dir": ["LEFT.ZIP"]}),
    ("a journal", _journal, {"pending_journal": [".tovra\\TOVRA.JNL"]}),
    ("a sysop log without its last line end", _no_line_end,
     {"sysop_log_problems": [("no_line_end", None)]}),
    ("a sysop log with a Ctrl-Z", _ctrl_z, {"sysop_log_problems": [("ctrl_z", 14 + 202 + 4)]}),
]


def _config(**settings):
    """tovra.cfg with these settings changed (None: the line left out)."""
    def spoil(bbs):
        bbs.config.update(settings)
        bbs.config = {k: v for k, v in bbs.config.items() if v is not None}
        bbs.write_config()
    return spoil


def _replace_in_config(old, new):
    def spoil(bbs):
        bbs.write("DOOR/tovra.cfg", bbs.read("DOOR/tovra.cfg").replace(old, new))
    return spoil


def _bad_ul_dir(bbs):
    _config(BAD_UL_DIR="C:\\BADUL\\")(bbs)
    for name, days in (("GAME.ZIP", 5), ("virus.exe", 0)):
        # Noon of the day `days` before today, 1995-03-15 (TZ is UTC).
        when = 795225600 - days * 86400 + 12 * 3600
        os.utime(bbs.write(f"BADUL/{name}", b"b"), (when, when))
    os.makedirs(bbs.path("BADUL", "SUB"))


def _program(bbs, rel):
    os.chmod(bbs.write(rel, b"#!/bin/sh\nexit 0\n"), 0o755)


# Every key that the door reads, each set to a value that works: the keys of
# the sample tovra.cfg (test_the_sample_names_every_key below).
EVERY_KEY = dict(DUPE_CHECK="Y", DUPE_CONTENT="Y", UL_TEST="C:\\BBS\\TEST.SH", UL_TEST_SECS="120",
                 BAD_UL_DIR="C:\\BADUL\\", DIZ_IMPORT="Y", DIZ_READER_ZOO="C:\\BBS\\ZOO.SH")


def _index(bbs):
    """DUPE_CONTENT on, and the index made by tovra --index."""
    _config(DUPE_CONTENT="Y")(bbs)
    r = subprocess.run([BINARY, "--index"], cwd=bbs.path("DOOR"), env=bbs.env("none"),
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 0, r.stdout + r.stderr


def _stale_index(bbs):
    _index(bbs)
    bbs.write("UL/NEW.ZIP", b"copied in by hand")


def _damaged_index(bbs):
    _index(bbs)
    data = bytearray(bbs.read("UL/TOVRA.IDX"))
    data[30] ^= 1  # both copies of the header
    data[4096 + 30] ^= 1
    bbs.write("UL/TOVRA.IDX", bytes(data))


def _every_key(bbs):
    _program(bbs, "BBS/TEST.SH")
    _program(bbs, "BBS/ZOO.SH")
    os.makedirs(bbs.path("BADUL"))
    _config(**EVERY_KEY)(bbs)
    _index(bbs)


def _no_directory(name):
    return lambda bbs: shutil.rmtree(bbs.path(name))


# In the order the door first uses them.
PATH_KEYS = ("CALLER_LOG_PATH", "USER_LST_PATH", "TAG_UL_DIR", "ULDIR_DAT", "SYSOP_LOG_PATH",
             "HS_UL_DIR")
# The findings of tovra.cfg, and BAD_UL_DIR's files.
CONFIG_CASES = [
    ("every key the door reads", _every_key, {}),
    ("LF line ends", _replace_in_config(b"\r\n", b"\n"),
     {"config_problems": [("lf_line_ends", "")] + [("missing_key", k) for k in PATH_KEYS]}),
    ("one line ended by LF", _replace_in_config(b"SYSOP.LOG\r\n", b"SYSOP.LOG\n"),
     {"config_problems": [("mixed_line_ends", ""), ("missing_key", "HS_UL_DIR")]}),
    ("lines after an empty line", _replace_in_config(b"\r\nINACTIVE", b"\r\n\r\nINACTIVE"),
     {"config_problems": [("lines_after_empty_line", "")]}),
    ("a key missing", _config(USER_LST_PATH=None),
     {"config_problems": [("missing_key", "USER_LST_PATH")]}),
    ("an unknown key", _config(HS_UL_DlR="C:\\HSUP\\"),
     {"config_problems": [("unknown_key", "HS_UL_DlR")]}),
    ("a value cut", _config(CALLER_LOG_PATH="C:\\BBS\\ABCDEFGHIJKLMNOPQRSTUVWXYZ\\CALLER.LOG"),
     {"config_problems": [("value_cut", "CALLER_LOG_PATH")],
      "file_problems": [("missing", "CALLER_LOG_PATH", "C:\\BBS\\ABCDEFGHIJKLMNOPQRSTUVWXY")]}),
    ("no TAG_UL_DIR", _no_directory("UL"),
     {"config_problems": [("no_directory", "TAG_UL_DIR")],
      "file_problems": [("no_path", "ULDIR_DAT", "C:\\UL\\ULDIR.DAT")]}),
    ("no HS_UL_DIR", _no_directory("HSUP"), {"config_problems": [("no_directory", "HS_UL_DIR")]}),
    ("no BAD_UL_DIR", _config(BAD_UL_DIR="C:\\NOBAD\\"),
     {"config_problems": [("no_directory", "BAD_UL_DIR")]}),
    ("HS_UL_DIR is the node directory", _config(HS_UL_DIR="C:\\DOOR\\"),
     {"config_problems": [("hs_ul_dir_is_node_directory", "HS_UL_DIR")],
      "left_in_hs_ul_dir": ["HS.LOG", "tovra.cfg"]}),
    ("the node's state directory a file", lambda bbs: bbs.write("DOOR/.tovra", b"a file"),
     {"config_problems": [("state_directory_unusable", "")]}),
    ("the node's state directory a symbolic link",
     lambda bbs: os.symlink(bbs.path("UL"), bbs.path("DOOR", ".tovra")),
     {"config_problems": [("state_directory_unusable", "")]}),
    ("BAD_UL_DIR the node's state directory",
     lambda bbs: (os.makedirs(bbs.path("DOOR", ".tovra")),
                  _config(BAD_UL_DIR="C:\\DOOR\\.tovra\\")(bbs)),
     {"config_problems": [("state_directory_unusable", "BAD_UL_DIR")]}),
    ("UL_TEST not executable", _config(UL_TEST="C:\\BBS\\CALLER.LOG"),
     {"config_problems": [("ul_test_not_executable", "UL_TEST")]}),
    ("UL_TEST not there", _config(UL_TEST="C:\\BBS\\NONE.SH"),
     {"config_problems": [("ul_test_not_executable", "UL_TEST")]}),
    ("files in BAD_UL_DIR", _bad_ul_dir, {"in_bad_ul_dir": [("GAME.ZIP", 5), ("virus.exe", 0)]}),
    # The DOS forms of a directory setting name that directory; blanks at
    # the end of a path are no part of it.
    ("HS_UL_DIR in lower case, without its backslash",
     lambda bbs: (_config(HS_UL_DIR="c:\\hsup")(bbs), _left(bbs)),
     {"left_in_hs_ul_dir": ["LEFT.ZIP"]}),
    ("BAD_UL_DIR without its backslash",
     lambda bbs: (_bad_ul_dir(bbs), _config(BAD_UL_DIR="C:\\BADUL")(bbs)),
     {"in_bad_ul_dir": [("GAME.ZIP", 5), ("virus.exe", 0)]}),
    ("every path with a blank at its end",
     lambda bbs: _config(**{k: bbs.config[k] + " " for k in PATH_KEYS})(bbs), {}),
    # The index by content, with DUPE_CONTENT on; its own files are no
    # files of the area.
    ("the index missing", _config(DUPE_CONTENT="Y"),
     {"index_problems": [("missing", "C:\\UL\\TOVRA.IDX")]}),
    ("the index in order", _index, {}),
    ("the index stale", _stale_index,
     {"index_problems": [("stale", "C:\\UL\\TOVRA.IDX")], "unrecorded_files": ["NEW.ZIP"]}),
    ("the index damaged", _damaged_index,
     {"index_problems": [("damaged", "C:\\UL\\TOVRA.IDX")]}),
    ("the index with DUPE_CONTENT off", lambda bbs: (_index(bbs), _config(DUPE_CONTENT=None)(bbs)),
     {}),
]


def _chmod(rel, mode):
    return lambda bbs: os.chmod(bbs.path(*rel.split("/")), mode)


def _state_directory(mode, node=None):
    """The node's state directory made as the door makes it, with `mode`;
    the node directory's mode `node` after it."""
    def spoil(bbs):
        os.mkdir(bbs.path("DOOR", ".tovra"))
        os.chmod(bbs.path("DOOR", ".tovra"), mode)
        if node is not None:
            os.chmod(bbs.path("DOOR"), node)
    return spoil


def _hs_log(data):
    return lambda bbs: bbs.write("DOOR/HS.LOG", data)


def _tester(body, **config):
    """UL_TEST a tester of its own, C:\\BBS\\TEST.SH."""
    def spoil(bbs):
        bbs.write("BBS/TEST.SH", "#!/bin/sh\n" + body)
        os.chmod(bbs.path("BBS", "TEST.SH"), 0o755)
        _config(UL_TEST="C:\\BBS\\TEST.SH", **config)(bbs)
    return spoil


# What the door would stop on, or read wrongly, with nothing else wrong in
# the tree: the check finds each, names its key or file, and itself stops
# on none (no run-time error of its own: exit 1, nothing on standard
# error). The check runs as a user (AS_A_USER): the files' modes count.
DOOR_FAULTS = [
    ("no tovra.cfg", lambda bbs: os.unlink(bbs.path("DOOR", "tovra.cfg")),
     {"file_problems": [("missing", "", "tovra.cfg")]}),
    ("no caller log", lambda bbs: os.unlink(bbs.path("BBS", "CALLER.LOG")),
     {"file_problems": [("missing", "CALLER_LOG_PATH", "C:\\BBS\\CALLER.LOG")]}),
    ("no data file", lambda bbs: os.unlink(bbs.path("UL", "ULDIR.DAT")),
     {"file_problems": [("missing", "ULDIR_DAT", "C:\\UL\\ULDIR.DAT")]}),
    ("no sysop log", lambda bbs: os.unlink(bbs.path("BBS", "SYSOP.LOG")),
     {"file_problems": [("missing", "SYSOP_LOG_PATH", "C:\\BBS\\SYSOP.LOG")]}),
    ("a caller log that cannot be read", _chmod("BBS/CALLER.LOG", 0o200),
     {"file_problems": [("not_readable", "CALLER_LOG_PATH", "C:\\BBS\\CALLER.LOG")]}),
    ("a user list that cannot be written", _chmod("BBS/USERS.LST", 0o444),
     {"file_problems": [("not_writable", "USER_LST_PATH", "C:\\BBS\\USERS.LST")]}),
    ("a data file that cannot be written", _chmod("UL/ULDIR.DAT", 0o444),
     {"file_problems": [("not_writable", "ULDIR_DAT", "C:\\UL\\ULDIR.DAT")]}),
    ("a sysop log that cannot be written", _chmod("BBS/SYSOP.LOG", 0o444),
     {"file_problems": [("not_writable", "SYSOP_LOG_PATH", "C:\\BBS\\SYSOP.LOG")]}),
    ("a user list that is a directory",
     lambda bbs: (os.unlink(bbs.path("BBS", "USERS.LST")), os.mkdir(bbs.path("BBS", "USERS.LST"))),
     {"file_problems": [("not_a_file", "USER_LST_PATH", "C:\\BBS\\USERS.LST")]}),
    ("a user list on a drive not mapped", _config(USER_LST_PATH="D:\\USERS.LST"),
     {"file_problems": [("no_path", "USER_LST_PATH", "D:\\USERS.LST")]}),
    ("a node directory that cannot be written", _chmod("DOOR", 0o555),
     {"file_problems": [("not_writable", "", ".")]}),
    # Once the door has made its state directory, it writes only there.
    ("a node directory that cannot be written, its state directory made",
     _state_directory(0o700, node=0o555), {}),
    ("a state directory that cannot be written", _state_directory(0o555),
     {"file_problems": [("not_writable", "", ".tovra")]}),
    ("TAG_UL_DIR without its backslash", _config(TAG_UL_DIR="C:\\UL"),
     {"config_problems": [("no_final_backslash", "TAG_UL_DIR")],
      "file_problems": [("missing", "ULDIR_DAT", "C:\\ULULDIR.DAT")]}),
    ("ULDIR_DAT cut at its width", _config(ULDIR_DAT="UPLOADDIR.DATA"),
     {"config_problems": [("value_cut", "ULDIR_DAT")],
      "file_problems": [("missing", "ULDIR_DAT", "C:\\UL\\UPLOADDIR.DA")]}),
    ("KILL_BAD_UL = yes", _config(KILL_BAD_UL="yes"),
     {"config_problems": [("flag_not_y", "KILL_BAD_UL")]}),
    ("KILL_BAD_UL = y", _config(KILL_BAD_UL="y"),
     {"config_problems": [("flag_not_y", "KILL_BAD_UL")]}),
    ("KILL_BAD_UL = N", _config(KILL_BAD_UL="N"), {}),
    ("DUPE_CHECK = on", _config(DUPE_CHECK="on"),
     {"config_problems": [("flag_not_y", "DUPE_CHECK")]}),
    ("KILL_BAD_UL with a blank after its Y", _config(KILL_BAD_UL="Y "),
     {"config_problems": [("trailing_blanks", "KILL_BAD_UL")]}),
    ("INACTIVE_TIME = abc", _config(INACTIVE_TIME="abc"),
     {"config_problems": [("not_a_number", "INACTIVE_TIME")]}),
    ("INACTIVE_TIME = 300", _config(INACTIVE_TIME="300"),
     {"config_problems": [("out_of_range", "INACTIVE_TIME")]}),
    ("INACTIVE_TIME with a blank after it", _config(INACTIVE_TIME="5 "),
     {"config_problems": [("trailing_blanks", "INACTIVE_TIME")]}),
    ("COMPORT = 0", _config(COMPORT="0"), {"config_problems": [("out_of_range", "COMPORT")]}),
    ("UL_TEST_SECS = 600", _config(UL_TEST_SECS="600"),
     {"config_problems": [("out_of_range", "UL_TEST_SECS")]}),
    ("a byte-order mark", lambda bbs: bbs.write(
        "DOOR/tovra.cfg", b"\xef\xbb\xbf; saved as UTF-8\r\n" + bbs.read("DOOR/tovra.cfg")),
     {"config_problems": [("byte_order_mark", "")]}),
    ("HS.LOG with LF line ends",
     _hs_log(b"H 100 0 1 2 3 4 5 6 7 C:\\HSUP\\A.ZIP 9600\nH 100 0 1 2 3 4 5 6 7 C:\\HSUP\\B.ZIP 9600\n"),
     {"file_problems": [("lf_line_ends", "", "HS.LOG")]}),
    ("HS.LOG with one LF line end",
     _hs_log(b"H 100 0 1 2 3 4 5 6 7 C:\\HSUP\\A.ZIP 9600\r\nH 100 0 1 2 3 4 5 6 7 "
             b"C:\\HSUP\\B.ZIP 9600\nH 100 0 1 2 3 4 5 6 7 C:\\HSUP\\C.ZIP 9600\r\n"),
     {"file_problems": [("mixed_line_ends", "", "HS.LOG")]}),
    ("HS.LOG that is a directory",
     lambda bbs: (os.unlink(bbs.path("DOOR", "HS.LOG")), os.mkdir(bbs.path("DOOR", "HS.LOG"))),
     {"file_problems": [("not_a_file", "", "HS.LOG")]}),
    # The upload tester, tried on a harmless file: one that cannot scan it
    # (a virus scanner without its signatures) is named with its last line.
    ("a tester that fails everything",
     _tester("echo 'LibClamAV Error: cli_loaddbdir(): No supported database files found'\nexit 2\n"),
     {"config_problems": [("ul_test_fails", "UL_TEST")]}),
    ("a tester that finds everything bad", _tester("exit 1\n"),
     {"config_problems": [("ul_test_fails", "UL_TEST")]}),
    ("a tester that runs out of time", _tester("exec sleep 600\n", UL_TEST_SECS="1"),
     {"config_problems": [("ul_test_fails", "UL_TEST")]}),
    ("a tester that passes", _tester('[ "$2" = TOVRACHK.TXT ] && [ -f "$1" ]\n'), {}),
]


def strings(value):
    """Every string in a JSON value."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for v in value.values():
            yield from strings(v)
    elif isinstance(value, list):
        for v in value:
            yield from strings(v)


@pytest.mark.parametrize("name,spoil,want", CASES + CONFIG_CASES + DOOR_FAULTS,
                         ids=[c[0] for c in CASES + CONFIG_CASES + DOOR_FAULTS])
def test_each_kind_of_finding(tmp_path, name, spoil, want):
    bbs = clean_tree(tmp_path / "c")
    spoil(bbs)
    before = all_paths(bbs.root)

    r = check(bbs, "--json")
    assert r.stderr == b""
    assert r.returncode == (1 if want else 0)
    doc = json.loads(r.stdout.decode("utf-8"))
    for kind in ALL_KINDS:
        assert digest(doc, kind) == want.get(kind, []), kind
    assert doc["finding_count"] == sum(len(v) for v in want.values())
    assert doc["today"] == TODAY_DAY
    for item in doc["file_problems"]:  # the door's own error number, where it stops
        assert item["error"] == {"missing": 0 if item["file"] == "tovra.cfg" else 2,
                                 "no_path": 3}.get(item["problem"], 5 if item["problem"].startswith(
                                     "not_") else 0), item
    # Paths keep their single backslashes (the JSON text spells each one
    # with the escape that JSON requires, as every JSON writer does).
    assert not [t for t in strings(doc) if "\\\\" in t]
    if "config_problems" not in want and "file_problems" not in want:
        assert doc["data_file"] == "C:\\UL\\ULDIR.DAT"
        assert doc["hs_ul_dir_listed"] is True

    t = check(bbs)
    assert t.stderr == b""
    assert t.returncode == r.returncode
    assert b"\\\\" not in t.stdout
    found, last = sections(t.stdout)
    assert {k: len(v) for k, v in found.items()} == {k: len(v) for k, v in want.items()}
    for kind, rows in found.items():
        for row, item in zip(rows, want[kind]):
            assert shown(kind, item) in "  ".join(row), (row, item)
            if kind in ("config_problems", "file_problems") and item[1]:
                assert row[0] == item[1], row
    count = sum(len(v) for v in want.values())
    assert last.startswith("Nothing found" if not want else
                           f"{count} finding{'s' if count > 1 else ''}"), last
    assert all_paths(bbs.root) == before


def test_the_sample_names_every_key(tmp_path):
    """The node of "every key the door reads" sets each key of the sample
    tovra.cfg (whose lines, commented out or not, name every key)."""
    with open(os.path.join(ROOT, "share", "tovra.cfg"), "rb") as f:
        sample = f.read().decode("ascii")
    keys = set(re.findall(r"^;?([A-Z_]+) = ", sample, re.M))
    bbs = Bbs(tmp_path / "c")
    assert keys == set(bbs.config) | set(EVERY_KEY)


def test_every_kind_at_once_and_the_tree_unchanged(tmp_path):
    bbs = clean_tree(tmp_path / "c")
    for _, spoil, _ in CASES:
        if spoil is not _ctrl_z and spoil is not _partial_data_file:
            spoil(bbs)
    before = all_paths(bbs.root)
    stat_before = {p: os.stat(os.path.join(bbs.root, p)).st_mtime_ns for p in before}
    r = check(bbs, "--json")
    assert r.returncode == 1
    doc = json.loads(r.stdout)
    assert all(doc[kind] for kind in KINDS), {k: len(doc[k]) for k in KINDS}
    assert check(bbs).returncode == 1
    assert all_paths(bbs.root) == before
    assert {p: os.stat(os.path.join(bbs.root, p)).st_mtime_ns for p in before} == stat_before


def test_age_in_days_follows_the_clock(tmp_path):
    bbs = clean_tree(tmp_path / "c")
    add_records(bbs, record("C.ZIP", "?", day=3700))
    bbs.write("UL/C.ZIP", b"c")
    for when, days in (("1995-02-18 00:00:00", 0), ("1995-03-15 23:59:00", 25),
                       ("1996-02-18 12:00:00", 365), ("1995-01-01 12:00:00", -48)):
        r = subprocess.run([FAKETIME, when, INSPECT, "--json", "check"], cwd=bbs.path("DOOR"),
                           env=bbs.env("stdio"), capture_output=True, timeout=TIMEOUT)
        assert [w["days"] for w in json.loads(r.stdout)["waiting"]] == [days], when


@pytest.mark.parametrize("hs", ["C:\\UL\\", "c:/ul/", ""])
def test_hs_ul_dir_that_is_the_upload_directory(tmp_path, hs):
    """The door leaves the files where HS/Link put them: they are uploads in
    place, reported (if no record names them) once, as unrecorded files."""
    bbs = clean_tree(tmp_path / "c")
    bbs.config["HS_UL_DIR"] = hs
    bbs.write_config()
    bbs.write("UL/EXTRA.ZIP", b"x")
    doc = json.loads(check(bbs, "--json").stdout)
    assert doc["hs_ul_dir_listed"] is False
    assert digest(doc, "unrecorded_files") == ["EXTRA.ZIP"]
    assert doc["left_in_hs_ul_dir"] == []
    last = check(bbs).stdout.decode().splitlines()[-1]
    assert last.endswith("(HS_UL_DIR is not set)." if not hs else
                         "(HS_UL_DIR is the upload directory).")


@pytest.mark.parametrize("args", [["check", "C:\\DOOR"], ["--waiting", "check"],
                                  ["--bogus", "check"], ["check", "--record=1"]])
def test_a_bad_command_line_exits_64(tmp_path, args):
    bbs = clean_tree(tmp_path / "c")
    r = subprocess.run([INSPECT, *args], cwd=bbs.path("DOOR"), env=bbs.env("stdio"),
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 64
    assert r.stdout == b""
    assert len(r.stderr.splitlines()) == 1 and b"usage: tovra-inspect" in r.stderr


def test_version(tmp_path):
    r = subprocess.run([INSPECT, "--version"], capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 0
    assert re.match(rb"^tovra-inspect \d+\.\d+\.\d+\n$", r.stdout), r.stdout


@pytest.mark.skipif(not tool("strace"), reason="strace is missing")
def test_opens_every_file_for_reading_only(tmp_path):
    bbs = clean_tree(tmp_path / "c")
    for _, spoil, _ in CASES:
        spoil(bbs)
    log = tmp_path / "strace.log"
    r = subprocess.run(["strace", "-f", "-qq", "-o", str(log), "-e",
                        "trace=%file,%desc,%process", INSPECT, "check"],
                       cwd=bbs.path("DOOR"), env=bbs.env("stdio"), capture_output=True,
                       timeout=TIMEOUT)
    assert r.returncode == 1, r.stderr
    calls = log.read_text(errors="replace").splitlines()
    root = str(bbs.root)
    opens = [c for c in calls if re.search(r"\bopen(at)?\(", c) and root in c]
    assert len(opens) >= 6, opens  # tovra.cfg, the data file, the user list, the log, two dirs
    for c in opens:
        assert "O_RDONLY" in c and "O_WRONLY" not in c and "O_RDWR" not in c, c
        assert "O_CREAT" not in c and "O_TRUNC" not in c, c
    for c in calls:
        name = re.match(r"^\d+\s+(\w+)\(", c)
        if name and name.group(1) in ("write", "writev", "pwrite64"):
            assert re.match(r"^\d+\s+\w+\([12],", c), c  # standard output or error only
        assert not (name and name.group(1) in ("unlink", "unlinkat", "rename", "renameat",
                                                "renameat2", "ftruncate", "truncate",
                                                "mkdir", "mkdirat", "rmdir")), c


def test_the_cron_line_mails_the_sysop_only_when_something_is_found(tmp_path):
    """The cron line of the README, with its node directory and drive C:
    moved into the scratch tree and a stand-in for mail(1)."""
    with open(os.path.join(ROOT, "README.md")) as f:
        lines = [l for l in f if "tovra-inspect check" in l and "mail" in l]
    assert len(lines) == 1, lines
    command = lines[0].split(None, 5)[5].strip()  # after the five time fields
    bbs = clean_tree(tmp_path / "c")
    command = command.replace("/srv/bbs/node1", bbs.path("DOOR")).replace("/srv/bbs/c", bbs.root)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    os.symlink(INSPECT, bin_dir / "tovra-inspect")
    sent = tmp_path / "sent"
    (bin_dir / "mail").write_text(f'#!/bin/sh\n{{ echo "$@"; cat; }} >> "{sent}"\n')
    (bin_dir / "mail").chmod(0o755)
    env = {"PATH": f"{bin_dir}:/usr/bin:/bin", "TZ": "UTC", "LANG": "C"}

    def run():
        subprocess.run(["/bin/sh", "-c", command], env=env, timeout=TIMEOUT, check=True)
        return sent.read_text() if sent.exists() else ""

    assert run() == ""
    bbs.write("HSUP/LEFT.ZIP", b"l")
    mail = run()
    assert "sysop" in mail.splitlines()[0]
    assert "Files left in HS_UL_DIR (1)" in mail and "LEFT.ZIP" in mail


def test_a_journal_left_by_a_killed_run_is_shown_and_left_as_it_is(tmp_path):
    """A run of the fault tree killed after its journal was written, before
    its first move (strace's kill at the first rename): the check tells
    what the next run would complete, step by step, and changes nothing;
    once the next run has finished it, the check finds no journal."""
    from bbs import describe, fault_tree, strace_wrapper
    bbs = Bbs(tmp_path / "c")
    paths = fault_tree(bbs)
    killed = bbs.run_answering(describe, wrapper=strace_wrapper(
        tmp_path / "kill.strace", paths, ["renameat2:signal=KILL:when=1"]))
    assert killed.code == -9, killed.screen
    before = all_paths(bbs.root)
    r = check(bbs, "--json")
    assert r.returncode == 1, r.stderr
    journal = json.loads(r.stdout)["pending_journal"]
    assert journal == [{"file": ".tovra\\TOVRA.JNL", "steps": [
        "move C:\\HSUP\\A.ZIP to C:\\UL\\A.ZIP, append its record",
        "erase C:\\HSUP\\BAD.ZIP if it is still there",
        "move C:\\HSUP\\B.ZIP to C:\\UL\\B.ZIP, append its record",
        "caller #1 John Smith, 2 files: credit him"]}]
    table, _ = sections(check(bbs).stdout)
    # The table shows the paths as they are, one backslash each.
    assert [row[-1] for row in table["pending_journal"]] == journal[0]["steps"]
    assert all_paths(bbs.root) == before

    again = bbs.run_answering(describe)
    assert again.code == 0, again.screen
    assert "pending_journal" not in sections(check(bbs).stdout)[0]


def test_directories_that_cannot_be_written(tmp_path):
    """TAG_UL_DIR, HS_UL_DIR and BAD_UL_DIR must take new names: the door
    moves files into them (as root, with the capabilities that pass
    permission bits by dropped)."""
    bbs = clean_tree(tmp_path / "c")
    _config(BAD_UL_DIR="C:\\BADUL\\")(bbs)
    os.makedirs(bbs.path("BADUL"))
    dirs = ("UL", "HSUP", "BADUL")
    base = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"]
    prefix = base if os.geteuid() == 0 and tool("setpriv") else []
    for d in dirs:
        os.chmod(bbs.path(d), 0o555)
    try:
        r = subprocess.run(prefix + [FAKETIME, TODAY, INSPECT, "--json", "check"],
                           cwd=bbs.path("DOOR"), env=bbs.env("stdio"), capture_output=True,
                           timeout=TIMEOUT)
    finally:
        for d in dirs:
            os.chmod(bbs.path(d), 0o755)
    assert r.returncode == 1, r.stderr
    assert digest(json.loads(r.stdout), "config_problems") == [
        ("not_writable", "TAG_UL_DIR"), ("not_writable", "HS_UL_DIR"),
        ("not_writable", "BAD_UL_DIR")]


def test_a_data_file_of_3_gib_is_read_in_bounded_memory(tmp_path):
    """A sparse data file of 3 GiB: the two records of the clean tree, then
    21,913,096 records of zeros, each naming no file that is there, and all
    one name. The check reads it record by record, lists the first 10,000
    of each kind and counts the rest, in a few MiB (GNU time's peak of the
    check's own process; the bound has a wide margin and counts no time)."""
    bbs = clean_tree(tmp_path / "c")
    with open(bbs.path("UL", "ULDIR.DAT"), "r+b") as f:
        f.truncate(3 << 30)
    records = (3 << 30) // 147
    log = tmp_path / "time.log"
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(log), INSPECT, "--json", "check"],
                       cwd=bbs.path("DOOR"), env=bbs.env("stdio"), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=10 * TIMEOUT)
    assert r.returncode == 1 and r.stderr == b"", r.stderr
    peak_kb = int(log.read_text().splitlines()[-1])
    assert peak_kb < 64 * 1024, f"{peak_kb} KB resident at the peak"
    doc = json.loads(r.stdout)
    assert doc["record_count"] == records
    assert doc["missing_file_count"] == records - 2
    assert [m["index"] for m in doc["missing_files"]] == list(range(2, 10_002))
    assert doc["duplicate_name_count"] == 1
    [name] = doc["duplicate_names"]
    assert (name["FileName"], name["records"], name["indexes"]) == ("", records - 2,
                                                                     list(range(2, 102)))
    assert doc["finding_count"] == (records - 2) + 1 + 1  # the name, the partial record
    assert doc["run_in_progress"] is False


@pytest.mark.parametrize("key", ["HS_UL_DIR", "BAD_UL_DIR"])
def test_a_directory_on_another_file_system(tmp_path, key):
    """Every move of the door is a rename, which cannot leave its file
    system (error 17, at every run): HS_UL_DIR and BAD_UL_DIR on drive D:,
    in /dev/shm, while TAG_UL_DIR lies in the test's scratch directory."""
    import tempfile
    shm = "/dev/shm"
    if not os.path.isdir(shm) or os.stat(shm).st_dev == os.stat(tmp_path).st_dev:
        pytest.fail(f"{shm} and {tmp_path} are one file system here: no test of two")
    with tempfile.TemporaryDirectory(dir=shm) as other:
        os.makedirs(os.path.join(other, "DIR"))
        bbs = clean_tree(tmp_path / "c")
        _config(**{key: "D:\\DIR\\"})(bbs)
        if key == "BAD_UL_DIR":  # and one on TAG_UL_DIR's own is fine
            os.makedirs(bbs.path("BADUL"))
        env = dict(bbs.env("stdio"), TOVRA_DRIVE_D=other)
        r = check(bbs, "--json", env=env)
        assert r.stderr == b"" and r.returncode == 1
        doc = json.loads(r.stdout)
        assert digest(doc, "config_problems") == [("other_file_system", key)]
        assert doc["config_problems"][0]["read"] == "C:\\UL\\"
        assert doc["file_problems"] == []
        table = check(bbs, env=env).stdout.decode()
        assert "D:\\DIR\\: on another file system than TAG_UL_DIR (C:\\UL\\): every move " \
               "between them stops the door with run-time error 17" in table
        _config(**{key: "C:\\BADUL\\" if key == "BAD_UL_DIR" else "C:\\HSUP\\"})(bbs)
        assert check(bbs, env=env).returncode == 0


def test_ctrl_c_while_the_tester_is_tried_ends_its_process_group(tmp_path):
    """A sysop's Ctrl-C (SIGINT) while the check tries a tester that takes
    its time: the check ends with 255, and the tester's process group, in
    which it left a child of its own, goes with it."""
    import signal
    bbs = clean_tree(tmp_path / "c")
    pids = bbs.path("PIDS")
    _tester(f'sleep 600 & echo "$$ $!" > "{pids}.tmp" && mv "{pids}.tmp" "{pids}"\nwait\n')(bbs)
    proc = subprocess.Popen([INSPECT, "check"], cwd=bbs.path("DOOR"), env=bbs.env("stdio"),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    from bbs import wait_for
    wait_for("the tester's start", lambda: os.path.exists(pids))
    with open(pids) as f:
        tester, child = (int(p) for p in f.read().split())
    proc.send_signal(signal.SIGINT)
    out, err = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 255, (out, err)

    def gone(pid):
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(") ")[-1].startswith("Z")  # a zombie is gone
        except FileNotFoundError:
            return True
    wait_for("the tester's end", lambda: gone(tester) and gone(child))
