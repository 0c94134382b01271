"""Real callers' clients: a telnet client from Debian against a listener of
the test's own, what a caller's terminal sends for one key on every kind of
line, the door on a terminal that is both the caller's line and its
standard error, a local screen that takes nothing, and the bounds of what a
hostile telnet client can make the program hold and do."""
import contextlib
import io
import os
import pty
import re
import select
import shlex
import socket
import subprocess
import threading
import tty
import zlib

import pexpect
import pexpect.fdpexpect
import pytest

from bbs import (BINARY, FAKETIME, STRACE, TIMEOUT, UPLOAD_SIZE, Bbs, faketime_env, hs_line,
                 loopback_connection, split_records, start_in_door, user_record, wait_for)
from system_tools import tool

WHEN = "1995-03-05 14:05:00"
# The clock a minute for each second: the 60-second send time-out and the
# idle minutes pass at once.
FAST = [FAKETIME, "-f", "@" + WHEN + " x60"]
TELNET = tool("inetutils-telnet") or "/usr/bin/inetutils-telnet"
GNU_TIME = "/usr/bin/time"
SOCAT = tool("socat") or "/usr/bin/socat"

IAC, DONT, DO, WONT, WILL, SB, SE, DM = 255, 254, 253, 252, 251, 250, 240, 242
ECHO, SGA, COMPRESS2 = 1, 3, 86

NAMES = (b"ONE.ZIP", b"TWO.ZIP")
PROMPT = b"Enter the description for %s\r\n=>"


def two_files(bbs, inactive_time="5"):
    """A tree where John Smith has received ONE.ZIP and TWO.ZIP: two prompts."""
    for name in NAMES:
        bbs.write("HSUP/" + name.decode(), bytes(1000))
    bbs.config["INACTIVE_TIME"] = inactive_time
    bbs.standard([user_record("JOHN SMITH")], 0,
                 [hs_line("H", 1000, "C:\\HSUP\\" + n.decode()) for n in NAMES])


def descriptions(bbs):
    """The descriptions of the records in the upload directory data file."""
    return [r[14:14 + r[13]] for r in split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)]


# --- a real telnet client -------------------------------------------------------

@pytest.mark.parametrize("bbs_negotiates", [False, True],
                         ids=["door_negotiates", "bbs_negotiated_first"])
def test_a_real_telnet_client_sees_one_echo_of_each_key(bbs, bbs_negotiates):
    """inetutils' telnet starts in line mode with its own local echo; the
    door's offers (WILL ECHO, WILL SUPPRESS-GO-AHEAD) put it in character
    mode, whether the BBS that accepted the call negotiated first or not."""
    two_files(bbs)
    with socket.create_server(("127.0.0.1", 0)) as listener:
        client = pexpect.spawn(TELNET, ["127.0.0.1", str(listener.getsockname()[1])],
                               timeout=TIMEOUT)
        door, _ = listener.accept()
    try:
        with door:
            if bbs_negotiates:
                door.sendall(bytes([IAC, WILL, ECHO, IAC, WILL, SGA]))
                door.settimeout(TIMEOUT)
                answers = b""
                while len(answers) < 6:
                    answers += door.recv(64)
                assert answers == bytes([IAC, DO, ECHO, IAC, DO, SGA])
            proc = start_in_door(bbs, f"telnet:{door.fileno()}", pass_fds=[door.fileno()])
        client.expect_exact(PROMPT % NAMES[0])
        # Each key is echoed once, by the door alone, before the next is typed.
        screen = b""
        for key, echo in ((b"N", b"N"), (b"i", b"i"), (b"c", b"c"), (b"x", b"x"),
                          (b"\x7f", b"\b \b"), (b"e", b"e")):
            client.send(key)
            client.expect_exact(echo)
            screen += client.before + client.after
        client.send(b"\r")  # the client sends CR NUL
        client.expect_exact(PROMPT % NAMES[1])
        screen += client.before
        assert screen == b"Nicx\b \be\r\n\r\n"
        client.send(b"Second\r")
        client.expect(pexpect.EOF)
        assert client.before == b"Second\r\n\r\nConnection closed by foreign host.\r\n"
        out, err = proc.communicate(timeout=TIMEOUT)
    finally:
        client.close(force=True)
    assert proc.returncode == 0, (out, err)
    assert b"Caught" not in err, err
    assert descriptions(bbs) == [b"Nice", b"Second"]


