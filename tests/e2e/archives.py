"""Archives for the end-to-end tests of the FILE_ID.DIZ import, made by the
tests themselves: Python's zipfile and tarfile, and Debian's 7zz (7z,
encrypted zip, WIM), lha (LHA), gcab (cab), arj (ARJ) and arc (ARC), each
run in a scratch folder."""
import io
import os
import subprocess
import tarfile
import tempfile
import zipfile
from system_tools import tool, tool_env

WHEN = (1995, 3, 5, 14, 5, 0)


def zip_bytes(entries, method=zipfile.ZIP_DEFLATED, level=None):
    """A zip of (name, data) entries in order; data None makes a folder,
    ("link", target) a symbolic link; `level` the deflate level (zlib's
    default when None)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method, compresslevel=level) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name + ("/" if data is None else ""), WHEN)
            info.compress_type = method
            info.create_system = 3
            if data is None:
                info.external_attr = 0o40755 << 16 | 0x10
                data = b""
            elif isinstance(data, tuple):
                info.external_attr = 0o120777 << 16
                data = data[1].encode()
            else:
                info.external_attr = 0o100644 << 16
            z.writestr(info, data)
    return out.getvalue()


def tar_bytes(entries, compression=""):
    """A tar ("", "gz", "bz2", "xz") of (name, data) entries in order; data
    ("link", target) makes a symbolic link."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:" + compression, format=tarfile.GNU_FORMAT) as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime = 794412300
            if isinstance(data, tuple):
                info.type = tarfile.SYMTYPE
                info.linkname = data[1]
                t.addfile(info)
            else:
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def tool_bytes(kind, entries):
    """An archive of plain (name, data) entries made by a Debian tool:
    "7z", "zip-7zz" (a zip by 7-Zip), "zip-encrypted", "wim" (7zz), "lzh" (lha), "cab" (gcab), "arj",
    "arj-m4" (arj, its default method or method 4), "arc" (arc; ARC keeps
    no folders and sorts its entries by name)."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "src")
        for name, data in entries:
            p = os.path.join(src, name)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(data)
        names = [name for name, _ in entries]
        made = os.path.join(d, "made." + kind.split("-")[0])
        command = {
            "7z": ["7zz", "a", "-t7z", made],
            "zip-7zz": ["7zz", "a", "-tzip", "-mx=9", made],
            "zip-encrypted": ["7zz", "a", "-tzip", "-pSECRET", made],
            "lzh": ["lha", "a", made],
            "cab": ["gcab", "-c", made],
            "wim": ["7zz", "a", "-twim", made],
            "arj": ["arj", "a", "-y", made],
            "arj-m4": ["arj", "a", "-y", "-m4", made],
            "arc": ["arc", "a", made],
        }[kind]
        program = tool(command[0])
        assert program, f"{command[0]} is missing: bash .ci/install-deps"
        subprocess.run([program] + command[1:] + names, cwd=src, env=tool_env(d), check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(made, "rb") as f:
            return f.read()


def repeated(kind, count, last):
    """An "arj" or "arc" archive of `count` copies of one entry (F.TXT, as
    the tool wrote it) and then the entry `last` (name, data): how a test
    gets 10,000 entries without waiting for the tool to add 10,000 files."""
    one = tool_bytes(kind, [("F.TXT", b"x")])
    end = tool_bytes(kind, [last])
    if kind == "arc":
        # Entries one after another, and the end mark 0x1A 0.
        return one[:-2] * count + end[:-2] + b"\x1a\x00"
    # The archive's header (its mark, size, the header, its CRC and an
    # empty extended header), the entries, and the end mark 0x60 0xEA 0 0.
    def head(b):
        return 4 + int.from_bytes(b[2:4], "little") + 4 + 2
    return one[:head(one)] + one[head(one):-4] * count + end[head(end):-4] + b"\x60\xea\x00\x00"


def archive(kind, entries):
    """An archive of the kind ("zip", "zip-stored", "zip-level-N", "tar", "tar.gz",
    "tar.bz2", "tar.xz", or one of tool_bytes)."""
    if kind == "zip":
        return zip_bytes(entries)
    if kind == "zip-stored":
        return zip_bytes(entries, zipfile.ZIP_STORED)
    if kind.startswith("zip-level-"):
        return zip_bytes(entries, level=int(kind[len("zip-level-"):]))
    if kind.startswith("tar"):
        return tar_bytes(entries, kind[4:])
    return tool_bytes(kind, entries)
