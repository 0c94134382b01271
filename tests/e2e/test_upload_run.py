"""Whole upload runs of the real program, checked byte for byte."""
import os
import re

import pytest

from bbs import (UPLOAD_SIZE, crlf, hs_line, real6, split_records, upload_record,
                 user_record)

MARCH_5_1995 = 3715  # day number of 5 March 1995
ARNOLD = user_record("ARNOLD ANDERS", kbytes=10, count=1)
JOHN = user_record("JOHN SMITH", kbytes=1234, count=65530)
HELD = user_record("HELD BACK", kbytes=77, count=3, held=True)


def new_record(name, blocks, uploader="John Smith", description="?", flags=1,
               date="03/05/95", day=MARCH_5_1995):
    return upload_record(name, description, blocks, uploader, date, day, flags)


OLD_JOHN = upload_record("OLD.ZIP", "?", 10, "John Smith", "01/02/95", 3654, 1, word92=7,
                         byte94=0x33, byte146=9)
OTHER = upload_record("OTHER.ZIP", "?", 5, "Arnold Anders", "01/02/95", 3654, 1)
DOUBLE = upload_record("TWICE.ZIP", "??", 5, "John Smith", "01/02/95", 3654, 1)


def put_received(bbs, name, size):
    bbs.write("HSUP/" + name, bytes(range(256)) * (size // 256) + bytes(size % 256))


def test_whole_run_moves_records_logs_credits_and_asks(bbs):
    put_received(bbs, "GAME.ZIP", 40000)
    put_received(bbs, "DOC.TXT", 1000)
    put_received(bbs, "BAD.ZIP", 300)
    bbs.standard(
        [ARNOLD, JOHN, HELD], 1,
        ["HS/Link transfer log", "",
         hs_line("H", 40000, "C:\\HSUP\\GAME.ZIP"),
         hs_line("E", 300, "C:\\HSUP\\BAD.ZIP"),
         hs_line("S", 5, "C:\\HSUP\\SKIPPED.ZIP"),
         hs_line("H", 1000, "C:\\HSUP\\DOC.TXT")],
        uploads=OLD_JOHN + OTHER + DOUBLE)
    game = bbs.read("HSUP/GAME.ZIP")

    r = bbs.start()
    r.caller.expect_exact(b"TOVRA TAG/HS-Link interface v1.0\r\n")
    for name, answer in (("OLD.ZIP", "An old file"), ("GAME.ZIP", ""), ("GAME.ZIP", "A game"),
                         ("DOC.TXT", "  blanks kept ")):
        r.caller.expect_exact(b"Enter the description for " + name.encode() + b"\r\n=>")
        r.caller.send(answer + "\r")
    r.finish()

    assert r.code == 0, r.screen
    assert not os.path.exists(bbs.path("HSUP", "GAME.ZIP"))
    assert bbs.read("UL/GAME.ZIP") == game
    assert os.path.exists(bbs.path("UL", "DOC.TXT"))
    assert not os.path.exists(bbs.path("HSUP", "BAD.ZIP"))
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        OLD_JOHN[:13] + upload_record("", "An old file", 0, "", "", 0, 0)[13:92] + OLD_JOHN[92:],
        OTHER,
        DOUBLE,
        new_record("GAME.ZIP", 313, description="A game"),
        new_record("DOC.TXT", 8, description="  blanks kept "),
    ]
    # The header, an "H" line with no file name, is left alone and said so.
    assert bbs.read("BBS/SYSOP.LOG") == crlf(
        "Earlier line",
        ' - TOVRA left alone "HS/Link transfer log": no usable file name',
        ' - TOVRA uploaded "GAME.ZIP" = 39K',
        ' - TOVRA uploaded "DOC.TXT" = 1K',
        " - Totaling 2 files in 40 Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload")
    users = split_records(bbs.read("BBS/USERS.LST"), 585)
    assert users[0] == ARNOLD and users[2] == HELD
    expected = bytearray(JOHN)
    expected[452:458] = real6(1274)
    expected[474:476] = (65532).to_bytes(2, "little")
    assert users[1] == bytes(expected)
    assert b"Reading HS.LOG...\r\n" in r.screen


SIZES = [(63, 0, 0), (64, 1, 0), (100, 1, 0), (192, 2, 0), (1000, 8, 1), (40000, 313, 39),
         (100000, 781, 98), (8388543, 65535, 8192)]


@pytest.mark.parametrize("size,blocks,kbytes", SIZES)
def test_sizes_in_record_and_log(bbs, size, blocks, kbytes):
    # With both directories the same the file is neither opened nor moved.
    bbs.config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    bbs.standard([JOHN], 0, [hs_line("H", size, "C:\\UL\\F.ZIP")])
    r = bbs.run(answers=["x"])
    assert r.code == 0
    assert bbs.read("UL/ULDIR.DAT") == new_record("F.ZIP", blocks, description="x")
    log = bbs.read("BBS/SYSOP.LOG").split(b"\r\n")
    assert log[1] == f' - TOVRA uploaded "F.ZIP" = {kbytes}K'.encode()
    assert log[2].startswith(f" - Totaling 1 files in {kbytes} Kbytes".encode())


@pytest.mark.parametrize("clock,shown", [("00:07", "0:07 am"), ("09:30", "9:30 am"),
                                         ("12:00", "12:00 am"), ("12:59", "12:59 am"),
                                         ("13:00", "1:00 pm"), ("23:59", "11:59 pm")])
def test_summary_time(bbs, clock, shown):
    put_received(bbs, "A.ZIP", 10)
    bbs.standard([JOHN], 0, [hs_line("H", 10, "C:\\HSUP\\A.ZIP")])
    r = bbs.run(answers=["d"], when=f"1995-03-05 {clock}:10")
    assert r.code == 0
    assert bbs.read("BBS/SYSOP.LOG").split(b"\r\n")[2] == (
        f" - Totaling 1 files in 0 Kbytes - finished {shown}".encode())


def test_held_caller_gets_flags_3_and_no_credit(bbs):
    put_received(bbs, "A.ZIP", 5000)
    bbs.standard([JOHN, HELD], 1, [hs_line("H", 5000, "C:\\HSUP\\A.ZIP")])
    r = bbs.run(answers=["held file"])
    assert r.code == 0
    assert bbs.read("UL/ULDIR.DAT") == new_record("A.ZIP", 39, uploader="Held Back",
                                                  description="held file", flags=3)
    assert bbs.read("BBS/SYSOP.LOG").endswith(crlf(
        " - Totaling 1 files in 5 Kbytes - finished 2:05 pm",
        "-- TOVRA: File not credited until validated"))
    assert bbs.read("BBS/USERS.LST") == JOHN + HELD


def test_no_file_received_changes_nothing_but_the_log_cut(bbs):
    put_received(bbs, "BAD.ZIP", 300)
    bbs.config["KILL_BAD_UL"] = "N"
    bbs.standard([JOHN], 0, [hs_line("E", 300, "C:\\HSUP\\BAD.ZIP"), "", "Done"],
                 uploads=OLD_JOHN, sysop_log=b"Earlier line\r\n\x1a\x1a")
    before = bbs.snapshot()
    r = bbs.run()
    assert r.code == 0
    after = bbs.snapshot()
    assert after.pop("BBS/SYSOP.LOG") == b"Earlier line\r\n"
    before.pop("BBS/SYSOP.LOG")
    assert after == before
    assert b"Enter the description" not in r.received


@pytest.mark.parametrize("kill", ["Y", "N", "y", "YES"])
def test_failed_uploads_erased_only_when_configured(bbs, kill):
    put_received(bbs, "E.ZIP", 300)
    put_received(bbs, "L.ZIP", 300)
    put_received(bbs, "OK.ZIP", 300)
    bbs.config["KILL_BAD_UL"] = kill
    bbs.standard([JOHN], 0, [hs_line("E", 300, "C:\\HSUP\\E.ZIP"),
                             hs_line("L", 300, "C:\\HSUP\\L.ZIP"),
                             hs_line("H", 300, "C:\\HSUP\\OK.ZIP")])
    r = bbs.run(answers=["ok"])
    assert r.code == 0
    erased = kill == "Y"
    assert os.path.exists(bbs.path("HSUP", "E.ZIP")) != erased
    assert os.path.exists(bbs.path("HSUP", "L.ZIP")) != erased
    assert os.path.exists(bbs.path("UL", "OK.ZIP"))
    assert len(bbs.read("UL/ULDIR.DAT")) == UPLOAD_SIZE


def test_hang_up_during_prompts_keeps_credit_and_question_marks(bbs):
    for n in ("A.ZIP", "B.ZIP"):
        put_received(bbs, n, 2048)
    bbs.standard([JOHN], 0, [hs_line("H", 2048, "C:\\HSUP\\A.ZIP"),
                             hs_line("H", 2048, "C:\\HSUP\\B.ZIP")])
    r = bbs.start()
    r.caller.expect_exact(b"Enter the description for A.ZIP\r\n=>")
    r.caller.send("first\r")
    r.caller.expect_exact(b"Enter the description for B.ZIP\r\n=>")
    r.hang_up()
    r.finish()
    assert r.code == 1
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        new_record("A.ZIP", 16, description="first"), new_record("B.ZIP", 16)]
    assert bbs.read("BBS/SYSOP.LOG").endswith(crlf(
        " - Totaling 2 files in 4 Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload"))
    user = bbs.read("BBS/USERS.LST")
    assert user[452:458] == real6(1238) and user[474:476] == (65532).to_bytes(2, "little")


