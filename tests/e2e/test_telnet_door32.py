"""Whole upload runs over a telnet connection (TOVRA_LINE=telnet:N) and over
the lines that a DOOR32.SYS drop file names (TOVRA_LINE=door32:PATH), and
the drop files that name no line."""
import os
import pty
import select
import subprocess
import time
import tty

import pexpect.fdpexpect
import pytest

from bbs import (FAKETIME, TIMEOUT, UPLOAD_SIZE, StraceLog, crlf, hs_line, loopback_connection,
                 split_records, start_in_door, strace_wrapper, upload_record, user_record)

WHEN = "1995-03-05 14:05:00"
MARCH_5_1995 = 3715  # day number of 5 March 1995
JOHN = user_record("JOHN SMITH", kbytes=1234, count=7)

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA, TTYPE, NAWS = 1, 3, 24, 31

# A file name with the byte 0xFF in it: the prompt that names it goes over
# telnet with that byte doubled.
ODD_NAME = b"A\xff.ZIP"
PROMPT = b"Enter the description for %s\r\n=>"


def new_record(name, blocks, description):
    return upload_record(name.decode("latin-1"), description, blocks, "John Smith", "03/05/95",
                         MARCH_5_1995, 1)


def two_uploads(bbs):
    """A tree where John Smith has received ODD_NAME (40000 bytes) and
    B.ZIP (1000 bytes)."""
    for name, size in ((ODD_NAME, 40000), (b"B.ZIP", 1000)):
        with open(os.path.join(os.fsencode(bbs.path("HSUP")), name), "wb") as f:
            f.write(bytes(range(256)) * (size // 256) + bytes(size % 256))
    bbs.standard([JOHN], 0, [
        hs_line("H", 40000, "C:\\HSUP\\" + ODD_NAME.decode("latin-1")),
        hs_line("H", 1000, "C:\\HSUP\\B.ZIP")])


def check_two_uploads(bbs, first, second):
    assert split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE) == [
        new_record(ODD_NAME, 313, first), new_record(b"B.ZIP", 8, second)]
    assert os.path.exists(os.path.join(os.fsencode(bbs.path("UL")), ODD_NAME))
    assert os.path.exists(bbs.path("UL", "B.ZIP"))


def start(bbs, line, pass_fds=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
          wrapper=None):
    """Starts the program in the tree's door directory, the clock at WHEN
    (or as `wrapper` sets it)."""
    return start_in_door(bbs, line, pass_fds=pass_fds, stdin=stdin, stdout=stdout,
                         wrapper=wrapper or [FAKETIME, WHEN])


def traced(log, drop):
    """The wrapper that traces the calls on the drop file `drop` into `log`."""
    return strace_wrapper(log, [str(drop)], [], when=WHEN)


def opened_once(log, drop):
    """Asserts that the traced run opened the drop file once."""
    opens = [c for c in StraceLog(log).calls() if c[0] in ("open", "openat", "openat2")]
    assert len(opens) == 1, opens
    assert str(drop) in opens[0][1]


class TelnetCaller:
    """The caller's end of a telnet connection. What arrives is split into
    the characters (0xFF doubled is one 0xFF) and the telnet commands."""

    def __init__(self, sock):
        self.sock = sock
        self.raw = b""
        self.data = b""
        self.commands = []
        self.closed = False
        self._pending = b""
        self._pos = 0

    def send(self, raw):
        self.sock.sendall(raw)

    def _feed(self, chunk):
        self.raw += chunk
        buf = self._pending + chunk
        i = 0
        while i < len(buf):
            if buf[i] != IAC:
                self.data += buf[i:i + 1]
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                self.data += b"\xff"
                i += 2
            elif cmd in (WILL, WONT, DO, DONT):
                if i + 2 >= len(buf):
                    break
                self.commands.append(buf[i:i + 3])
                i += 3
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                self.commands.append(buf[i:end + 2])
                i = end + 2
            else:
                self.commands.append(buf[i:i + 2])
                i += 2
        self._pending = buf[i:]

    def _read(self, deadline):
        ready, _, _ = select.select([self.sock], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return
        try:
            chunk = self.sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if chunk:
            self._feed(chunk)
        else:
            self.closed = True

    def expect(self, text):
        """Waits for the characters `text`; returns those that came before."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            at = self.data.find(text, self._pos)
            if at >= 0:
                before = self.data[self._pos:at]
                self._pos = at + len(text)
                return before
            assert not self.closed and time.monotonic() < deadline, (text, self.data[self._pos:])
            self._read(deadline)

    def read_to_end(self):
        """Everything until the door closes the connection."""
        deadline = time.monotonic() + TIMEOUT
        while not self.closed and time.monotonic() < deadline:
            self._read(deadline)
        assert self.closed
        rest = self.data[self._pos:]
        self._pos = len(self.data)
        return rest


def telnet_upload(bbs, line_for, wrapper=None):
    """A whole upload with the caller on a telnet connection: he negotiates
    (DO ECHO, WILL NAWS and its subnegotiation, DO TTYPE), types 0xFF (as
    IAC IAC) in his first answer and ends it with CR LF, the second with
    CR NUL. `line_for(descriptor)` gives TOVRA_LINE for the door's end."""
    two_uploads(bbs)
    door, sock = loopback_connection()
    with sock:
        proc = start(bbs, line_for(door.fileno()), pass_fds=[door.fileno()], wrapper=wrapper)
        door.close()  # the program holds the door's end now
        caller = TelnetCaller(sock)
        caller.send(bytes([IAC, DO, ECHO, IAC, WILL, NAWS, IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE,
                           IAC, DO, TTYPE]))
        caller.expect(b"TOVRA TAG/HS-Link interface v1.0\r\n")
        caller.expect(PROMPT % ODD_NAME)
        caller.send(b"Nice " + bytes([IAC, IAC]) + b"game\r\n")
        # The echo, the end of the line and the blank line after an answer.
        assert caller.expect(PROMPT % b"B.ZIP") == b"Nice game\r\n\r\n"
        caller.send(b"Second\r\x00")
        rest = caller.read_to_end()
        screen, errors = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 0, (screen, errors)
    assert b"Caught" not in errors, errors
    assert rest.startswith(b"Second\r\n\r\n")
    # Offered ECHO and SUPPRESS-GO-AHEAD (the caller's DO ECHO takes up the
    # first), refused the caller's NAWS and TTYPE, nothing else.
    assert caller.commands == [bytes([IAC, WILL, ECHO]), bytes([IAC, WILL, SGA]),
                               bytes([IAC, DONT, NAWS]), bytes([IAC, WONT, TTYPE])]
    assert b"Enter the description for A\xff\xff.ZIP\r\n" in caller.raw
    # 0xFF is a control code to the prompt: not typed, not echoed.
    check_two_uploads(bbs, "Nice game", "Second")
    assert b"Reading HS.LOG...\r\n" in screen


def test_whole_upload_over_telnet(bbs):
    telnet_upload(bbs, lambda fd: f"telnet:{fd}")


# Each whole run on a drop file is traced: the door reads the drop file once,
# however many of its parts ask where the caller's line is.

def test_whole_upload_over_telnet_from_a_drop_file(bbs, tmp_path):
    drop = tmp_path / "DOOR32.SYS"
    log = tmp_path / "strace.log"

    def line_for(fd):
        drop.write_bytes(crlf("2", str(fd), "38400", "TAG BBS", "1", "John Smith", "Johnny",
                              "50", "60", "1", "3"))
        return f"door32:{drop}"

    telnet_upload(bbs, line_for, wrapper=traced(log, drop))
    opened_once(log, drop)


def test_whole_upload_on_standard_io_from_a_drop_file(bbs, tmp_path):
    two_uploads(bbs)
    drop = tmp_path / "DOOR32.SYS"
    log = tmp_path / "strace.log"
    drop.write_bytes(b"0\n0\n38400\nTAG BBS\n1\nJohn Smith\nJohnny\n50\n60\n1\n3\n")
    master, slave = pty.openpty()
    tty.setraw(slave)
    try:
        proc = start(bbs, f"door32:{drop}", stdin=slave, stdout=slave, wrapper=traced(log, drop))
        caller = pexpect.fdpexpect.fdspawn(master, timeout=TIMEOUT, encoding=None)
        caller.expect_exact(PROMPT % ODD_NAME)
        caller.send(b"On the pty\r")
        caller.expect_exact(PROMPT % b"B.ZIP")
        caller.send(b"Second\r")
        # The local screen is standard error; standard output carries only
        # what the caller is sent.
        _, screen = proc.communicate(timeout=TIMEOUT)
        caller.expect_exact(b"Second\r\n")
    finally:
        os.close(slave)
        os.close(master)
    assert proc.returncode == 0, screen
    assert b"Caught" not in screen, screen
    check_two_uploads(bbs, "On the pty", "Second")
    assert b"Reading HS.LOG...\r\n" in screen
    assert b"Enter the description for B.ZIP" in screen
    assert b"Reading HS.LOG" not in caller.before
    opened_once(log, drop)


BAD_DROP_FILES = [
    ("missing", None, "No such file or directory"),
    ("empty", b"", "the drop file has fewer than 2 lines"),
    ("one line", b"2\r\n", "the drop file has fewer than 2 lines"),
    ("type not a number", b"telnet\r\n5\r\n", "line 1 of the drop file, the comm type, is not a number"),
    ("handle not a number", b"2\r\nfive\r\n", "line 2 of the drop file, the handle, is not a number"),
    ("unknown type", b"3\r\n5\r\n", "comm type 3 of the drop file is unknown"),
    ("telnet, negative handle", b"2\r\n-1\r\n", "handle -1 of the drop file is not a descriptor"),
    ("serial, negative handle", b"1\r\n-1\r\n", "handle -1 of the drop file is not a descriptor"),
    ("telnet, handle not open", b"2\r\n99\r\n", "handle 99: Bad file descriptor"),
]


@pytest.mark.parametrize("content,reason", [c[1:] for c in BAD_DROP_FILES],
                         ids=[c[0] for c in BAD_DROP_FILES])
def test_drop_file_that_names_no_line_exits_6(bbs, tmp_path, content, reason):
    two_uploads(bbs)
    drop = tmp_path / "DOOR32.SYS"
    if content is not None:
        drop.write_bytes(content)
    before = bbs.snapshot()
    proc = start(bbs, f"door32:{drop}")
    screen, errors = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 6, (screen, errors)
    assert screen.endswith(f"Cannot open the caller's line door32:{drop}: {reason}\r\n".encode())
    assert bbs.snapshot() == before
