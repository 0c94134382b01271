"""Bad input, end to end: transfer logs, configurations and caller logs of
random bytes, NUL bytes, a megabyte without a line end and lines of every
length around the field widths; user lists and upload directory data files
of the wrong size; a caller who types every byte value, escape sequences
and floods a prompt.

Every run gets the program's documented behaviour or a clear stop with its
documented exit code, never a signal or a sanitizer report, within a time
limit, under a 256 MB address-space limit, and touches no file outside the
BBS tree.
"""
import os
import pty
import random
import re
import resource
import select
import subprocess
import time
import tty

import pytest

from bbs import (BINARY, FAKETIME, UPLOAD_SIZE, USER_SIZE, crlf, hs_line, real6, split_records,
                 upload_record, user_record)

WHEN = "1995-03-05 14:05:00"
RUN_LIMIT = 60  # seconds; a run that takes longer hangs
MEMORY_LIMIT = 256 << 20
MEGABYTE = 1 << 20

PROMPT = re.compile(rb"Enter the description for [^\r]*\r\n=>")
REPORT = re.compile(rb"Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n$")
# The run-time error numbers a file operation can stop with.
RUN_TIME_ERRORS = {2, 3, 4, 5, 17, 100, 101, 150, 162}

ARNOLD = user_record("ARNOLD ANDERS", kbytes=10, count=1)
JOHN = user_record("JOHN SMITH", kbytes=1234, count=3)
OLD = upload_record("OLD.ZIP", "An old file", 10, "Arnold Anders", "01/02/95", 3654, 1)


# --- the run --------------------------------------------------------------------

def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


class Outcome:
    def __init__(self, code, screen, errors, received, prompts, seconds):
        self.code = code
        self.screen = screen
        self.errors = errors
        self.received = received
        self.prompts = prompts
        self.seconds = seconds


class HangUpAfter(bytes):
    """An answer after which the caller hangs up."""


