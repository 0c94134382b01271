"""tovra-inspect, the sysop's read-only view of the user list and the upload
directory data file: its table, its JSON, the selections, DOS paths and its
errors. The records are built with struct (bbs.py), not with the program's
code."""
import json
import os
import pty
import re
import subprocess

import pytest

from bbs import ROOT, TIMEOUT, upload_record, user_record
from system_tools import LOCALE, SYSTEM_PATH, tool

INSPECT = os.environ.get("TOVRA_INSPECT_BIN") or (
    os.path.join(os.path.dirname(os.environ["TOVRA_BIN"]), "tovra-inspect")
    if os.environ.get("TOVRA_BIN") else os.path.join(ROOT, "build", "tovra-inspect"))

pytestmark = pytest.mark.skipif(not os.access(INSPECT, os.X_OK),
                                reason=f"{INSPECT} is missing: build it first")

# The report, then the sysop's line that names the file.
REPORT = (rb"^Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n"
          rb"tovra-inspect: error \d+ \([a-z ]+\) [^\r\n]+\r\n$")

USERS = [
    user_record("JOHN DOE", kbytes=1484, count=17, held=True),
    user_record("J\x81RGEN M\x94LLER", kbytes=0, count=65535),  # code page 437 letters
    user_record("MARY ROE", kbytes=bytes([0x80, 0, 0, 0, 0, 0x48]), count=2),  # 0.78125
]
UPLOADS = [
    upload_record("FOO.ZIP", "Sysop utilities", 100, "John Doe", "03/05/95", 3715, 1),
    upload_record("BAR.ARJ", "?", 3, "John Doe", "03/05/95", 3715, 1),
    upload_record("BAZ.LZH", "?", 7, "J\x81rgen M\x94ller", "03/06/95", 3716, 3,
                  word92=0x1234, byte94=0x77, byte146=0x99),
    upload_record("QUX.ZIP", "? ", 1, "John Doe", "03/06/95", 3716, 1),
    upload_record("ZAP.ZIP", "?", 2, "john doe", "03/07/95", 3717, 1),
]


@pytest.fixture
def tree(tmp_path):
    """C:\\BBS\\USERS.LST with a partial record at its end, C:\\UL\\ULDIR.DAT
    whole; drive C is tmp_path/c."""
    root = tmp_path / "c"
    (root / "BBS").mkdir(parents=True)
    (root / "UL").mkdir()
    (root / "BBS" / "USERS.LST").write_bytes(b"".join(USERS) + b"\x01" * 100)
    (root / "UL" / "ULDIR.DAT").write_bytes(b"".join(UPLOADS))
    return root


