"""A new sysop's first hour: the sample node from the installed package and
the door run on it, --help and --version that touch nothing, and the line
on standard error that names the file and setting of a run-time error
stop."""
import json
import os
import re
import subprocess

import pexpect
import pytest

from bbs import (BINARY, FAKETIME, TIMEOUT, USER_SIZE, UPLOAD_SIZE, Bbs, hs_line, real6_value,
                 split_records, strace_wrapper, user_record)

BUILD = os.path.dirname(BINARY)
INSPECT = os.path.abspath(os.environ.get("TOVRA_INSPECT_BIN") or os.path.join(BUILD, "tovra-inspect"))
REPORT = rb"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$"
PROMPT = re.compile(rb"Enter the description for ([^\r]*)\r\n=>")


def text_at(record, offset):
    return record[offset + 1:offset + 1 + record[offset]].decode("latin-1")


def uploads(path):
    """(FileName, Description, Uploader) of each record of a data file."""
    with open(path, "rb") as f:
        return [(text_at(r, 0), text_at(r, 13), text_at(r, 97))
                for r in split_records(f.read(), UPLOAD_SIZE)]


def user(path, index):
    """(UserName, UploadKbytes, UploadCount) of a user record."""
    with open(path, "rb") as f:
        r = split_records(f.read(), USER_SIZE)[index]
    return text_at(r, 0), real6_value(r[452:458]), int.from_bytes(r[474:476], "little")


