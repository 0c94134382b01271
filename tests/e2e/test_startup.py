"""Start-up: the two files the program insists on, the configuration's
paths, and the stops before any BBS file changes."""
import os
import re

import pytest

from bbs import crlf, hs_line, user_record

JOHN = user_record("JOHN SMITH", kbytes=1234, count=3)
REPORT = rb"Runtime error %03d at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$"


def ready(bbs):
    bbs.write("HSUP/A.ZIP", b"x" * 100)
    bbs.standard([JOHN], 0, [hs_line("H", 100, "C:\\HSUP\\A.ZIP")])


@pytest.mark.parametrize("missing", ["HS.LOG", "tovra.cfg"])
def test_missing_file_message_and_exit_0(bbs, missing):
    ready(bbs)
    os.remove(bbs.path("DOOR", missing))
    before = bbs.snapshot()
    # The line is never opened: even one that names no device is fine.
    r = bbs.start(line="/dev/no-such-line").finish()
    assert r.code == 0
    assert r.screen.endswith(b"HS.LOG or TOVRA.CFG does not exist.\r\n")
    assert bbs.snapshot() == before


def test_start_up_line_on_the_local_screen(bbs):
    r = bbs.start().finish()
    assert b"\xfe TOVRA door kit 1.0\r\n" in r.screen
    assert r.received == b""


@pytest.mark.parametrize("hs_name,cfg_name", [("hs.log", "TOVRA.CFG"), ("Hs.Log", "tovra.cfg"),
                                              ("HS.LOG", "ToVrA.cFg")])
def test_names_found_in_any_letter_case(bbs, hs_name, cfg_name):
    ready(bbs)
    os.rename(bbs.path("DOOR", "HS.LOG"), bbs.path("DOOR", hs_name))
    os.rename(bbs.path("DOOR", "tovra.cfg"), bbs.path("DOOR", cfg_name))
    r = bbs.run(answers=["found"])
    assert r.code == 0, r.screen
    assert os.path.exists(bbs.path("UL", "A.ZIP"))


@pytest.mark.parametrize("key,value,code", [
    ("CALLER_LOG_PATH", "C:\\BBS\\NOLOG.LOG", 2),
    ("USER_LST_PATH", "C:\\NODIR\\USERS.LST", 3),
    ("ULDIR_DAT", "NONE.DAT", 2),
    ("SYSOP_LOG_PATH", "C:\\BBS\\NONE.LOG", 2),
    ("USER_LST_PATH", "Q:\\USERS.LST", 3),  # a drive that nothing maps
])
def test_missing_bbs_file_stops_before_anything_changes(bbs, key, value, code):
    ready(bbs)
    bbs.config[key] = value
    bbs.write_config()
    before = bbs.snapshot()
    r = bbs.run()
    assert r.code == code
    assert re.search(REPORT % code, r.screen), r.screen
    assert bbs.snapshot() == before


@pytest.mark.parametrize("caller_log", [b"", b"03/05/95 14:00 1 Some One #0\r\n\r\n",
                                        b"03/05/95 14:00 1\r\n", b"a b c d e f\r\n"])
def test_caller_log_naming_no_caller(bbs, caller_log):
    ready(bbs)
    bbs.write("BBS/CALLER.LOG", caller_log)
    before = bbs.snapshot()
    r = bbs.run()
    assert r.code == 11
    assert r.screen.endswith(
        b"The last line of the caller log C:\\BBS\\CALLER.LOG names no caller record (#number).\r\n")
    assert bbs.snapshot() == before


def test_record_number_past_the_end_of_the_user_list(bbs):
    """The stop names the user list, the setting and the record."""
    ready(bbs)
    bbs.write("BBS/CALLER.LOG", crlf("03/05/95 14:00 1 Some One #1"))
    before = bbs.snapshot()
    r = bbs.run()
    assert r.code == 100
    assert r.errors == (b"tovra: error 100 (short record read) reading record 1 of "
                        b"C:\\BBS\\USERS.LST (USER_LST_PATH): " +
                        bbs.path("BBS", "USERS.LST").encode() + b"\r\n"), r.errors
    assert bbs.snapshot() == before


def test_default_line_without_a_device_exits_6(bbs):
    ready(bbs)
    bbs.config["COMPORT"] = "99"
    bbs.write_config()
    before = bbs.snapshot()
    r = bbs.start(line="").finish()
    assert r.code == 6
    assert b"/dev/ttyS98" in r.screen.splitlines()[-1]
    assert bbs.snapshot() == before
