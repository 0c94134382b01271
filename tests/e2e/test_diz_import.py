"""Descriptions from the FILE_ID.DIZ of uploaded archives (DIZ_IMPORT = Y).

The archives are made here (archives.py). A file whose archive gives a
description is recorded with it, the caller is told and not asked for it,
and the sysop log says so after the file's own line; anything else (no
DIZ, a hostile or broken archive, the key off) leaves "?" and the usual
prompt, and the run goes on.
"""
import os

import pytest

import invariants

from archives import archive, zip_bytes
from bbs import (UPLOAD_SIZE, crlf, hs_line, run_collecting, split_records, upload_record,
                 user_record)

JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)
DIZ = b"  Cool Game v1.0\r\n  A fine game\r\n  for DOS\r\n"
DESCRIPTION = "Cool Game v1.0 A fine game for DOS"


def record(name, size, description):
    blocks = min((size + 64) // 128, 65535)
    return upload_record(name, description, blocks, "John Smith", "03/05/95", 3715, 1)


def uploaded(name, size):
    return f' - TOVRA uploaded "{name}" = {((size + 64) // 128 + 4) // 8}K'


def described(name):
    return f' - TOVRA described "{name}" from its FILE_ID.DIZ'


def notice(name):
    return f"The description of {name} is taken from its FILE_ID.DIZ.\r\n".encode()


def tree(bbs, files, diz_import="Y"):
    """The caller's files (name, bytes) received in HSUP, one line each."""
    if diz_import is not None:
        bbs.config["DIZ_IMPORT"] = diz_import
    for name, data in files:
        bbs.write("HSUP/" + name, data)
    bbs.standard([JOHN], 0, [hs_line("H", len(data), "C:\\HSUP\\" + name) for name, data in files])


FORMATS = ["zip", "zip-stored", "tar", "tar.gz", "tar.bz2", "tar.xz", "7z", "lzh", "cab"]


@pytest.mark.parametrize("kind", FORMATS)
def test_each_format_gives_its_diz(bbs, kind):
    data = archive(kind, [("README.TXT", b"read me\r\n"), ("FILE_ID.DIZ", DIZ)])
    tree(bbs, [("GAME.ARC", data)])
    r = run_collecting(bbs, lambda name: "asked for " + name)
    assert r.code == 0, r.screen
    assert r.described == []
    assert notice("GAME.ARC") in r.everything
    assert bbs.read("UL/ULDIR.DAT") == record("GAME.ARC", len(data), DESCRIPTION)
    assert bbs.read("BBS/SYSOP.LOG") == crlf(
        "Earlier line", uploaded("GAME.ARC", len(data)), described("GAME.ARC"),
        f" - Totaling 1 files in {((len(data) + 64) // 128 + 4) // 8} Kbytes - finished 2:05 pm",
        "-- TOVRA: File credited upon upload")
    assert bbs.read("UL/GAME.ARC") == data


# name, entries, the description taken
WHICH_DIZ = [
    ("nested before top level",
     [("SUB/FILE_ID.DIZ", b"nested one"), ("FILE_ID.DIZ", b"top level one")], "top level one"),
    ("nested only", [("DIR/SUB/file_id.diz", b"deep one")], "deep one"),
    ("desc.sdi", [("DESC.SDI", b"from desc.sdi")], "from desc.sdi"),
    ("file_id.diz before desc.sdi", [("DESC.SDI", b"sdi"), ("File_Id.Diz", b"diz")], "diz"),
    ("first of two", [("FILE_ID.DIZ", b"first"), ("FILE_ID.DIZ", b"second")], "first"),
    ("ansi and box art",
     [("FILE_ID.DIZ", b"\x1b[1;33m\xc9\xcd\xcd\xbb\r\n\xba Hot \xba\r\n\xc8\xcd\xcd\xbc\x1b[0m\x1a junk")],
     "Hot"),
    ("utf-8", [("FILE_ID.DIZ", "Caf\u00e9 \u2014 na\u00efve".encode())], "Caf\x82 - na\x8bve"),
]


@pytest.mark.filterwarnings("ignore:Duplicate name")
@pytest.mark.parametrize("name,entries,description", WHICH_DIZ, ids=[c[0] for c in WHICH_DIZ])
def test_which_diz_and_what_it_gives(bbs, name, entries, description):
    data = zip_bytes(entries)
    tree(bbs, [("GAME.ZIP", data)])
    r = bbs.run_answering(lambda n: "asked")
    assert r.code == 0, r.screen
    assert r.described == []
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        record("GAME.ZIP", len(data), description)]


def test_only_the_file_with_a_diz_is_described(bbs):
    first = zip_bytes([("FILE_ID.DIZ", DIZ)])
    second = zip_bytes([("README.TXT", b"no description here")])
    tree(bbs, [("FIRST.ZIP", first), ("SECOND.ZIP", second)])
    r = run_collecting(bbs, lambda n: "typed for " + n)
    assert r.code == 0, r.screen
    assert r.described == ["SECOND.ZIP"]
    assert notice("FIRST.ZIP") in r.everything and notice("SECOND.ZIP") not in r.everything
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        record("FIRST.ZIP", len(first), DESCRIPTION),
        record("SECOND.ZIP", len(second), "typed for SECOND.ZIP")]
    log = bbs.read("BBS/SYSOP.LOG").split(b"\r\n")
    assert log[1:4] == [uploaded("FIRST.ZIP", len(first)).encode(), described("FIRST.ZIP").encode(),
                        uploaded("SECOND.ZIP", len(second)).encode()]