def plain_env(home):
    """An environment with no trace of the source tree or the build."""
    return {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C", "LC_ALL": "C", "TZ": "UTC"}


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """The package installed with cmake --install into a scratch prefix."""
    if not os.path.exists(os.path.join(BUILD, "cmake_install.cmake")):
        pytest.skip(f"{BUILD} is no CMake build directory")
    prefix = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    return prefix


def test_sample_from_the_package_then_the_printed_command(installed, tmp_path):
    env = plain_env(tmp_path)
    inspect = str(installed / "bin" / "tovra-inspect")
    r = subprocess.run([inspect, "sample", "node"], cwd=tmp_path, env=env, capture_output=True,
                       timeout=TIMEOUT)
    assert r.returncode == 0, r.stderr
    root = tmp_path / "node"
    commands = [l.strip() for l in r.stdout.decode().splitlines() if l.startswith("  cd ")]
    assert commands == [f"cd {root}/DOOR && TOVRA_DRIVE_C={root} TOVRA_LINE=stdio "
                        f"{installed}/bin/tovra 2>{root}/screen.log"]
    received = {n: (root / "HSLINK" / "UP" / n).read_bytes() for n in ("NOTES.ZIP", "BERNOUL.PAS")}

    # The fresh sample shows what a node looks like right after HS/Link:
    # the files waiting in HS_UL_DIR, and the records waiting for a
    # description; nothing else.
    c = subprocess.run([inspect, "--json", "check"], cwd=root / "DOOR",
                       env=dict(env, TOVRA_DRIVE_C=str(root)), capture_output=True, timeout=TIMEOUT)
    assert c.returncode == 1, c.stderr
    doc = json.loads(c.stdout)
    assert [i["name"] for i in doc["left_in_hs_ul_dir"]] == ["BERNOUL.PAS", "BROKEN.ARJ",
                                                             "NOTES.ZIP"]
    assert [i["FileName"] for i in doc["waiting"]] == ["ENGINE.TXT", "PICS.ZIP"]
    assert doc["finding_count"] == 5

    # The printed command, run as a sysop would paste it, with him typing.
    door = pexpect.spawn("/bin/sh", ["-c", commands[0]], cwd=str(tmp_path), env=env,
                         timeout=TIMEOUT)
    asked = []
    while True:
        if door.expect([PROMPT, pexpect.EOF]) == 1:
            break
        name = door.match.group(1).decode()
        asked.append(name)
        door.send(f"About {name}\r")
    door.close()
    assert door.exitstatus == 0, (root / "screen.log").read_bytes()
    assert asked == ["ENGINE.TXT", "NOTES.ZIP", "BERNOUL.PAS"]

    assert uploads(root / "UL" / "ULDIR.DAT") == [
        ("ENGINE.TXT", "About ENGINE.TXT", "Ada Lovelace"), ("PICS.ZIP", "?", "John Smith"),
        ("NOTES.ZIP", "About NOTES.ZIP", "Ada Lovelace"),
        ("BERNOUL.PAS", "About BERNOUL.PAS", "Ada Lovelace")]
    for name, data in received.items():
        assert (root / "UL" / name).read_bytes() == data
    assert os.listdir(root / "HSLINK" / "UP") == []  # BROKEN.ARJ erased
    assert user(root / "BBS" / "USERS.LST", 1) == ("ADA LOVELACE", 1234 + 39 + 1, 17 + 2)
    log = (root / "BBS" / "SYSOP.LOG").read_bytes()
    assert b' - TOVRA uploaded "NOTES.ZIP" = 39K\r\n' in log
    assert log.endswith(b"-- TOVRA: File credited upon upload\r\n")


def test_sample_only_in_a_new_or_empty_directory(tmp_path):
    (tmp_path / "node").mkdir()
    (tmp_path / "node" / "KEEP.TXT").write_bytes(b"mine")
    r = subprocess.run([INSPECT, "sample", "node"], cwd=tmp_path, env=plain_env(tmp_path),
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 1
    assert b"is not empty" in r.stderr
    assert os.listdir(tmp_path / "node") == ["KEEP.TXT"]


def every_entry(root):
    """Each path under root with its stat times (no file is read)."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for name in dirs + files:
            st = os.lstat(os.path.join(dirpath, name))
            out[os.path.relpath(os.path.join(dirpath, name), root)] = (
                st.st_size, st.st_mtime_ns, st.st_atime_ns, st.st_ctime_ns)
    return out


def every_file(root):
    out = {}
    for dirpath, _, files in os.walk(root):
        for name in files:
            with open(os.path.join(dirpath, name), "rb") as f:
                out[os.path.relpath(os.path.join(dirpath, name), root)] = f.read()
    return out


@pytest.mark.parametrize("args,out", [
    (["--help"], rb"^usage: tovra .*TOVRA_DRIVE_<L>.*TOVRA_LINE.*OUTBUFF.*man tovra"),
    (["-h"], rb"^usage: tovra "),
    (["--version"], rb"^tovra \d+\.\d+\.\d+\n$"),
    (["/dev/ttyS0", "38400", "-h"], rb"^usage: tovra "),  # among a BBS's own arguments
])
def test_help_and_version_touch_nothing(tmp_path, args, out):
    subprocess.run([INSPECT, "sample", "node"], cwd=tmp_path, check=True, capture_output=True)
    root = tmp_path / "node"
    files = every_file(root)
    entries = every_entry(root)
    env = dict(plain_env(tmp_path), TOVRA_DRIVE_C=str(root), TOVRA_LINE="stdio")
    r = subprocess.run([BINARY, *args], cwd=root / "DOOR", env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=TIMEOUT)
    assert r.returncode == 0
    assert re.search(out, r.stdout, re.S), r.stdout
    assert r.stderr == b""
    assert every_entry(root) == entries
    assert every_file(root) == files


# --- the line on standard error at a run-time error stop -----------------------

NOBODY = ["setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search,-fowner"]


def _no_user_list(bbs):
    os.unlink(bbs.path("BBS", "USERS.LST"))


def _caller_log_a_directory(bbs):
    os.unlink(bbs.path("BBS", "CALLER.LOG"))
    os.mkdir(bbs.path("BBS", "CALLER.LOG"))


def _unreadable_data_file(bbs):
    os.chmod(bbs.path("UL", "ULDIR.DAT"), 0)


def _lf_config(bbs):
    bbs.write("DOOR/tovra.cfg", bbs.read("DOOR/tovra.cfg").replace(b"\r\n", b"\n"))


STOPS = [
    ("a missing user list", _no_user_list, None, 2,
     "opening C:\\BBS\\USERS.LST (USER_LST_PATH): {root}/BBS/USERS.LST"),
    ("a directory as caller log", _caller_log_a_directory, None, 5,
     "opening C:\\BBS\\CALLER.LOG (CALLER_LOG_PATH): {root}/BBS/CALLER.LOG"),
    ("an unreadable data file", _unreadable_data_file, "nobody", 5,
     "opening C:\\UL\\ULDIR.DAT (ULDIR_DAT): {root}/UL/ULDIR.DAT"),
    ("an LF-ended tovra.cfg", _lf_config, None, 2,
     'opening "" (CALLER_LOG_PATH, not set: tovra.cfg has lines ended by LF alone): '
     "(no host path)"),
    ("a full disk at the record", lambda bbs: None, "full disk", 101,
     "writing C:\\UL\\ULDIR.DAT (ULDIR_DAT): {root}/UL/ULDIR.DAT"),
]
REASONS = {2: "file not found", 5: "access denied", 101: "write failed"}


def ready(bbs):
    bbs.write("HSUP/A.ZIP", b"x" * 1000)
    bbs.standard([user_record("JOHN SMITH", kbytes=10, count=1)], 0,
                 [hs_line("H", 1000, "C:\\HSUP\\A.ZIP")])


@pytest.mark.parametrize("name,spoil,how,code,where", STOPS, ids=[s[0] for s in STOPS])
def test_a_stop_names_the_file_and_setting_on_standard_error(tmp_path, name, spoil, how, code,
                                                             where):
    bbs = Bbs(tmp_path / "c")
    ready(bbs)
    spoil(bbs)
    wrapper = None
    if how == "nobody" and os.geteuid() == 0:
        wrapper = NOBODY + [FAKETIME, "1995-03-05 14:05:00"]
    elif how == "full disk":
        wrapper = strace_wrapper(tmp_path / "enospc.strace", [bbs.path("UL", "ULDIR.DAT")],
                                 ["write:error=ENOSPC:when=1"])
    log_before = bbs.read("BBS/SYSOP.LOG")
    r = bbs.run(answers=[], wrapper=wrapper)
    assert r.code == code, (r.screen, r.errors)
    # Standard output as it always was: the report is its last line.
    assert re.search(REPORT % code, r.screen), r.screen
    assert b"tovra:" not in r.screen
    line = f"tovra: error {code} ({REASONS[code]}) " + where.format(root=bbs.root)
    assert r.errors == line.encode() + b"\r\n"
    assert b"tovra:" not in bbs.read("BBS/SYSOP.LOG")
    if how != "full disk":
        assert bbs.read("BBS/SYSOP.LOG") == log_before


def test_no_line_on_standard_error_that_is_the_callers_terminal(bbs):
    """A BBS that gives the door its terminal on all three descriptors: the
    caller sees neither the report nor the sysop's line."""
    ready(bbs)
    _no_user_list(bbs)
    r = bbs.start(stdio=True, screen_on_line=True).finish()
    assert r.code == 2
    assert b"tovra: error" not in r.received
    assert b"Runtime error" not in r.received


def test_the_local_screen_on_standard_error_gets_the_line_after_the_report(bbs):
    """With the caller on standard input and output, the local screen is
    standard error: the report, then the sysop's line."""
    ready(bbs)
    _no_user_list(bbs)
    r = bbs.start(stdio=True).finish()
    assert r.code == 2
    assert re.search(rb"Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n"
                     rb"tovra: error 2 \(file not found\) opening C:\\BBS\\USERS.LST "
                     rb"\(USER_LST_PATH\): [^\r]*/BBS/USERS.LST\r\n$", r.screen), r.screen
    assert b"tovra: error" not in r.received