@pytest.mark.parametrize("existing", ["B.ZIP", "b.zip"])
def test_move_onto_an_existing_file_stops_with_error_5(bbs, existing):
    put_received(bbs, "A.ZIP", 100)
    put_received(bbs, "B.ZIP", 200)
    bbs.write("UL/" + existing, b"already here")
    bbs.standard([JOHN], 0, [hs_line("H", 100, "C:\\HSUP\\A.ZIP"),
                             hs_line("H", 200, "C:\\HSUP\\B.ZIP")])
    received_b = bbs.read("HSUP/B.ZIP")
    r = bbs.run()
    assert r.code == 5
    assert re.search(rb"Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$", r.screen), r.screen
    assert bbs.read("UL/" + existing) == b"already here"
    assert bbs.read("HSUP/B.ZIP") == received_b
    assert os.path.exists(bbs.path("UL", "A.ZIP"))
    assert bbs.read("UL/ULDIR.DAT") == new_record("A.ZIP", 1)
    assert bbs.read("BBS/SYSOP.LOG") == crlf("Earlier line", ' - TOVRA uploaded "A.ZIP" = 0K')
    assert bbs.read("BBS/USERS.LST") == JOHN


def test_dates_from_2000_on_have_two_digit_years(bbs):
    put_received(bbs, "A.ZIP", 100)
    bbs.standard([JOHN], 0, [hs_line("H", 100, "C:\\HSUP\\A.ZIP")])
    r = bbs.run(answers=["y2k"], when="2005-03-05 10:00:00")
    assert r.code == 0
    assert bbs.read("UL/ULDIR.DAT") == new_record("A.ZIP", 1, description="y2k",
                                                  date="03/05/05", day=7368)