def test_received_into_the_upload_directory_itself(bbs):
    data = zip_bytes([("FILE_ID.DIZ", DIZ)])
    bbs.config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    bbs.config["DIZ_IMPORT"] = "Y"
    bbs.write("UL/GAME.ZIP", data)
    bbs.standard([JOHN], 0, [hs_line("H", len(data), "C:\\UL\\GAME.ZIP"),
                             hs_line("H", 100, "C:\\UL\\ABSENT.ZIP")])
    r = bbs.run_answering(lambda n: "typed")
    assert r.code == 0, r.screen
    assert r.described == ["ABSENT.ZIP"]
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        record("GAME.ZIP", len(data), DESCRIPTION), record("ABSENT.ZIP", 100, "typed")]


def link_tar():
    return archive("tar", [("FILE_ID.DIZ", ("link", "/etc/passwd"))])


def bomb():
    return zip_bytes([("FILE_ID.DIZ", bytes(64 << 20))])


def many_entries():
    return zip_bytes([(f"F{i:06d}", b"") for i in range(100_000)] + [("FILE_ID.DIZ", DIZ)],
                     method=0)


def truncated():
    whole = archive("tar.gz", [("FILLER.BIN", os.urandom(20000)), ("FILE_ID.DIZ", DIZ)])
    return whole[:len(whole) * 3 // 4]


HOSTILE = [
    ("entry outside the archive", lambda: zip_bytes([("../../FILE_ID.DIZ", DIZ)])),
    ("rooted entry", lambda: zip_bytes([("/FILE_ID.DIZ", DIZ)])),
    ("symbolic link entry", link_tar),
    ("64 MiB of zeros", bomb),
    ("100,000 entries", many_entries),
    ("truncated", truncated),
    ("plain text named .ZIP", lambda: b"This is not an archive at all.\r\n" * 40),
    ("encrypted entry", lambda: archive("zip-encrypted", [("FILE_ID.DIZ", DIZ)])),
    ("empty file", lambda: b""),
]


@pytest.mark.parametrize("name,make", HOSTILE, ids=[c[0] for c in HOSTILE])
def test_hostile_archives_give_no_description(bbs, tmp_path, name, make):
    data = make()
    tree(bbs, [("GAME.ZIP", data)])
    outside = set(os.listdir(tmp_path))
    before = bbs.snapshot()
    r = run_collecting(bbs, lambda n: "typed by the caller")
    assert r.code == 0, r.screen
    assert r.described == ["GAME.ZIP"]
    assert notice("GAME.ZIP") not in r.everything
    assert bbs.read("UL/ULDIR.DAT") == record("GAME.ZIP", len(data), "typed by the caller")
    assert described("GAME.ZIP").encode() not in bbs.read("BBS/SYSOP.LOG")
    # Nothing written anywhere: the tree changed as any run changes it.
    after = bbs.snapshot()
    after.pop("DOOR/.tovra/TOVRA.DON")  # the note of what the run did of HS.LOG
    assert after.pop("UL/GAME.ZIP") == before.pop("HSUP/GAME.ZIP")
    for changed in ("UL/ULDIR.DAT", "BBS/SYSOP.LOG", "BBS/USERS.LST"):
        after.pop(changed)
        before.pop(changed)
    assert after == before
    assert set(os.listdir(tmp_path)) == outside
    for where in (tmp_path, bbs.path("DOOR")):
        for dirpath, _, files in os.walk(where):
            assert "FILE_ID.DIZ" not in {f.upper() for f in files}, dirpath


@pytest.mark.parametrize("value", [None, "N", "y", "YES"])
def test_key_off_leaves_the_run_as_it_was(tmp_path, value):
    """The whole run over archives with a DIZ, with the key absent or not
    "Y", is byte for byte the run over plain files of the same sizes."""
    from bbs import Bbs
    data = [("GAME.ZIP", zip_bytes([("FILE_ID.DIZ", DIZ)])),
            ("DOC.ZIP", archive("tar.gz", [("FILE_ID.DIZ", b"docs")]))]
    plain = [(name, bytes(len(d))) for name, d in data]
    runs = []
    for files in (data, plain):
        bbs = Bbs(tmp_path / ("archives" if files is data else "plain") / "c")
        tree(bbs, files, diz_import=value)
        r = run_collecting(bbs, lambda n: "typed for " + n)
        assert r.code == 0, r.screen
        snapshot = invariants.comparable(bbs.snapshot())
        for name, _ in files:
            snapshot.pop("UL/" + name)
        runs.append((r.everything, r.screen, r.described, snapshot))
    assert runs[0] == runs[1]
    assert runs[0][2] == ["GAME.ZIP", "DOC.ZIP"]