def run_program(bbs, outside, answers=(), default_answer=b"ok\r"):
    """Runs the program on `bbs` with a pseudo-terminal as the caller's line.
    The caller answers the n-th description prompt with answers[n] (bytes
    sent as they are), later ones with `default_answer`; a HangUpAfter
    answer is sent and then the line closed. Everything the program sends
    is read as it comes, so that no flood blocks it."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    os.set_blocking(master, False)  # a write takes what fits and never waits
    env = bbs.env(os.ttyname(slave))
    env["TMPDIR"] = outside.tmp
    env["HOME"] = outside.home
    start = time.monotonic()
    proc = subprocess.Popen([FAKETIME, WHEN, BINARY], cwd=bbs.path("DOOR"), env=env,
                            preexec_fn=limit_memory, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out_fd, err_fd = proc.stdout.fileno(), proc.stderr.fileno()
    got = {master: bytearray(), out_fd: bytearray(), err_fd: bytearray()}
    readers = set(got)
    pending = b""
    hang_up = False
    answers = list(answers)
    prompts = 0
    scan = 0  # where the search for the next prompt goes on
    try:
        while True:
            if time.monotonic() - start > RUN_LIMIT:
                proc.kill()
                proc.wait()
                pytest.fail(f"the run did not end within {RUN_LIMIT} s")
            ended = proc.poll() is not None
            writers = [master] if pending and master in readers and not ended else []
            # The wait only lets the loop look at the clock and the process.
            r, w, _ = select.select(list(readers), writers, [], 0 if ended else 0.1)
            for fd in r:
                try:
                    chunk = os.read(fd, 65536)
                except BlockingIOError:
                    continue
                except OSError:
                    chunk = b""
                if chunk:
                    got[fd] += chunk
                elif fd != master:
                    readers.discard(fd)
            if w:
                try:
                    pending = pending[os.write(master, pending[:4096]):]
                except BlockingIOError:
                    pass
            if hang_up and not pending and master in readers:
                readers.discard(master)
                os.close(master)
            for m in PROMPT.finditer(got[master], scan):
                scan = m.end()
                prompts += 1
                answer = answers.pop(0) if answers else default_answer
                pending += answer
                hang_up = isinstance(answer, HangUpAfter)
            # A prompt is short: no need to search the same bytes again.
            scan = max(scan, len(got[master]) - 100)
            if ended and not r:
                break
    finally:
        if master in readers:
            os.close(master)
        os.close(slave)
        proc.stdout.close()
        proc.stderr.close()
    out = Outcome(proc.returncode, bytes(got[out_fd]), bytes(got[err_fd]), bytes(got[master]),
                  prompts, time.monotonic() - start)
    check_clean_end(out)
    outside.check()
    return out


def check_clean_end(out):
    assert out.code >= 0, f"killed by signal {-out.code}"
    for text in (out.screen, out.errors):
        assert b"Caught" not in text, text[-300:]  # faketime's word for a signal
        assert b"AddressSanitizer" not in text and b"runtime error:" not in text, text[-300:]
    if out.code in RUN_TIME_ERRORS:
        m = REPORT.search(out.screen)
        assert m and int(m.group(1)) == out.code, out.screen[-300:]


class Outside:
    """What lies beside the BBS tree: a sibling directory with files, the
    program's TMPDIR and HOME (empty), and the list of the test's own
    directory. None of it may change."""

    def __init__(self, tmp_path):
        self.top = str(tmp_path)
        self.sibling = os.path.join(self.top, "sibling")
        self.tmp = os.path.join(self.top, "tmp")
        self.home = os.path.join(self.top, "home")
        for d in (self.sibling, self.tmp, self.home):
            os.makedirs(d, exist_ok=True)
        for name, data in (("USERS.LST", JOHN), ("HS.LOG", b"H 1 x\r\n"), ("A.ZIP", b"zip")):
            with open(os.path.join(self.sibling, name), "wb") as f:
                f.write(data)
        self.before = self.state()

    def state(self):
        entries = {}
        for d in (self.sibling, self.tmp, self.home):
            for dirpath, dirs, names in os.walk(d):
                for n in dirs:
                    entries[os.path.relpath(os.path.join(dirpath, n), self.top)] = "directory"
                for n in names:
                    p = os.path.join(dirpath, n)
                    with open(p, "rb") as f:
                        entries[os.path.relpath(p, self.top)] = f.read()
        return sorted(os.listdir(self.top)), entries

    def check(self):
        assert self.state() == self.before, "a file outside the BBS tree changed"


@pytest.fixture
def outside(tmp_path):
    return Outside(tmp_path)


# --- the tree -------------------------------------------------------------------

def ready(bbs, hs_lines=None, users=(ARNOLD, JOHN), caller=1, uploads=b""):
    """A tree in which A.ZIP (1000 bytes) waits in the HS/Link directory."""
    bbs.write("HSUP/A.ZIP", bytes(range(256)) * 3 + bytes(232))
    if hs_lines is None:
        hs_lines = [hs_line("H", 1000, "C:\\HSUP\\A.ZIP")]
    bbs.standard(list(users), caller, hs_lines, uploads=uploads)


def received_a(bbs, description=b"ok"):
    """True when the run moved A.ZIP and recorded it with `description`."""
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    return (os.path.exists(bbs.path("UL", "A.ZIP")) and not os.path.exists(bbs.path("HSUP", "A.ZIP"))
            and records[-1][:9] == b"\x05A.ZIP" + bytes(3)
            and records[-1][13] == len(description)
            and records[-1][14:14 + len(description)] == description)


def left_alone(before, named, reason):
    """The tree `before` with the sysop log line of a transfer log line
    left alone, naming `named` (bytes)."""
    after = dict(before)
    after["BBS/SYSOP.LOG"] = (before["BBS/SYSOP.LOG"] + b' - TOVRA left alone "' + named +
                              b'": ' + reason + b"\r\n")
    return after


def check_tree_invariants(before, after, caller=1):
    """What any run may do to the tree: append whole records to the data
    file, lines to the sysop log, rewrite the caller's user record (None:
    any one record), move received files out of HSUP into UL and erase
    failed ones there."""
    users_b, users_a = before["BBS/USERS.LST"], after["BBS/USERS.LST"]
    assert len(users_a) == len(users_b)
    changed = [i for i in range(0, len(users_a), USER_SIZE)
               if users_a[i:i + USER_SIZE] != users_b[i:i + USER_SIZE]]
    if caller is None:
        assert len(changed) <= 1
    else:
        assert changed in ([], [caller * USER_SIZE])
    dat_b, dat_a = before["UL/ULDIR.DAT"], after["UL/ULDIR.DAT"]
    whole = len(dat_b) - len(dat_b) % UPLOAD_SIZE
    assert len(dat_a) >= whole and (len(dat_a) - whole) % UPLOAD_SIZE == 0
    assert after["BBS/SYSOP.LOG"].startswith(before["BBS/SYSOP.LOG"])
    mutable = {"BBS/USERS.LST", "UL/ULDIR.DAT", "BBS/SYSOP.LOG"}
    gone = {name: before[name] for name in set(before) - set(after)}
    assert all(name.startswith("HSUP/") for name in gone), gone.keys()
    for name in set(after) - set(before):
        # Only a received file, moved from HSUP to UL; or the node's note
        # of what the run did (or its journal, when it stopped).
        if name in ("DOOR/.tovra/TOVRA.DON", "DOOR/.tovra/TOVRA.JNL"):
            continue
        assert name.startswith("UL/") and after[name] in gone.values(), name
    for name in (set(before) & set(after)) - mutable:
        assert after[name] == before[name], name


def random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def random_text(seed, size):
    """Random text of the characters that matter to the readers: blanks,
    backslashes, line ends, Ctrl-Z, NUL, "#", the file line codes, letters,
    digits."""
    alphabet = b"   \\\\\r\n\r\n\x1a\x00#HELDHHHa.ZIPc:C:01234567889$-+=\t\xff"
    rnd = random.Random(seed)
    return bytes(rnd.choice(alphabet) for _ in range(size))


def line_of_length(length, head, tail, fill=b" "):
    """`head`, as many `fill` as needed, `tail`: `length` characters."""
    line = head + fill * (length - len(head) - len(tail)) + tail
    assert len(line) == length
    return line


# --- transfer logs --------------------------------------------------------------

RANDOM = [("bytes", 1, 64), ("bytes", 2, 4096), ("bytes", 3, 70000), ("text", 4, 300),
          ("text", 5, 4096), ("text", 6, 70000)]


@pytest.mark.parametrize("kind,seed,size", RANDOM)
def test_transfer_log_of_random_bytes(bbs, outside, kind, seed, size):
    ready(bbs)
    bbs.write("DOOR/HS.LOG", (random_bytes if kind == "bytes" else random_text)(seed, size))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code in {0} | RUN_TIME_ERRORS, out.screen[-300:]
    check_tree_invariants(before, bbs.snapshot())


def test_transfer_log_of_nul_bytes(bbs, outside):
    ready(bbs)
    bbs.write("DOOR/HS.LOG", bytes(4096) + b"\r\n" + bytes(100))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 0 and out.prompts == 0
    assert bbs.snapshot() == before


def test_transfer_line_with_a_nul_in_its_path_is_left_alone(bbs, outside):
    ready(bbs, [hs_line("H", 1000, "C:\\HSUP\\A.ZIP\x00X")])
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 0 and out.prompts == 0
    assert b"HS.LOG line left alone" in out.screen
    assert bbs.snapshot() == left_alone(before, b"C:\\HSUP\\A.ZIP?X", b"no usable file name")


def test_transfer_line_of_a_megabyte_counts_its_first_80_characters(bbs, outside):
    ready(bbs, [hs_line("H", 1000, "C:\\HSUP\\A.ZIP") + " " + "x" * MEGABYTE])
    out = run_program(bbs, outside)
    assert out.code == 0 and out.prompts == 1
    assert received_a(bbs)


@pytest.mark.parametrize("content,named,reason", [
    # One word: no path; the line as far as it is read is named.
    (b"H" + b"x" * MEGABYTE, b"H" + b"x" * 80, b"no usable file name"),
    (b"x" * MEGABYTE, None, None),            # another outcome: read, nothing done
    (b"H " + b"1 " * (MEGABYTE // 2), b"1", b"not in HS_UL_DIR"),  # the path "1"
], ids=["one_word", "other_outcome", "many_words"])
def test_transfer_log_of_a_megabyte_without_a_line_end(bbs, outside, content, named, reason):
    ready(bbs)
    bbs.write("DOOR/HS.LOG", content)
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 0 and out.prompts == 0
    assert bbs.snapshot() == (left_alone(before, named, reason) if named else before)


LENGTHS = [44, 45, 46, 49, 50, 51, 79, 80, 81, 82]


@pytest.mark.parametrize("length", LENGTHS)
def test_transfer_line_lengths_around_the_field(bbs, outside, length):
    # The path is the line's last word: whole up to 81 characters (the code
    # and 80 more), cut by one at 82, so that the file is then not found.
    head = b"H 1000 0 1 2 3 4 5 6 "
    line = line_of_length(length, head, b" C:\\HSUP\\A.ZIP", fill=b"w")
    ready(bbs, [line.decode("latin-1")])
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    if length <= 81:
        assert out.code == 0 and out.prompts == 1
        assert received_a(bbs)
    else:
        assert out.code == 2, out.screen[-200:]
        assert bbs.snapshot() == before


# --- configurations ---------------------------------------------------------------

@pytest.mark.parametrize("kind,seed,size", RANDOM)
def test_configuration_of_random_bytes(bbs, outside, kind, seed, size):
    ready(bbs)
    bbs.write("DOOR/tovra.cfg", (random_bytes if kind == "bytes" else random_text)(seed, size))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    # No path that the tree has is named: the first file opened fails.
    assert out.code in {2, 3, 5}, out.screen[-300:]
    assert bbs.snapshot() == before


def test_configuration_of_nul_bytes(bbs, outside):
    ready(bbs)
    bbs.write("DOOR/tovra.cfg", bytes(4096))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 2  # the caller log's path is empty
    assert bbs.snapshot() == before


def test_configuration_value_ends_at_a_nul_as_a_dos_path_does(bbs, outside):
    ready(bbs)
    bbs.config["CALLER_LOG_PATH"] = "C:\\BBS\\CALLER.LOG\x00junk"
    bbs.write_config()
    out = run_program(bbs, outside)
    assert out.code == 0 and received_a(bbs)


def test_configuration_ending_in_a_megabyte_without_a_line_end(bbs, outside):
    ready(bbs)
    bbs.write("DOOR/tovra.cfg", bbs.read("DOOR/tovra.cfg") + b"HS_UL_DIR = C:\\ " + b"x" * MEGABYTE)
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    # The last line is read to its 50th character: its value is C:\ (word 3
    # with a fourth word after it), so A.ZIP, in C:\HSUP\, is left alone.
    assert out.code == 0
    assert bbs.snapshot() == left_alone(before, b"C:\\HSUP\\A.ZIP", b"not in HS_UL_DIR")


def test_configuration_of_one_megabyte_line(bbs, outside):
    ready(bbs)
    bbs.write("DOOR/tovra.cfg", b"CALLER_LOG_PATH = C:\\BBS\\CALLER.LOG " + b"y" * MEGABYTE)
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 2  # the user list's path is not set
    assert bbs.snapshot() == before


@pytest.mark.parametrize("length", LENGTHS)
def test_configuration_line_lengths_around_the_field(bbs, outside, length):
    # A line is read to its 50th character: up to 50 the value is whole, past
    # it the value is cut (or missing), and the caller log is not found.
    ready(bbs)
    del bbs.config["CALLER_LOG_PATH"]
    bbs.write_config()
    line = line_of_length(length, b"CALLER_LOG_PATH", b"= C:\\BBS\\CALLER.LOG")
    bbs.write("DOOR/tovra.cfg", bbs.read("DOOR/tovra.cfg") + line + b"\r\n")
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    if length <= 50:
        assert out.code == 0 and received_a(bbs)
    else:
        assert out.code == 2, out.screen[-200:]
        assert bbs.snapshot() == before


# --- caller logs ----------------------------------------------------------------

@pytest.mark.parametrize("kind,seed,size", RANDOM)
def test_caller_log_of_random_bytes(bbs, outside, kind, seed, size):
    ready(bbs)
    bbs.write("BBS/CALLER.LOG", (random_bytes if kind == "bytes" else random_text)(seed, size))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code in {0, 11} | RUN_TIME_ERRORS, out.screen[-300:]
    if out.code != 0:
        assert bbs.snapshot() == before
    else:
        check_tree_invariants(before, bbs.snapshot(), caller=None)


def test_caller_log_of_nul_bytes(bbs, outside):
    ready(bbs)
    bbs.write("BBS/CALLER.LOG", bytes(4096))
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 11
    assert bbs.snapshot() == before


def test_caller_log_of_a_megabyte_without_a_line_end(bbs, outside):
    ready(bbs, caller=0)
    bbs.write("BBS/CALLER.LOG", b"03/05/95 14:00 1 #1 " + b"y" * MEGABYTE)
    out = run_program(bbs, outside)
    assert out.code == 0 and received_a(bbs)
    assert split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)[0] == ARNOLD  # #1 credited


@pytest.mark.parametrize("length", LENGTHS)
def test_caller_log_line_lengths_around_the_field(bbs, outside, length):
    # The last line is read to its 45th character: its last word #10 is
    # whole up to 45, #1 at 46, # alone (record 0) at 47, gone past that.
    users = [user_record(f"USER NUMBER{i:02d}", kbytes=i, count=i) for i in range(11)]
    ready(bbs, users=users, caller=0)
    line = line_of_length(length, b"03/05/95 14:00 1 Some One", b" #10")
    bbs.write("BBS/CALLER.LOG", crlf("03/04/95 10:00 1 Earlier Caller #7") + line + b"\r\n")
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    credited = {44: 10, 45: 10, 46: 1, 47: 0}.get(length)
    if credited is None:
        assert out.code == 11
        assert bbs.snapshot() == before
        return
    assert out.code == 0 and received_a(bbs)
    after = split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)
    changed = [i for i in range(11) if after[i] != users[i]]
    assert changed == [credited]


# --- user lists and upload directory data files of the wrong size -----------------

def test_user_list_with_a_partial_record_at_the_end(bbs, outside):
    ready(bbs, users=(ARNOLD, JOHN, b"P" * 100))
    out = run_program(bbs, outside)
    assert out.code == 0 and received_a(bbs)
    users = bbs.read("BBS/USERS.LST")
    assert len(users) == 2 * USER_SIZE + 100 and users.endswith(b"P" * 100)
    assert users[USER_SIZE + 452:USER_SIZE + 458] == real6(1235)


@pytest.mark.parametrize("users,caller", [
    ((ARNOLD, JOHN[:300]), 1),  # the caller's record cut short
    ((ARNOLD, JOHN), 2),        # just past the end
    ((ARNOLD, JOHN), 32767),
    ((ARNOLD, JOHN), -1),
    ((), 0),                    # an empty user list
])
def test_caller_record_not_in_the_user_list(bbs, outside, users, caller):
    ready(bbs, users=users, caller=caller)
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 100
    assert bbs.snapshot() == before


@pytest.mark.parametrize("uploads", [b"", b"\x01", OLD + b"\x05TORN.ZIP" + bytes(40),
                                     OLD + OLD[:146]])
def test_upload_data_file_of_any_size(bbs, outside, uploads):
    # The new record goes just past the last whole record, over a partial one.
    ready(bbs, uploads=uploads)
    out = run_program(bbs, outside)
    assert out.code == 0 and received_a(bbs)
    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert len(records) == len(uploads) // UPLOAD_SIZE + 1
    assert all(len(r) == UPLOAD_SIZE for r in records)
    if len(uploads) >= UPLOAD_SIZE:
        assert records[0] == OLD


def test_partial_upload_data_file_is_left_alone_without_uploads(bbs, outside):
    ready(bbs, hs_lines=["; HS/Link transfer log", hs_line("S", 5, "C:\\HSUP\\A.ZIP")],
          uploads=OLD + b"\x05TORN")
    before = bbs.snapshot()
    out = run_program(bbs, outside)
    assert out.code == 0 and out.prompts == 0
    assert bbs.snapshot() == before


# --- what the caller types --------------------------------------------------------

def keys(typed):
    """The keys of what the caller's terminal sent: an escape sequence
    (ESC [, parameters 0x20 to 0x3F and a final byte 0x40 to 0x7E, another
    byte ending it before that byte; ESC [ [ and a byte; ESC O and a byte)
    is one key, None; ESC before any other byte is a key of its own."""
    out, i, n = [], 0, len(typed)
    while i < n:
        if typed[i] != 27 or i + 1 == n:
            out.append(typed[i])
            i += 1
        elif typed[i + 1] == ord("O") or typed[i + 1:i + 3] == b"[[":
            out.append(None)
            i += 3 if typed[i + 1] == ord("O") else 4
        elif typed[i + 1] == ord("["):
            j = i + 2
            while j < n and 0x20 <= typed[j] <= 0x3F:
                j += 1
            if j < n and 0x40 <= typed[j] <= 0x7E:
                j += 1
            out.append(None)
            i = j
        else:
            out.append(27)
            i += 1
    return out


def edited(typed, limit=78):
    """The line the door kit makes of `typed` up to its CR (or LF): codes
    8, 16 and 127 take the last character back; escape sequences, 0 to 6,
    9, 14, 15, 17 to 28 and 128 to 255 are left out; every other code is
    taken while the line is shorter than `limit`."""
    line = bytearray()
    for c in keys(typed):
        if c is None:
            continue
        if c in (8, 16, 127):
            if line:
                line.pop()
        elif c in (10, 13):
            break
        elif c <= 6 or c in (9, 14, 15) or 17 <= c <= 28 or c >= 128:
            continue
        elif len(line) < limit:
            line.append(c)
    return bytes(line)


@pytest.mark.parametrize("typed", [
    bytes(c for c in range(256) if c not in (10, 13)) + b"\r",
    bytes(c for c in reversed(range(256)) if c not in (10, 13)) + b"\r",
    b"\x1b[A\x1b[B\x1bOP\x1b[11~\x1b[1;5Cdesc\x1b\r",  # arrows and function keys
    b"\x00\xff\xfe\x1b\x1b[" * 1000 + b"\x00x\r",
], ids=["every_byte", "every_byte_backwards", "escape_sequences", "repeated_escapes"])
def test_caller_types_every_kind_of_byte(bbs, outside, typed):
    ready(bbs)
    out = run_program(bbs, outside, answers=[typed])
    description = edited(typed)
    assert description  # one answer is enough
    assert out.code == 0 and out.prompts == 1
    assert received_a(bbs, description)


def test_caller_floods_a_prompt_with_a_megabyte(bbs, outside):
    ready(bbs)
    out = run_program(bbs, outside, answers=[b"A" * MEGABYTE + b"\r"])
    assert out.code == 0 and out.prompts == 1
    assert received_a(bbs, b"A" * 78)
    # Every character past the 78th is refused with a BEL.
    assert out.received.count(b"\a") == MEGABYTE - 78


def test_caller_floods_a_prompt_with_a_megabyte_of_random_bytes(bbs, outside):
    flood = random_bytes(7, MEGABYTE).replace(b"\r", b"").replace(b"\n", b"") + b"\x00x\r"
    ready(bbs)
    out = run_program(bbs, outside, answers=[flood])
    assert out.code == 0 and out.prompts == 1
    assert received_a(bbs, edited(flood))


def test_caller_floods_a_prompt_with_empty_answers(bbs, outside):
    # An empty answer asks again, as often as it comes.
    ready(bbs)
    out = run_program(bbs, outside, answers=[b"\r" * 5000 + b"done\r"])
    assert out.code == 0 and out.prompts == 5001
    assert received_a(bbs, b"done")


def test_caller_hangs_up_in_the_middle_of_a_flood(bbs, outside):
    ready(bbs)
    before = bbs.snapshot()
    out = run_program(bbs, outside, answers=[HangUpAfter(b"B" * 100000)])
    assert out.code == 1
    # The file was received and recorded, still waiting for its description.
    assert received_a(bbs, b"?")
    check_tree_invariants(before, bbs.snapshot())