# --- what a caller's terminal sends, on every kind of line ----------------------

URGENT = object()  # the next piece goes as TCP urgent data

# What the caller sends at each of the two prompts, and the two descriptions
# stored. A Synch is IAC DM with the DM sent urgent, as telnet clients send it.
KEY_CASES = [
    ("arrows Delete Home End function keys",
     [b"ab\x1b[Ac\x1b[B\x1b[C\x1b[Dd\x1b[3~\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[H\x1b[F"
      b"\x1b[11~\x1b[15~\x1b[24~\x1b[1;5C\x1b[3;2~e\r"], [b"two\r"], [b"abcde", b"two"]),
    ("the same keys in SS3 form",
     [b"ab\x1bOAc\x1bOB\x1bOC\x1bODd\x1bOH\x1bOF\x1bOP\x1bOQ\x1bOR\x1bOSe\r"], [b"two\r"],
     [b"abcde", b"two"]),
    ("CR LF", [b"one\r\n"], [b"two\r\n"], [b"one", b"two"]),
    ("LF alone", [b"one\n"], [b"two\n"], [b"one", b"two"]),
    ("CR NUL", [b"one\r\0"], [b"two\r\0"], [b"one", b"two"]),
    ("Synch", [URGENT, bytes([IAC, DM]), b"after\r"], [b"two\r"], [b"after", b"two"]),
]


class PtyCaller:
    """The caller on a pseudo-terminal line (urgent data is plain bytes there)."""

    def __init__(self, bbs, line_kind):
        self.run = bbs.start()
        self.caller = self.run.caller

    def send(self, data, urgent=False):
        self.caller.send(data)

    def finish(self):
        return self.run.finish().code


class SocketCaller:
    """The caller on a TCP connection that the program has as `fd:N` or
    `telnet:N`; what it is sent is read with pexpect."""

    def __init__(self, bbs, line_kind):
        door, self.sock = loopback_connection()
        with door:
            self.proc = start_in_door(bbs, f"{line_kind}:{door.fileno()}",
                                      pass_fds=[door.fileno()])
        self.caller = pexpect.fdpexpect.fdspawn(self.sock.fileno(), timeout=TIMEOUT)

    def send(self, data, urgent=False):
        if urgent:
            assert self.sock.send(data, socket.MSG_OOB) == len(data)
        else:
            self.sock.sendall(data)

    def finish(self):
        out, err = self.proc.communicate(timeout=TIMEOUT)
        self.sock.close()
        assert b"Caught" not in err, err
        return self.proc.returncode


CALLERS = {"pty": PtyCaller, "fd": SocketCaller, "telnet": SocketCaller}


@pytest.mark.parametrize("line_kind", list(CALLERS))
@pytest.mark.parametrize("first,second,stored", [c[1:] for c in KEY_CASES],
                         ids=[c[0].replace(" ", "_") for c in KEY_CASES])
def test_what_the_callers_terminal_sends(bbs, line_kind, first, second, stored):
    two_files(bbs)
    caller = CALLERS[line_kind](bbs, line_kind)
    for name, answer in zip(NAMES, (first, second)):
        caller.caller.expect_exact(PROMPT % name)
        urgent = False
        for piece in answer:
            if piece is URGENT:
                urgent = True
                continue
            caller.send(piece, urgent)
            urgent = False
    assert caller.finish() == 0
    assert descriptions(bbs) == stored


# --- the caller's terminal as the local screen ----------------------------------

def whole_stream(bbs, answers, **kw):
    """Runs the program, answering each prompt in turn; the run, with
    everything the caller received in `stream`."""
    r = bbs.start(**kw)
    r.caller.logfile_read = io.BytesIO()
    for a in answers:
        r.caller.expect_exact(b"=>")
        r.caller.send(a)
    r.finish()
    r.stream = r.caller.logfile_read.getvalue()  # the drain at the end included
    return r


