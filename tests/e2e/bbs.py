"""A scratch TAG BBS tree for the end-to-end tests, and the program run
over it with a pseudo-terminal as the caller's line.

Records are built here with their own encoder (struct), independently of
the program's code, so that the two check each other.
"""
import atexit
import fcntl
import glob
import os
import pty
import re
import socket
import struct
import subprocess
import termios
import time
import tty
import zlib

import pexpect
import pexpect.fdpexpect
from system_tools import LOCALE, SYSTEM_PATH, tool

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.path.abspath(os.environ.get("TOVRA_BIN", os.path.join(ROOT, "build", "tovra")))
# The faketime wrapper's command line, run as the program itself with the
# tests' one shared clock segment (see fixed-clock for why).
FAKETIME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixed-clock")
FAKETIME_WRAPPER = tool("faketime") or "/usr/bin/faketime"
# The faketime library itself, for runs where the process must be the
# program (signals, strace): LD_PRELOAD it instead of using the wrapper.
FAKETIME_LIB = next(iter(sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))),
                    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1")
# How long a test waits for what it expects before it fails: generous, so
# that a loaded machine of two cores is never taken for a hang. Nothing
# that passes waits for it to run out.
TIMEOUT = 120

USER_SIZE = 585
UPLOAD_SIZE = 147


# The clock the kernel stamps file changes with.
COARSE_CLOCK = getattr(time, "CLOCK_REALTIME_COARSE", 5)


def settle(root):
    """Waits until the clock that stamps file changes has passed the last
    change of every directory of the tree at `root`: a run's look at a
    directory's change time then never finds it within its tick (where the
    run would list the directory again, and a move wait for the tick to
    pass: docs/directory-views.md), as a BBS's directories are seldom
    changed in the very tick before a run, and the run makes the same calls
    every time. At most a tick of the clock (a few milliseconds)."""
    changed = max((os.stat(d).st_ctime_ns for d, _, _ in os.walk(root)), default=0)
    deadline = time.monotonic() + TIMEOUT
    while time.clock_gettime_ns(COARSE_CLOCK) <= changed:
        assert time.monotonic() < deadline, f"the clock never passed {root}'s last change"
        time.sleep(0.0005)  # then looks again: the loop waits for the clock


def wait_for(what, test, timeout=TIMEOUT):
    """Waits until test() is true, however long that takes up to `timeout`
    seconds, then fails naming `what`."""
    deadline = time.monotonic() + timeout
    while not test():
        assert time.monotonic() < deadline, f"{what} never came"
        time.sleep(0.02)  # then looks again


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


def held_list(data):
    """The entries of TOVRA.HLD, the node's list of held files, decoded
    with the test's own reader: (state, name, caller, caller name, blocks,
    kbytes, day, reason, output) each, "held" or "released", in the order
    written; the file's device, inode, size and modification time are left
    out (another in every tree). None for no list."""
    if data is None:
        return None
    assert data[:10] == b"TOVRAHLD\x01\x00", data[:10]
    out, at = [], 10
    while at + 8 <= len(data):
        length, crc = struct.unpack_from("<II", data, at)
        body = data[at + 8:at + 8 + length]
        assert len(body) == length and zlib.crc32(body) == crc, "a torn entry"
        at += 8 + length
        state, pos = body[0], 1

        def text():
            nonlocal pos
            n, = struct.unpack_from("<H", body, pos)
            pos += 2 + n
            return body[pos - n:pos].decode("latin-1")

        name = text()
        pos += 32  # device, inode, size and modification time
        caller, = struct.unpack_from("<h", body, pos)
        pos += 2
        caller_name = text()
        blocks, kb, day = struct.unpack_from("<HIH", body, pos)
        pos += 8
        reason, output = text(), text()
        assert pos == len(body)
        out.append(({1: "held", 2: "released"}[state], name, caller, caller_name, blocks, kb, day,
                    reason, output))
    assert at == len(data), "bytes after the last entry"
    return out


