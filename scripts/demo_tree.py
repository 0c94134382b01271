#!/usr/bin/env python3
"""Lays out a small TAG BBS tree for a demonstration run of TOVRA, and
shows afterwards what the run changed.

    demo_tree.py make DIR    lays out DIR (served to TOVRA as drive C:)
    demo_tree.py show DIR    prints the moved files and the sysop log
"""
import os
import struct
import sys

USER, UPLOAD = 585, 147


def real6(n):
    if n == 0:
        return bytes(6)
    k = n.bit_length() - 1
    frac = (n - (1 << k)) << (39 - k)
    return bytes([129 + k]) + frac.to_bytes(5, "little")


def text(s, width):
    b = s.encode("latin-1")[:width]
    return bytes([len(b)]) + b + bytes(width - len(b))


def user(name, kbytes, count):
    rec = bytearray(USER)
    rec[0:1 + len(name)] = text(name, len(name))
    rec[452:458] = real6(kbytes)
    struct.pack_into("<H", rec, 474, count)
    return bytes(rec)


def upload(name, desc, blocks, uploader, date, day):
    return (text(name, 12) + text(desc, 78) + struct.pack("<HBH", 0, 0, blocks) +
            text(uploader, 36) + text(date, 8) + struct.pack("<HBB", day, 1, 0))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make(root):
    crlf = lambda *lines: "".join(l + "\r\n" for l in lines).encode("latin-1")
    write(f"{root}/DOOR/tovra.cfg", crlf(
        "COMPORT = 1", "TAG_UL_DIR = C:\\UL\\", "ULDIR_DAT = ULDIR.DAT",
        "USER_LST_PATH = C:\\BBS\\USERS.LST", "CALLER_LOG_PATH = C:\\BBS\\CALLER.LOG",
        "SYSOP_LOG_PATH = C:\\BBS\\SYSOP.LOG", "HS_UL_DIR = C:\\HSLINK\\UP\\",
        "KILL_BAD_UL = Y", "INACTIVE_TIME = 3"))
    write(f"{root}/BBS/USERS.LST", user("SYSOP", 0, 0) + user("ADA LOVELACE", 1234, 17) +
          user("JOHN SMITH", 50, 2))
    write(f"{root}/BBS/CALLER.LOG", crlf("12/21/26 09:12 1 John Smith #2 Leeds",
                                         "12/22/26 10:03 2 Ada Lovelace #1 London"))
    write(f"{root}/BBS/SYSOP.LOG", crlf("12/22/26 10:03 Ada Lovelace logged on"))
    write(f"{root}/UL/ULDIR.DAT",
          upload("ENGINE.TXT", "?", 80, "Ada Lovelace", "12/01/26", 15309) +
          upload("PICS.ZIP", "?", 400, "John Smith", "12/21/26", 15329))
    write(f"{root}/HSLINK/UP/NOTES.ZIP", os.urandom(40000))
    write(f"{root}/HSLINK/UP/BERNOUL.PAS", b"program Bernoulli;\r\n" * 60)
    write(f"{root}/HSLINK/UP/BROKEN.ARJ", os.urandom(777))
    write(f"{root}/DOOR/HS.LOG", crlf(
        "; HS/Link transfer log",
        "H 40000 2 3 4 5 6 7 8 9 C:\\HSLINK\\UP\\NOTES.ZIP",
        "E 777 2 3 4 5 6 7 8 9 C:\\HSLINK\\UP\\BROKEN.ARJ",
        "H 1200 2 3 4 5 6 7 8 9 C:\\HSLINK\\UP\\BERNOUL.PAS"))


def show(root):
    print("Files in the BBS upload directory C:\\UL\\:", ", ".join(sorted(os.listdir(f"{root}/UL"))))
    print("Left in the HS/Link directory:", ", ".join(sorted(os.listdir(f"{root}/HSLINK/UP"))) or "nothing")
    print("\nSYSOP.LOG:")
    print(open(f"{root}/BBS/SYSOP.LOG", "rb").read().decode("latin-1").replace("\r\n", "\n"), end="")


if __name__ == "__main__":
    {"make": make, "show": show}[sys.argv[1]](sys.argv[2])