def test_stdio_with_standard_error_on_the_callers_terminal(bbs, tmp_path):
    """A BBS that gives the door its pseudo-terminal as standard input,
    output and error: the caller sees exactly what a caller sees whose
    door has its local screen elsewhere, each text once."""
    apart_bbs = Bbs(tmp_path / "apart")
    for tree in (bbs, apart_bbs):
        two_files(tree)
    answers = [b"Helo\x7flo\r", b"World\r"]
    apart = whole_stream(apart_bbs, answers, stdio=True)
    same = whole_stream(bbs, answers, stdio=True, screen_on_line=True)
    assert apart.code == 0 and same.code == 0
    assert b"Reading HS.LOG...\r\n" in apart.screen  # the local screen, elsewhere
    assert same.stream == apart.stream
    for text in (b"TOVRA door kit", b"Reading HS.LOG", b"\x1b[2J"):
        assert text not in same.stream
    for name in NAMES:
        assert same.stream.count(b"Enter the description for " + name) == 1
    assert same.stream.count(b"=>Helo\b \blo\r\n") == 1
    assert descriptions(bbs) == [b"Hello", b"World"]



# --- the caller's connection as standard output (socat's EXEC) -------------------

MARKER = b"TESTER-SAYS"


def tested_files(bbs):
    """two_files, with a tester that prints a marker and the file's host path."""
    two_files(bbs)
    bbs.write("BIN/TEST.SH", '#!/bin/sh\necho "TESTER-SAYS $1: OK"\nexit 0\n')
    os.chmod(bbs.path("BIN", "TEST.SH"), 0o755)
    bbs.config["UL_TEST"] = "C:\\BIN\\TEST.SH"
    bbs.write_config()


def caller_stream(sock):
    """Everything the caller receives until the door hangs up, answering
    each prompt with the next of "First", "Second"."""
    caller = pexpect.fdpexpect.fdspawn(sock.fileno(), timeout=TIMEOUT)
    caller.logfile_read = io.BytesIO()
    answers = iter([b"First\r", b"Second\r"])
    while caller.expect_exact([b"=>", pexpect.EOF]) == 0:
        sock.sendall(next(answers))
    return caller.logfile_read.getvalue()