def held_list_bytes(entries):
    """A list of held files as TOVRA.HLD keeps it, from the test's own
    encoder: each entry a dict of state ("held" or "released"), name,
    device, inode, size, modified_ns, caller, caller_name, blocks, kbytes,
    day, reason and output."""
    def text(t):
        b = t.encode("latin-1")
        return struct.pack("<H", len(b)) + b
    out = b"TOVRAHLD\x01\x00"
    for e in entries:
        body = (bytes([{"held": 1, "released": 2}[e["state"]]]) + text(e["name"]) +
                struct.pack("<QQQQh", e["device"], e["inode"], e["size"], e["modified_ns"],
                            e["caller"]) + text(e["caller_name"]) +
                struct.pack("<HIH", e["blocks"], e["kbytes"], e["day"]) + text(e["reason"]) +
                text(e["output"]))
        out += struct.pack("<II", len(body), zlib.crc32(body)) + body
    return out


def crlf(*lines):
    return b"".join((l.encode("latin-1") if isinstance(l, str) else l) + b"\r\n" for l in lines)


def faketime_env(when):
    """The environment that starts the clock of a directly started program
    at `when` (and lets it run on), with the faketime library preloaded."""
    return {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "@" + when, **_shared_clock()}


_clock_keeper = None


def _start_clock_keeper():
    """Starts a faketime wrapper whose child waits for the end of its
    standard input: (the wrapper, its FAKETIME_SHARED), or (None, None)
    where the wrapper ended first."""
    wrapper = subprocess.Popen([FAKETIME_WRAPPER, "1995-03-05 14:05:00", "sh", "-c", "read _"],
                               env={"PATH": SYSTEM_PATH, "TZ": "UTC", **LOCALE},
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    children = f"/proc/{wrapper.pid}/task/{wrapper.pid}/children"
    deadline = time.monotonic() + TIMEOUT
    while True:
        assert time.monotonic() < deadline, "the faketime wrapper started nothing"
        if wrapper.poll() is not None:
            return None, None
        with open(children) as f:
            pids = f.read().split()
        # The wrapper may first run a short-lived child of its own (the
        # date's parser): a child gone meanwhile is passed over.
        for pid in pids:
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
            except (ProcessLookupError, FileNotFoundError):
                continue
            shared = env.get(b"FAKETIME_SHARED")
            if shared is not None:
                return wrapper, shared
        time.sleep(0.01)  # then looks again: the loop waits for the child's start


def _shared_clock():
    """FAKETIME_SHARED of one faketime wrapper kept running while the tests
    run. The library preloaded on its own makes a shared memory segment and
    a semaphore in /dev/shm for each program and removes them at its exit,
    so a program killed (SIGKILL) would leave them behind; given the
    wrapper's, it makes none. The wrapper's child waits for the end of its
    standard input, a pipe from this process: it ends when the tests end,
    however they end, and the wrapper then removes its own."""
    global _clock_keeper
    if _clock_keeper is None:
        # The wrapper refuses to start where an earlier one of the same
        # process number left its names behind: another, with another
        # number, is tried.
        for _ in range(20):
            wrapper, shared = _start_clock_keeper()
            if shared is not None:
                break
        assert shared is not None, "no faketime wrapper started"

        def stop():
            wrapper.stdin.close()
            wrapper.wait(timeout=TIMEOUT)

        atexit.register(stop)
        _clock_keeper = {"FAKETIME_SHARED": shared.decode()}
    return _clock_keeper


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
        # NO_FAKE_STAT: faketime shifts the times that stat gives by its
        # own offset, another in every run; the program tells one HS.LOG
        # file from another by them.
        env.update({"TOVRA_DRIVE_C": self.root, "TOVRA_LINE": line, "TZ": "UTC",
                    "PATH": SYSTEM_PATH, **LOCALE, "NO_FAKE_STAT": "1", **_shared_clock()})
        env.pop("OUTBUFF", None)
        return env

    def start(self, when="1995-03-05 14:05:00", cwd="DOOR", line=None, extra_env=None, **kw):
        """Starts the program with a pseudo-terminal as the caller's line.

        Optional: `wrapper`, the command in front of the program in place of
        FAKETIME (fixed-clock; it then fixes the clock itself, or not at
        all); `preload`, start the program itself with the faketime library
        preloaded, so that the process is the program; `preexec_fn`, run in
        the child before the exec; `stdio`, the pseudo-terminal as standard
        input and output with TOVRA_LINE=stdio (the screen is then standard
        error); `keyboard`, a second pseudo-terminal as standard input and
        the program's controlling terminal, the local keyboard (its master
        is Run.keyboard); `screen_on_line`, with `stdio`, the pseudo-terminal
        as standard error too, as a BBS that gives the door its terminal on
        all three descriptors."""
        return Run(self, when, cwd, line, extra_env, **kw)

    def run(self, answers=(), when="1995-03-05 14:05:00", **kw):
        """Runs the program, answering each description prompt in turn."""
        r = self.start(when, **kw)
        for a in answers:
            r.caller.expect_exact("=>")
            r.caller.send(a + "\r")
        return r.finish()

    def run_answering(self, describe, when="1995-03-05 14:05:00", **kw):
        """Runs the program to its end, whenever that comes, answering every
        description prompt with describe(file name)."""
        return self.start(when, **kw).answer_prompts(describe).finish()


def run_collecting(bbs, describe, **kw):
    """Runs the program to its end, answering every description prompt with
    describe(file name) as Bbs.run_answering does, and keeps everything the
    caller received, in Run.everything."""
    r = bbs.start(**kw).answer_prompts(describe).finish()
    r.everything = r.seen + r.received
    return r


def start_in_door(bbs, line, pass_fds=(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                  stderr=subprocess.PIPE, wrapper=None, extra_env=None):
    """Starts the program in the tree's door directory with the line `line`
    and the descriptors `pass_fds`, its clock at 1995-03-05 14:05:00 (or
    as the command `wrapper` in front of it sets it)."""
    argv = (list(wrapper) if wrapper is not None else [FAKETIME, "1995-03-05 14:05:00"]) + [BINARY]
    env = bbs.env(line)
    env.update(extra_env or {})
    settle(bbs.root)
    return subprocess.Popen(argv, cwd=bbs.path("DOOR"), env=env, pass_fds=pass_fds, stdin=stdin,
                            stdout=stdout, stderr=stderr)


def run_at_once(gates, start):
    """Runs started side by side that begin their work together: each
    program waits at its FIFO in `gates` (one a run, made beforehand),
    started by start(n, wrapper) with `wrapper` in front of it; then every
    gate is opened at once, every description prompt answered, and the
    finished runs are returned."""
    held = [os.open(g, os.O_RDWR) for g in gates]
    try:
        wrappers = [["sh", "-c", f'read _ < "{g}"; exec "$@"', "gate", FAKETIME,
                     "1995-03-05 14:05:00"] for g in gates]
        runs = [start(n, w) for n, w in enumerate(wrappers)]
        for gate in held:
            os.write(gate, b"go\n")
        for run in runs:
            run.answer_prompts(describe)
        for run in runs:
            run.finish()
    finally:
        for gate in held:
            os.close(gate)
    return runs


def loopback_connection():
    """Both ends of a TCP connection over 127.0.0.1: (the door's, the caller's)."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        caller = socket.create_connection(listener.getsockname())
        door, _ = listener.accept()
    return door, caller


def _controlling_terminal_first(then):
    """A preexec_fn that makes standard input the child's controlling
    terminal, in a session of its own (so the child is in its foreground),
    before `then`."""
    def preexec():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        if then:
            then()
    return preexec


class Run:
    PROMPT = re.compile(rb"Enter the description for ([^\r]*)\r\n=>")

    def __init__(self, bbs, when, cwd, line, extra_env, wrapper=None, preload=False,
                 preexec_fn=None, stdio=False, keyboard=False, screen_on_line=False):
        # The test keeps its own end of the slave open until the program has
        # ended, so that reading the master never sees "no slave" before the
        # program has opened its line.
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        self.stdio = stdio
        if stdio:
            self.line = "stdio"
        else:
            self.line = os.ttyname(self.slave) if line is None else line
        env = bbs.env(self.line)
        if preload:
            env.update(faketime_env(when))
        if extra_env:
            env.update(extra_env)
        if wrapper is not None:
            argv = list(wrapper) + [BINARY]
        elif preload:
            argv = [BINARY]
        else:
            argv = [FAKETIME, when, BINARY]
        line_end = self.slave if stdio else None
        stdin = line_end if stdio else subprocess.DEVNULL
        self.keyboard = None
        if keyboard:
            self.keyboard, keyboard_slave = pty.openpty()
            stdin = keyboard_slave
            preexec_fn = _controlling_terminal_first(preexec_fn)
        settle(bbs.root)
        self.proc = subprocess.Popen(
            argv, cwd=bbs.path(cwd), env=env, preexec_fn=preexec_fn, stdin=stdin,
            stdout=line_end if stdio else subprocess.PIPE,
            stderr=line_end if screen_on_line else subprocess.PIPE)
        if keyboard:
            os.close(keyboard_slave)
        self.caller = pexpect.fdpexpect.fdspawn(self.master, timeout=TIMEOUT, encoding=None)
        self.screen = b""
        self.errors = b""
        self.code = None
        self.described = []
        self.seen = b""

    @property
    def pid(self):
        return self.proc.pid

    def answer_prompts(self, describe):
        """Answers every description prompt with describe(file name) until
        the program ends, keeping what the caller received up to the end of
        each prompt in self.seen."""
        while self.proc.poll() is None:
            try:
                # The short time-out only lets the loop look whether the
                # program has ended; nothing depends on its length.
                self.caller.expect(self.PROMPT, timeout=0.05)
            except pexpect.TIMEOUT:
                continue
            except pexpect.EOF:
                break
            self.seen += self.caller.before + self.caller.after
            name = self.caller.match.group(1).decode("latin-1")
            self.described.append(name)
            self.caller.send(describe(name) + "\r")
        return self

    def hang_up(self):
        os.close(self.master)
        self.master = None

    def finish(self):
        out, err = self.proc.communicate(timeout=TIMEOUT)
        err = err or b""  # no pipe when standard error is the caller's terminal
        self.screen, self.errors = (err, b"") if self.stdio else (out, err)
        self.code = self.proc.returncode
        os.close(self.slave)
        if self.master is not None:
            self.received = self._drain()
            os.close(self.master)
            self.master = None
        if self.keyboard is not None:
            os.close(self.keyboard)
            self.keyboard = None
        assert b"Caught" not in err, err
        return self

    def _drain(self):
        """Everything the program wrote to the line that no expect took
        yet. (Not `before` of the last expect as it stands: after a match
        it is what came before that match, taken already.) The program has
        ended: what it wrote is waiting, and a quiet line means the end."""
        data, taken = b"", -1
        while len(data) != taken:
            taken = len(data)
            try:
                at = self.caller.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=0.2)
            except OSError:
                break
            data = self.caller.before or b""
            if at == 0:
                break
        return data


# --- a small tree for the fault, crash and signal runs -------------------------

FAULT_USERS = [user_record("ARNOLD ANDERS", kbytes=10, count=1),
               user_record("JOHN SMITH", kbytes=1234, count=7),
               user_record("HELD BACK", kbytes=77, count=3, held=True)]
FAULT_CALLER = 1


def describe(name):
    """The answer every fault run gives for a file: the same in the run
    with the fault and in the complete run it is judged against."""
    return "About " + name


def fault_tree(bbs, same=False):
    """Writes a small tree that still takes every step of a run: two
    received files and a failed one (erased), an earlier record of the
    caller still waiting for its description, another uploader's record,
    a partial record at the end of the data file (left by an earlier torn
    write; the first append overwrites it), and a sysop log that ends in
    Ctrl-Z (cut on opening). With `same`, HS/Link received the files in the
    BBS upload directory itself (HS_UL_DIR equal to TAG_UL_DIR). Returns the
    host paths of every BBS file a run touches, the files' new names
    included, of the two upload directories (the received files are moved
    and erased through them), and of the node directory and the crash
    journal and the note of what the run did there, for strace's -P."""
    hs = "UL" if same else "HSUP"
    if same:
        bbs.config["HS_UL_DIR"] = bbs.config["TAG_UL_DIR"]
    for name, size in (("A.ZIP", 1000), ("BAD.ZIP", 200), ("B.ZIP", 300)):
        bbs.write(f"{hs}/{name}", bytes(range(256)) * (size // 256) + bytes(size % 256))
    old = upload_record("OLD.ZIP", "?", 10, "John Smith", "01/02/95", 3654, 1, word92=7)
    other = upload_record("OTHER.ZIP", "?", 5, "Arnold Anders", "01/02/95", 3654, 1)
    bbs.standard(FAULT_USERS, FAULT_CALLER,
                 [hs_line("H", 1000, f"C:\\{hs}\\A.ZIP"), hs_line("E", 200, f"C:\\{hs}\\BAD.ZIP"),
                  hs_line("H", 300, f"C:\\{hs}\\B.ZIP")],
                 uploads=old + other + b"\x05TORN.ZIP partial",
                 sysop_log=b"Earlier line\r\n\x1a")
    return [bbs.path(*p.split("/")) for p in (
        "DOOR/HS.LOG", "DOOR/tovra.cfg", "BBS/USERS.LST", "BBS/CALLER.LOG", "BBS/SYSOP.LOG",
        "UL/ULDIR.DAT", "HSUP/A.ZIP", "HSUP/BAD.ZIP", "HSUP/B.ZIP", "UL/A.ZIP", "UL/B.ZIP",
        "UL/BAD.ZIP", "HSUP", "UL", "DOOR", "DOOR/.tovra", "DOOR/.tovra/TOVRA.JNL",
        "DOOR/.tovra/TOVRA.DON")]


# --- strace -------------------------------------------------------------------

STRACE = tool("strace") or "/usr/bin/strace"


def strace_wrapper(log, paths, injects, when="1995-03-05 14:05:00"):
    """The command in front of the program that traces it into `log`,
    counting only the calls on `paths`, with each --inject= of `injects`.
    The clock is fixed by preloading faketime into the program alone, so
    that strace traces (and signals) the program itself."""
    argv = [STRACE, "-f", "-qq", "-o", str(log)]
    for p in paths:
        argv += ["-P", p]
    argv += ["--inject=" + i for i in injects]
    for k, v in faketime_env(when).items():
        argv += ["-E", f"{k}={v}"]
    return argv


class StraceLog:
    """What a strace log says about the calls on the traced files."""

    CALL = re.compile(r"^\d+\s+(\w+)\((.*)\) += (.*)$")
    SIGNAL = re.compile(r"^\d+\s+--- (SIG\w+) \{si_signo=\w+, si_code=SI_KERNEL\} ---$")

    def __init__(self, path):
        with open(path, encoding="latin-1") as f:
            self.lines = [l.rstrip("\n") for l in f]

    def calls(self):
        """(name, arguments, result) of every complete call, in order."""
        for l in self.lines:
            m = self.CALL.match(l)
            if m:
                yield m.groups()

    def injected_error(self, syscall=None):
        """The first call (of that name, if given) whose result was
        injected, or None."""
        return next(self.injected_errors(syscall), None)

    def injected_errors(self, syscall=None):
        for name, args, result in self.calls():
            if result.endswith("(INJECTED)") and syscall in (None, name):
                yield name, args, result

    def injected_signal(self):
        """True when strace delivered a signal or killed the program."""
        return any(self.SIGNAL.match(l) or l.endswith("+++ killed by SIGKILL +++")
                   for l in self.lines)

    def opened_as(self, index, fd):
        """The index of the openat that made descriptor `fd` (the last one
        before call `index` that returned it), or None."""
        calls = list(self.calls())[:index]
        for i in range(len(calls) - 1, -1, -1):
            name, args, result = calls[i]
            if name == "openat" and result.split()[0] == fd:
                return i
        return None

    def fd_of(self, path_suffix):
        """The descriptors that openat returned for a path ending so."""
        fds = set()
        for name, args, result in self.calls():
            if name == "openat" and args.split(",")[1].strip().strip('"').endswith(path_suffix):
                if result.split()[0].isdigit():
                    fds.add(result.split()[0])
        return fds
