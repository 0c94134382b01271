"""A scratch TAG BBS tree for the end-to-end tests, and the program run
over it with a pseudo-terminal as the caller's line.

Records are built here with their own encoder (struct), independently of
the program's code, so that the two check each other.
"""
import os
import pty
import shutil
import struct
import subprocess
import sys
import termios
import tty

import pexpect
import pexpect.fdpexpect

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("TOVRA_BIN", os.path.join(ROOT, "build", "tovra"))
FAKETIME = shutil.which("faketime") or "/usr/bin/faketime"
TIMEOUT = 30

USER_SIZE = 585
UPLOAD_SIZE = 147


# --- six-byte reals ---------------------------------------------------------

def real6(n):
    """The six bytes of the integer n (exact for |n| < 2**40)."""
    if n == 0:
        return bytes(6)
    sign = 0x80 if n < 0 else 0
    m = abs(n)
    k = m.bit_length() - 1
    frac = (m - (1 << k)) << (39 - k)
    return bytes([129 + k]) + (frac & 0xFFFFFFFFFF).to_bytes(5, "little")[:4] + bytes(
        [((frac >> 32) & 0x7F) | sign])


def real6_value(b):
    if b[0] == 0:
        return 0
    frac = int.from_bytes(b[1:5], "little") | ((b[5] & 0x7F) << 32)
    v = ((1 << 39) + frac) * 2 ** (b[0] - 129) / (1 << 39)
    return -v if b[5] & 0x80 else v


# --- records ------------------------------------------------------------------

def text_field(text, width):
    data = text.encode("latin-1") if isinstance(text, str) else text
    data = data[:width]
    return bytes([len(data)]) + data + bytes(width - len(data))


def user_record(name, kbytes=0, count=0, held=False, fill=0x5A):
    rec = bytearray([fill]) * USER_SIZE
    name_b = name.encode("latin-1")
    rec[0] = len(name_b)
    rec[1:1 + len(name_b)] = name_b
    rec[452:458] = real6(kbytes) if isinstance(kbytes, int) else kbytes
    struct.pack_into("<H", rec, 474, count)
    rec[514] = (rec[514] | 0x40) if held else (rec[514] & ~0x40)
    return bytes(rec)


def upload_record(file_name, description, blocks, uploader, date_text, day_number, flags,
                  word92=0, byte94=0, byte146=0):
    return (text_field(file_name, 12) + text_field(description, 78) +
            struct.pack("<HBH", word92, byte94, blocks) + text_field(uploader, 36) +
            text_field(date_text, 8) + struct.pack("<HBB", day_number, flags, byte146))


def split_records(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def crlf(*lines):
    return b"".join((l.encode("latin-1") if isinstance(l, str) else l) + b"\r\n" for l in lines)


def hs_line(code, size, dos_path):
    """A transfer log line: outcome code, then ten words, the size first and
    the path tenth."""
    return f"{code} {size} 0 1 2 3 4 5 6 7 {dos_path} 9600"


# --- the tree -----------------------------------------------------------------

class Bbs:
    """A BBS tree under `root`, served to the program as drive C:.

    C:\\DOOR   the program's directory: HS.LOG and tovra.cfg
    C:\\BBS    USERS.LST, CALLER.LOG, SYSOP.LOG
    C:\\UL\\    the BBS upload directory, with ULDIR.DAT
    C:\\HSUP\\  where HS/Link received the files
    """

    def __init__(self, root):
        self.root = str(root)
        for d in ("DOOR", "BBS", "UL", "HSUP"):
            os.makedirs(self.path(d), exist_ok=True)
        self.config = {
            "COMPORT": "1",
            "LOCKED_BAUD": "38400",
            "TAG_UL_DIR": "C:\\UL\\",
            "ULDIR_DAT": "ULDIR.DAT",
            "USER_LST_PATH": "C:\\BBS\\USERS.LST",
            "CALLER_LOG_PATH": "C:\\BBS\\CALLER.LOG",
            "SYSOP_LOG_PATH": "C:\\BBS\\SYSOP.LOG",
            "HS_UL_DIR": "C:\\HSUP\\",
            "KILL_BAD_UL": "Y",
            "INACTIVE_TIME": "5",
        }

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, rel, data):
        p = self.path(*rel.split("/"))
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, "wb") as f:
            f.write(data.encode("latin-1") if isinstance(data, str) else data)
        return p

    def read(self, rel):
        with open(self.path(*rel.split("/")), "rb") as f:
            return f.read()

    def write_config(self):
        self.write("DOOR/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in self.config.items())))

    def standard(self, users, caller_index, hs_lines, uploads=b"", sysop_log=b"Earlier line\r\n"):
        """Writes a whole tree: the users, a caller log whose last line names
        record `caller_index`, the transfer log, the data file and the log."""
        self.write_config()
        self.write("BBS/USERS.LST", b"".join(users))
        self.write("BBS/CALLER.LOG", crlf("03/04/95 10:00 1 Earlier Caller #7 Paris",
                                          f"03/05/95 14:00 1 Some One #{caller_index} Lyon"))
        self.write("BBS/SYSOP.LOG", sysop_log)
        self.write("UL/ULDIR.DAT", uploads)
        self.write("DOOR/HS.LOG", crlf(*hs_lines))

    def snapshot(self):
        """Every file of the tree with its bytes."""
        out = {}
        for dirpath, _, files in os.walk(self.root):
            for f in files:
                p = os.path.join(dirpath, f)
                with open(p, "rb") as fh:
                    out[os.path.relpath(p, self.root)] = fh.read()
        return out

    def env(self, line):
        env = {k: v for k, v in os.environ.items() if not k.startswith("TOVRA_")}
        env.update({"TOVRA_DRIVE_C": self.root, "TOVRA_LINE": line, "TZ": "UTC",
                    "LANG": "C", "LC_ALL": "C"})
        env.pop("OUTBUFF", None)
        return env

    def start(self, when="1995-03-05 14:05:00", cwd="DOOR", line=None, extra_env=None):
        """Starts the program with a pseudo-terminal as the caller's line."""
        return Run(self, when, cwd, line, extra_env)

    def run(self, answers=(), when="1995-03-05 14:05:00", **kw):
        """Runs the program, answering each description prompt in turn."""
        r = self.start(when, **kw)
        for a in answers:
            r.caller.expect_exact("=>")
            r.caller.send(a + "\r")
        return r.finish()


class Run:
    def __init__(self, bbs, when, cwd, line, extra_env):
        # The test keeps its own end of the slave open until the program has
        # ended, so that reading the master never sees "no slave" before the
        # program has opened its line.
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.line = os.ttyname(self.slave) if line is None else line
        env = bbs.env(self.line)
        if extra_env:
            env.update(extra_env)
        self.proc = subprocess.Popen(
            [FAKETIME, when, BINARY], cwd=bbs.path(cwd), env=env,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.caller = pexpect.fdpexpect.fdspawn(self.master, timeout=TIMEOUT, encoding=None)
        self.screen = b""
        self.errors = b""
        self.code = None

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def finish(self):
        out, err = self.proc.communicate(timeout=TIMEOUT)
        self.screen, self.errors = out, err
        self.code = self.proc.returncode
        os.close(self.slave)
        if self.master is not None:
            self.received = self._drain()
            os.close(self.master)
            self.master = None
        assert b"Caught" not in err, err
        return self

    def _drain(self):
        data = self.caller.before or b""
        try:
            while True:
                chunk = self.caller.read_nonblocking(65536, timeout=0.2)
                if not chunk:
                    break
                data += chunk
        except (pexpect.EOF, pexpect.TIMEOUT, OSError):
            pass
        return data