def run_under_socat(bbs, line, tmp_path, stderr_too=False):
    """The program started the common way, by socat's EXEC for one
    connection: its standard input and output are the caller's connection
    (one socket), its standard error socat's (or, `stderr_too`, that socket
    as well, as inetd hands a door all three). (What the caller received,
    the program's standard error with socat's log, the program's exit code,
    which the script that socat runs writes down: socat itself may end
    before it has seen its child's, once both directions are closed.)"""
    program = tmp_path / "door.sh"
    status = tmp_path / "door.status"
    clock = " ".join(f"{k}={shlex.quote(v)}" for k, v in faketime_env(WHEN).items())
    program.write_text(f"#!/bin/sh\nenv {clock} {shlex.quote(BINARY)}\n"
                       f"echo $? > {shlex.quote(str(status))}\n")
    program.chmod(0o755)
    socat = subprocess.Popen([SOCAT, "-d", "-d", "TCP-LISTEN:0,bind=127.0.0.1",
                              f"EXEC:{program}" + (",stderr" if stderr_too else "")],
                             cwd=bbs.path("DOOR"), env=bbs.env(line),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    try:
        log = b""
        while not (listening := re.search(rb"listening on .*:(\d+)\n", log)):
            chunk = socat.stderr.readline()
            assert chunk, log
            log += chunk
        with socket.create_connection(("127.0.0.1", int(listening.group(1)))) as sock:
            stream = caller_stream(sock)
        err = log + socat.stderr.read()
        socat.wait(timeout=TIMEOUT)
    finally:
        socat.kill()
        socat.wait()
    assert b"Caught" not in err, err
    wait_for("the program's exit code", lambda: status.exists() and status.read_text().endswith("\n"))
    return stream, err, int(status.read_text())


@pytest.mark.parametrize("line,stderr_too", [("telnet:0", False), ("fd:0", False),
                                             ("telnet:0", True)],
                         ids=["telnet", "fd", "telnet_all_three"])
def test_socat_exec_with_standard_output_the_callers_socket(bbs, tmp_path, line, stderr_too):
    """Standard output is the caller's socket: the local screen moves to
    standard error (nowhere, when that is the socket too); the caller's
    whole stream is byte for byte that of a run on a socket of its own
    (each text once; no start-up line, no "Reading HS.LOG...", nothing of
    the tester's)."""
    apart_bbs = Bbs(tmp_path / "apart")
    for tree in (bbs, apart_bbs):
        tested_files(tree)
    door, sock = loopback_connection()
    with door:
        proc = start_in_door(apart_bbs, line.replace("0", str(door.fileno())),
                             pass_fds=[door.fileno()])
    with sock:
        apart = caller_stream(sock)
    apart_screen, _ = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 0
    assert MARKER in apart_screen  # the tester's output, on the local screen

    stream, err, code = run_under_socat(bbs, line, tmp_path, stderr_too)
    assert code == 0, err
    assert stream == apart
    for text in (b"TOVRA door kit", b"Reading HS.LOG", MARKER, b"\x1b[2J"):
        assert text not in stream
    for name in NAMES:
        assert stream.count(PROMPT % name) == 1
    # The sysop's screen, on socat's standard error.
    assert (b"Reading HS.LOG...\r\n" in err and MARKER in err) != stderr_too
    assert descriptions(bbs) == [b"First", b"Second"]


def test_socat_exec_run_time_error_report_stays_off_the_callers_socket(bbs, tmp_path):
    """A run-time error (the data file is a directory) with standard output
    the caller's socket: the report goes to standard error alone."""
    tested_files(bbs)
    os.remove(bbs.path("UL", "ULDIR.DAT"))
    os.mkdir(bbs.path("UL", "ULDIR.DAT"))
    stream, err, code = run_under_socat(bbs, "telnet:0", tmp_path)
    assert code == 5, err
    assert re.search(rb"Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n", err), err
    assert b"Runtime error" not in stream
    assert b"Reading HS.LOG" not in stream


# --- a local screen that takes nothing -------------------------------------------

def full_pipe():
    """A pipe whose buffer is full and that nobody reads: (read end, write end)."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    block = bytes(65536)
    try:
        while True:
            os.write(w, block)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    return r, w


def test_a_local_screen_on_a_full_pipe_holds_nothing(bbs):
    """The screen's copy is lost, and the idle time-out still ends the run."""
    two_files(bbs, inactive_time="2")
    r, w = full_pipe()
    master, slave = pty.openpty()
    tty.setraw(slave)
    try:
        proc = start_in_door(bbs, os.ttyname(slave), stdout=w, wrapper=FAST)
        caller = pexpect.fdpexpect.fdspawn(master, timeout=TIMEOUT, encoding=None)
        caller.expect_exact(PROMPT % NAMES[0])
        # Nothing typed: a BEL at one minute left, three at the end.
        caller.expect_exact(b"\a")
        caller.expect_exact(b"\a\a\a")
        try:
            code = proc.wait(timeout=TIMEOUT)
        finally:
            proc.kill()
        err = proc.stderr.read()
    finally:
        for fd in (r, w, master, slave):
            os.close(fd)
    assert code == 3, err
    assert b"Caught" not in err, err
    assert descriptions(bbs) == [b"?", b"?"]


# --- a hostile telnet client: bounded memory and work ----------------------------

# Fixed bounds, whatever the caller sends: the program's peak resident
# memory, and its processor time for a run against the bytes it was sent.
PEAK_KB = 16 * 1024
CPU_BASE_S = 0.5
CPU_PER_MB_S = 0.2


def start_measured(bbs, line, door, log, fast):
    """Starts the program on `door` under GNU time, which writes its peak
    resident memory and processor time into `log` (the program forked from
    time's small process, and not from the test's large one, whose memory
    a child's peak would include). The clock is faketime's, preloaded."""
    env = faketime_env(WHEN)
    if fast:
        env["FAKETIME"] += " x60"
    with door:
        return start_in_door(bbs, f"{line}:{door.fileno()}", pass_fds=[door.fileno()],
                             wrapper=[GNU_TIME, "-f", "%M %U %S", "-o", str(log)],
                             extra_env=env, stdout=subprocess.DEVNULL)


def finish_measured(proc, log):
    """Waits for the program: (exit code, peak resident KB, processor seconds)."""
    _, err = proc.communicate(timeout=TIMEOUT)
    assert b"Caught" not in err, err
    peak_kb, user_s, system_s = log.read_text().splitlines()[-1].split()
    return proc.returncode, int(peak_kb), float(user_s) + float(system_s)


def check_bounds(peak_kb, cpu_s, sent):
    assert peak_kb < PEAK_KB, f"{peak_kb} KB resident at the peak"
    assert cpu_s < CPU_BASE_S + CPU_PER_MB_S * sent / 2**20, f"{cpu_s} s for {sent} bytes"


def flood_until_the_end(sock, proc, data):
    """Sends `data` over and over, reading nothing, until the program ends;
    returns the bytes sent."""
    sock.setblocking(False)
    sent = 0
    while proc.poll() is None:
        _, writable, _ = select.select([], [sock], [], 0.1)
        if writable:
            try:
                sent += sock.send(data)
            except (BlockingIOError, BrokenPipeError, ConnectionResetError):
                pass
    return sent


def test_a_negotiation_flood_from_a_caller_who_reads_nothing(bbs, tmp_path):
    """IAC DO x over and over, never reading the refusals: the program holds
    a few hundred bytes of them, stops reading, and ends with the send
    time-out (exit code 7)."""
    two_files(bbs)
    door, sock = loopback_connection()
    log = tmp_path / "time.log"
    with sock:
        proc = start_measured(bbs, "telnet", door, log, fast=True)
        sent = flood_until_the_end(sock, proc, bytes([IAC, DO, 5]) * 20000)
        code, peak_kb, cpu_s = finish_measured(proc, log)
    assert code == 7
    check_bounds(peak_kb, cpu_s, sent)
    assert descriptions(bbs) == [b"?", b"?"]


def test_a_negotiation_flood_from_a_caller_who_reads_the_answers(bbs, tmp_path):
    """The refusals are read as they come: the program works through the
    whole flood at a few nanoseconds a byte, and the answers after it are
    stored."""
    two_files(bbs)
    flood = bytes([IAC, DO, 5]) * (10 * 2**20)  # 30 MB
    door, sock = loopback_connection()
    log = tmp_path / "time.log"
    received = []

    def read_all():
        while chunk := sock.recv(1 << 20):
            received.append(len(chunk))

    with sock:
        proc = start_measured(bbs, "telnet", door, log, fast=False)
        reader = threading.Thread(target=read_all)
        reader.start()
        sock.sendall(flood + b"flooded\rtwo\r")
        code, peak_kb, cpu_s = finish_measured(proc, log)
        reader.join(timeout=TIMEOUT)
    assert code == 0
    assert sum(received) > len(flood)  # every refusal, and the prompts
    check_bounds(peak_kb, cpu_s, len(flood))
    assert descriptions(bbs) == [b"flooded", b"two"]



@pytest.mark.parametrize("size", [2**10, 2**16, 2**20], ids=["1KB", "64KB", "1MB"])
def test_a_long_subnegotiation_leaves_no_key(bbs, size):
    """IAC SB TERMINAL-TYPE, then that many bytes and IAC SE, then "ok" and
    Enter: "ok" is stored (libtelnet keeps 16 KB of a subnegotiation and
    took the rest for keys)."""
    two_files(bbs)
    door, sock = loopback_connection()
    with door:
        proc = start_in_door(bbs, f"telnet:{door.fileno()}", pass_fds=[door.fileno()])
    with sock:
        caller = pexpect.fdpexpect.fdspawn(sock.fileno(), timeout=TIMEOUT)
        caller.expect_exact(PROMPT % NAMES[0])
        sock.sendall(bytes([IAC, SB, 24]) + b"A" * size + bytes([IAC, SE]) + b"ok\r")
        caller.expect_exact(PROMPT % NAMES[1])
        sock.sendall(b"two\r")
        _, err = proc.communicate(timeout=TIMEOUT)
    assert proc.returncode == 0, err
    assert descriptions(bbs) == [b"ok", b"two"]


def deflated_zeros(size):
    """A deflate stream of `size` zero bytes (about a thousandth of it)."""
    z = zlib.compressobj(9)
    block = bytes(2**20)
    parts = [z.compress(block) for _ in range(size // len(block))]
    return b"".join(parts) + z.flush()


def test_a_compression_bomb(bbs, tmp_path):
    """An unasked IAC SB COMPRESS2 IAC SE, then a megabyte of deflated zeros
    (a gigabyte inflated): nothing of it is inflated; it ends what the line
    reads, a lost carrier (exit code 1), the answer before it stored."""
    two_files(bbs)
    bomb = bytes([IAC, SB, COMPRESS2, IAC, SE]) + deflated_zeros(2**30)
    door, sock = loopback_connection()
    log = tmp_path / "time.log"
    with sock:
        proc = start_measured(bbs, "telnet", door, log, fast=False)
        caller = pexpect.fdpexpect.fdspawn(sock.fileno(), timeout=TIMEOUT)
        caller.expect_exact(PROMPT % NAMES[0])
        sock.sendall(b"before\r")
        caller.expect_exact(PROMPT % NAMES[1])
        try:
            sock.sendall(bomb)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the door has hung up
        code, peak_kb, cpu_s = finish_measured(proc, log)
    assert code == 1
    check_bounds(peak_kb, cpu_s, len(bomb))
    assert descriptions(bbs) == [b"before", b"?"]



# --- a typed burst: one write for the keys of each read ---------------------------

BURST = 2**20
# What is typed at the first prompt, a megabyte of it: keys refused once
# the line is full (a BEL each), keys accepted and erased again (each
# echoed), and 0xFF (on telnet IAC IAC), a code that is ignored; the last
# two then "ok".
BURSTS = {
    "refused": b"x" * BURST,
    "accepted": b"ab\x7f\x7f" * (BURST // 4) + b"ok",
    "ff": b"\xff" * BURST + b"ok",
}
STORED = {"refused": b"x" * 78, "accepted": b"ok", "ff": b"ok"}
CPU_PER_TYPED_MB_S = 0.5


def type_burst(bbs, line_kind, content, wrapper, extra_env=None):
    """Runs the program on a line of that kind, typing the burst in one go
    at the first prompt and "two" at the second, reading all the while;
    (exit code, standard error, the line's descriptor in the program, or
    None for a terminal that it opens itself)."""
    two_files(bbs)
    typed = content.replace(b"\xff", b"\xff\xff") if line_kind == "telnet" else content
    with contextlib.ExitStack() as stack:
        if line_kind == "pty":
            caller, slave = pty.openpty()
            tty.setraw(slave)
            line, line_fd, keep = os.ttyname(slave), None, []
        else:
            door, sock = loopback_connection()
            caller, slave = sock.detach(), door.detach()
            line, line_fd, keep = f"{line_kind}:{slave}", slave, [slave]
        stack.callback(os.close, caller)
        proc = start_in_door(bbs, line, pass_fds=keep, wrapper=wrapper, extra_env=extra_env,
                             stdout=subprocess.DEVNULL)
        if line_kind != "pty":
            os.close(slave)
        prompts = [threading.Event(), threading.Event()]

        def read_all():
            got = b""
            with contextlib.suppress(OSError):  # EIO: the terminal's last user is gone
                while chunk := os.read(caller, 65536):
                    got = got[-1:] + chunk
                    waiting = [p for p in prompts if not p.is_set()]
                    if waiting and b"=>" in got:
                        waiting[0].set()
                        got = b""

        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        assert prompts[0].wait(TIMEOUT)
        view = memoryview(typed + b"\r")
        while view:
            view = view[os.write(caller, view):]
        assert prompts[1].wait(TIMEOUT)
        os.write(caller, b"two\r")
        _, err = proc.communicate(timeout=TIMEOUT)
        if line_kind == "pty":
            os.close(slave)  # the reader sees the end
        reader.join(timeout=TIMEOUT)
    assert b"Caught" not in err, err
    return proc.returncode, err, line_fd


# A read or write of the caller's line in strace's trace: the call, the
# descriptor, the bytes (quoted, cut short), the count asked for, the result.
LINE_CALLS = re.compile(r'^\d+\s+(read|write|recvfrom|sendto)\((\d+), ("(?:[^"\\]|\\.)*"(?:\.\.\.)?|0x[0-9a-f]+), '
                        r"(\d+)[,)].* += (-?\d+)")
# What the program sends that is no echo: a prompt, or the blank line.
NOT_ECHO = ('"Enter the', '"=>"', '"\\r\\n"')


def line_reads_and_batches(trace, line_fd):
    """The reads of the caller's line that got keys, and the batches of
    echo written to it. A write to a pseudo-terminal or socket may be
    accepted in part (a 64 KiB write to a pty goes in about 9.7 KiB at a
    time, as fast as the other end reads) or not at all (EAGAIN): the
    writes that carry on with the rest of a batch, asking for just what the
    last one left, are part of that batch, not new ones."""
    reads = batches = 0
    left = 0  # bytes of the last batch still to go
    for l in trace:
        m = LINE_CALLS.match(l)
        if not m or m.group(2) != str(line_fd):
            continue
        call, data, asked, result = m.group(1), m.group(3), int(m.group(4)), int(m.group(5))
        if call in ("read", "recvfrom"):
            reads += result > 0
            continue
        if not (left and asked == left) and not data.startswith(NOT_ECHO):
            batches += 1  # not the rest of one under way: a batch of its own
        left = asked - result if result >= 0 else asked
    return reads, batches


@pytest.mark.parametrize("content", list(BURSTS))
@pytest.mark.parametrize("line_kind", list(CALLERS))
def test_a_typed_burst_echoes_in_one_batch_a_read(bbs, tmp_path, line_kind, content):
    """A megabyte typed at once: the echoes and BELs of the keys of each
    read from the line go out together, as one batch (strace shows it; the
    line may take a batch in several writes), never a write a key; and the
    program's processor time stays under half a second a megabyte (GNU
    time, in a run of its own on the real clock: faketime's own work at
    each of the kit's clock readings would count as the program's, and no
    date is looked at here)."""
    log = tmp_path / "strace.log"
    tracer = [STRACE, "-f", "-qq", "-o", str(log), "-s", "24",
              "-e", "trace=openat,read,write,recvfrom,sendto"]
    for k, v in faketime_env(WHEN).items():
        tracer += ["-E", f"{k}={v}"]
    code, err, line_fd = type_burst(bbs, line_kind, BURSTS[content], tracer)
    assert code == 0, err
    assert descriptions(bbs) == [STORED[content], b"two"]
    trace = log.read_text(encoding="latin-1").splitlines()
    if line_fd is None:
        line_fd = next(l.split(" = ")[-1] for l in trace
                       if "openat(" in l and "/dev/pts/" in l and " = " in l)
    reads, batches = line_reads_and_batches(trace, line_fd)
    assert reads >= 2
    assert batches <= reads, f"{batches} batches of echo for {reads} reads"

    timed = Bbs(tmp_path / "timed")
    log = tmp_path / "time.log"
    code, err, _ = type_burst(timed, line_kind, BURSTS[content],
                              [GNU_TIME, "-f", "%M %U %S", "-o", str(log)])
    assert code == 0, err
    assert descriptions(timed) == [STORED[content], b"two"]
    _, user_s, system_s = log.read_text().splitlines()[-1].split()
    cpu_s = float(user_s) + float(system_s)
    assert cpu_s < CPU_PER_TYPED_MB_S * BURST / 2**20, f"{cpu_s} s for a megabyte typed"