def env_for(root, **extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRA_")}
    env.update({"TOVRA_DRIVE_C": str(root), "PATH": SYSTEM_PATH, **LOCALE})
    env.update(extra)
    return env


def inspect(root, *args, cwd=None, env=None):
    return subprocess.run([INSPECT, *args], cwd=cwd or root, env=env or env_for(root),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)


def inspect_json(root, *args, **kw):
    r = inspect(root, "--json", *args, **kw)
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    return json.loads(r.stdout.decode("utf-8"))


def rows(table):
    """The table's lines after the header, split at runs of two blanks."""
    lines = table.decode("latin-1").split("\n")
    assert lines[-1] == ""
    return [re.split(r" {2,}", line.strip()) for line in lines[1:-1]]


def test_users_table_and_the_partial_record(tree):
    r = inspect(tree, "users", "C:\\BBS\\USERS.LST")
    assert r.returncode == 0
    header = r.stdout.split(b"\n")[0].split()
    assert header == [b"Index", b"UserName", b"UploadKbytes", b"UploadKbytes", b"hex",
                      b"UploadCount", b"Held"]
    assert rows(r.stdout) == [
        ["0", "JOHN DOE", "1484", "8b 00 00 00 80 39", "17", "yes"],
        ["1", "J?RGEN M?LLER", "0", "00 00 00 00 00 00", "65535", "no"],  # 8-bit controls hidden
        ["2", "MARY ROE", "0.78125", "80 00 00 00 00 48", "2", "no"],
    ]
    err = r.stderr.decode()
    assert err.count("\n") == 1 and err.endswith(")\r\n")
    assert "100 bytes after the last whole record" in err
    assert f"the length, {3 * 585 + 100}, is not a multiple of 585" in err


def test_users_json_field_by_field(tree):
    doc = inspect_json(tree, "users", "C:\\BBS\\USERS.LST")
    assert doc["file"] == "C:\\BBS\\USERS.LST"
    assert doc["kind"] == "users"
    assert doc["record_size"] == 585
    assert doc["record_count"] == 3
    assert doc["partial_bytes"] == 100
    recs = doc["records"]
    assert [u["index"] for u in recs] == [0, 1, 2]
    for u, raw in zip(recs, USERS):
        assert u["UserName"] == raw[1:1 + raw[0]].decode("cp437")
        assert bytes.fromhex(u["UserName_hex"]) == raw[1:1 + raw[0]]
        assert bytes.fromhex(u["UploadKbytes_hex"]) == raw[452:458]
        assert u["UploadCount"] == int.from_bytes(raw[474:476], "little")
        assert bytes.fromhex(u["UserFlags_hex"]) == raw[513:516]
        assert u["UploadsAwaitValidation"] == bool(raw[514] & 0x40)
    assert recs[1]["UserName"] == "J\u00fcRGEN M\u00f6LLER"
    assert [u["UploadKbytes"] for u in recs] == [1484, 0, 0.78125]
    assert type(recs[0]["UploadKbytes"]) is int
    assert [u["UploadsAwaitValidation"] for u in recs] == [True, False, False]


def test_uploads_json_field_by_field(tree):
    doc = inspect_json(tree, "uploads", "C:\\UL\\ULDIR.DAT")
    assert (doc["kind"], doc["record_size"], doc["record_count"], doc["partial_bytes"]) == (
        "uploads", 147, 5, 0)
    recs = doc["records"]
    assert len(recs) == 5
    texts = {"FileName": (0, 12), "Description": (13, 78), "Uploader": (97, 36),
             "DateText": (134, 8)}
    for i, (u, raw) in enumerate(zip(recs, UPLOADS)):
        assert u["index"] == i
        for name, (offset, _) in texts.items():
            text = raw[offset + 1:offset + 1 + raw[offset]]
            assert u[name] == text.decode("cp437"), name
            assert bytes.fromhex(u[name + "_hex"]) == text, name
        assert u["Word92"] == int.from_bytes(raw[92:94], "little")
        assert u["Byte94"] == raw[94]
        assert u["SizeBlocks"] == int.from_bytes(raw[95:97], "little")
        assert u["DayNumber"] == int.from_bytes(raw[143:145], "little")
        assert u["UploadFlags"] == raw[145]
        assert u["Byte146"] == raw[146]
    assert recs[2] == {
        "index": 2, "FileName": "BAZ.LZH", "FileName_hex": b"BAZ.LZH".hex(),
        "Description": "?", "Description_hex": "3f", "Word92": 0x1234, "Byte94": 0x77,
        "SizeBlocks": 7, "Uploader": "J\u00fcrgen M\u00f6ller",
        "Uploader_hex": b"J\x81rgen M\x94ller".hex(), "DateText": "03/06/95",
        "DateText_hex": b"03/06/95".hex(), "DayNumber": 3716, "UploadFlags": 3, "Byte146": 0x99}


def test_uploads_table(tree):
    r = inspect(tree, "uploads", "C:\\UL\\ULDIR.DAT")
    assert r.returncode == 0
    assert r.stderr == b""
    assert rows(r.stdout)[:3] == [
        ["0", "FOO.ZIP", "Sysop utilities", "100", "John Doe", "03/05/95", "3715", "0x01"],
        ["1", "BAR.ARJ", "?", "3", "John Doe", "03/05/95", "3715", "0x01"],
        ["2", "BAZ.LZH", "?", "7", "J?rgen M?ller", "03/06/95", "3716", "0x03"],
    ]


@pytest.mark.parametrize("args,indexes", [
    (["--record", "2"], [2]),
    (["--record=0"], [0]),
    (["--waiting"], [1, 2, 4]),  # "? " and the described file are not waiting
    (["--uploader", "John Doe"], [0, 1, 3]),  # exact: "john doe" is not John Doe
    (["--waiting", "--uploader", "John Doe"], [1]),
    (["--uploader", "J\u00fcrgen M\u00f6ller"], [2]),  # typed on a UTF-8 terminal
    (["--uploader", "John"], []),
    (["--record", "3", "--waiting"], []),
])
def test_selections(tree, args, indexes):
    doc = inspect_json(tree, *args, "uploads", "C:\\UL\\ULDIR.DAT")
    assert [u["index"] for u in doc["records"]] == indexes
    assert doc["record_count"] == 5
    table = inspect(tree, *args, "uploads", "C:\\UL\\ULDIR.DAT")
    assert [int(row[0]) for row in rows(table.stdout)] == indexes


def test_dos_path_through_the_mapped_drive_from_anywhere(tree, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    # Letter case folded, either separator, the drive letter in lower case.
    doc = inspect_json(tree, "users", "c:/bbs\\users.lst", cwd=elsewhere)
    assert doc["record_count"] == 3
    # A rooted path without a drive starts at the root of the current drive.
    doc = inspect_json(tree, "uploads", "\\UL\\uldir.dat", cwd=tree / "BBS")
    assert doc["record_count"] == 5


def test_plain_linux_path_off_the_mapped_drives(tree, tmp_path):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    env = env_for(tree)
    del env["TOVRA_DRIVE_C"]
    doc = inspect_json(tree, "users", str(tree / "BBS" / "USERS.LST"), cwd=elsewhere, env=env)
    assert doc["record_count"] == 3
    doc = inspect_json(tree, "uploads", "../c/UL/ULDIR.DAT", cwd=elsewhere, env=env)
    assert doc["record_count"] == 5


@pytest.mark.parametrize("path,number", [
    ("C:\\BBS\\NONE.LST", 2),
    ("C:\\NONE\\USERS.LST", 3),
    ("Q:\\USERS.LST", 3),  # a drive that nothing maps
    ("C:\\BBS", 5),  # a directory
])
def test_failed_open_gives_the_run_time_error_report(tree, path, number):
    for args in (["users", path], ["--json", "users", path]):
        r = inspect(tree, *args)
        assert r.returncode == number
        assert r.stdout == b""
        assert re.match(REPORT % number, r.stderr), r.stderr


def test_record_past_the_end(tree):
    r = inspect(tree, "--record", "3", "users", "C:\\BBS\\USERS.LST")
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr == b"tovra-inspect: C:\\BBS\\USERS.LST has no record 3: it holds 3 whole records\r\n"


@pytest.mark.parametrize("args", [
    [], ["users"], ["people", "C:\\BBS\\USERS.LST"], ["--bogus", "users", "X"],
    ["--record", "-1", "users", "X"], ["--record"], ["--waiting", "users", "X"],
])
def test_usage_errors_exit_64(tree, args):
    r = inspect(tree, *args)
    assert r.returncode == 64
    assert r.stdout == b""
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("tovra-inspect: ")
    assert "usage: tovra-inspect" in lines[0]


def test_help(tree):
    r = inspect(tree, "--help")
    assert r.returncode == 0
    assert r.stdout.startswith(b"usage: tovra-inspect")


def test_empty_file(tree):
    (tree / "UL" / "EMPTY.DAT").write_bytes(b"")
    doc = inspect_json(tree, "uploads", "C:\\UL\\EMPTY.DAT")
    assert (doc["record_count"], doc["partial_bytes"], doc["records"]) == (0, 0, [])
    r = inspect(tree, "uploads", "C:\\UL\\EMPTY.DAT")
    assert r.returncode == 0 and r.stderr == b""
    assert rows(r.stdout) == []


def test_a_read_only_file_is_read_and_left_as_it_was(tree):
    path = tree / "UL" / "ULDIR.DAT"
    before = path.read_bytes()
    os.chmod(path, 0o444)
    os.utime(path, (1_000_000_000, 1_000_000_000))
    base = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"]
    prefix = base if os.geteuid() == 0 and tool("setpriv") else []
    r = subprocess.run([*prefix, INSPECT, "--json", "uploads", "C:\\UL\\ULDIR.DAT"], cwd=tree,
                       env=env_for(tree), capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 0, r.stderr
    assert json.loads(r.stdout)["record_count"] == 5
    assert path.read_bytes() == before
    assert os.stat(path).st_mtime == 1_000_000_000


@pytest.mark.skipif(not tool("strace"), reason="strace is missing")
def test_opens_for_reading_only(tree, tmp_path):
    log = tmp_path / "strace.log"
    target = tree / "BBS" / "USERS.LST"
    r = subprocess.run(["strace", "-f", "-qq", "-o", str(log), "-e", "trace=open,openat,creat",
                        INSPECT, "users", "C:\\BBS\\USERS.LST"], cwd=tree, env=env_for(tree),
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 0, r.stderr
    opens = [line for line in log.read_text().splitlines() if str(target) in line]
    assert opens, log.read_text()
    for line in opens:
        assert "O_RDONLY" in line and "O_WRONLY" not in line and "O_RDWR" not in line, line
        assert "O_CREAT" not in line and "O_TRUNC" not in line, line


def test_code_page_437_on_a_utf8_terminal(tree):
    """On a UTF-8 terminal the table shows the glyphs; in a pipe, the bytes."""
    master, slave = pty.openpty()
    try:
        p = subprocess.Popen([INSPECT, "users", "C:\\BBS\\USERS.LST"], cwd=tree,
                             env=env_for(tree, LANG="C.UTF-8", LC_ALL="C.UTF-8"),
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        slave = None
        out = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the far end is gone: EIO
                break
            if not chunk:
                break
            out += chunk
        assert p.wait(timeout=TIMEOUT) == 0
        p.stderr.close()
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)
    assert "J\u00fcRGEN M\u00f6LLER".encode() in out
    assert b"J\x81RGEN" not in out
    piped = inspect(tree, "users", "C:\\BBS\\USERS.LST",
                    env=env_for(tree, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    assert b"J?RGEN M?LLER" in piped.stdout  # no terminal: bytes 128 to 159 hidden

