#!/usr/bin/env python3
"""Scratch BBS trees for the benchmark, and the means to put them back as
they were between two runs.

The records come from the end-to-end tests' own encoders (tests/e2e/bbs.py),
so the benchmark and the tests build the same files.

  make_tree.py startup  DIR      a tree without HS.LOG: the run stops at once
  make_tree.py pass     DIR N    an upload directory data file that holds N
                                 records once the run has appended the
                                 caller's one new record at its end
  make_tree.py transfer DIR K    a transfer log of K received files, moved
                                 by the run from C:\\HSUP\\ to C:\\UL\\, each
                                 then described by the caller
  make_tree.py moves DIR K [N]   the same for a caller who is asked nothing
                                 (a name too long for a record's uploader),
                                 into an upload directory that already holds
                                 N files
  make_tree.py callerlog DIR B   a caller log of about B bytes and a transfer
                                 log that names no received file

DIR is the tree's root; the program runs in DIR/c/DOOR with DIR/c as drive C:.
"""
import datetime
import os
import random
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "e2e"))

from bbs import UPLOAD_SIZE, Bbs, hs_line, text_field, upload_record, user_record  # noqa: E402

CALLER = user_record("JOHN SMITH", kbytes=1234, count=100)
CALLER_PROPER = "John Smith"
# A caller whose proper-case name does not fit the 36 characters of a
# record's uploader is never asked for a description: the transfer log pass
# is then measured without the prompts.
LONG_CALLER = user_record("BARTHOLOMEW ALEXANDER MONTGOMERY SMYTHE", kbytes=1234, count=100)
LONG_CALLER_UPLOADER = "Bartholomew Alexander Montgomery Smythe"[:36]
# The clock the kernel stamps file changes with.
COARSE_CLOCK = getattr(time, "CLOCK_REALTIME_COARSE", 5)
OTHER_USERS = [user_record(n, kbytes=10, count=1)
               for n in ("ARNOLD ANDERS", "MARIA DE LA CRUZ-FERNANDEZ", "BO LI")]
SYSOP_LOG = b"Earlier line\r\n"
# Uploaders of the older records, short and long names alike (a name of
# more than 15 characters does not fit a short string).
UPLOADERS = ["Arnold Anders", "Maria De La Cruz-Fernandez", "Bo Li", CALLER_PROPER]


def old_records(count, waiting=(), seed=1995):
    """`count` records of earlier runs: other uploaders' records (some still
    marked "?") and the caller's own records with their descriptions; those
    at the indexes `waiting` are the caller's and still wait for theirs."""
    rnd = random.Random(seed)
    out = []
    for i in range(count):
        uploader = UPLOADERS[i % len(UPLOADERS)]
        if i in waiting:
            uploader, description = CALLER_PROPER, "?"
        elif uploader == CALLER_PROPER:
            description = rnd.choice(["A game", "Text file of notes", "??", "? ", "x" * 78])
        else:
            description = rnd.choice(["?", "Utilities for the modem", "Pictures", "y" * 60])
        out.append(upload_record(f"F{i:07d}.ZIP", description, rnd.randrange(1, 65535),
                                 uploader, "01/02/95", 3654, 1, word92=i & 0xFFFF))
    return b"".join(out)


def new_record(name, blocks, description="?", day=None, uploader=CALLER_PROPER):
    """The record that the run appends for a received file on `day` (today,
    UTC, by default), with the answer it holds after the description pass."""
    day = day or datetime.datetime.now(datetime.timezone.utc).date()
    date_text = f"{day.month:02d}/{day.day:02d}/{day.year % 100:02d}"
    if day.year < 2000:
        date_text = f"{day.month:02d}/{day.day:02d}/{day.year - 1900}"
    day_number = (day - datetime.date(1985, 1, 1)).days
    return upload_record(name, description, blocks, uploader, date_text, day_number, 1)


class Tree:
    """One scratch tree: builds it, says how to run the program on it, puts
    it back as it was, and checks what a run left."""

    def __init__(self, root):
        self.root = os.path.abspath(root)
        self.bbs = Bbs(os.path.join(self.root, "c"))
        self.kind = None
        self.records = 0
        self.received = 0
        self.existing = 0
        self._all_names = []
        self.describe = True
        self.waiting = ()
        # How long after their last change the directories are left before
        # a run (beyond the tick of the clock the change was stamped in).
        self.settle_ns = 0

    @property
    def door(self):
        return self.bbs.path("DOOR")

    @property
    def data_file(self):
        return self.bbs.path("UL", "ULDIR.DAT")

    def env(self):
        return self.bbs.env("stdio")

    # --- building ------------------------------------------------------------

    def startup(self):
        """Drive C: with tovra.cfg but no HS.LOG."""
        self.kind = "startup"
        self.bbs.write_config()
        return self

    def description_pass(self, records, waiting=()):
        """N - 1 older records, those at the indexes `waiting` the caller's
        still waiting for a description; the run appends the caller's
        record N for a file that stays where HS/Link left it (the two
        directories are the same, so nothing is moved)."""
        self.kind = "pass"
        self.records = records
        self.waiting = tuple(sorted(waiting))
        self.bbs.config["HS_UL_DIR"] = self.bbs.config["TAG_UL_DIR"]
        self._old = old_records(records - 1, self.waiting)
        self.bbs.standard([CALLER] + OTHER_USERS, 0, [hs_line("H", 40000, "C:\\UL\\NEW.ZIP")],
                          uploads=self._old, sysop_log=SYSOP_LOG)
        self._pristine = self._small_files()
        return self

    def transfer(self, received, describe=True, existing=0):
        """K received files of 1000 bytes in C:\\HSUP\\, moved by the run into
        C:\\UL\\, which already holds `existing` other files (empty ones:
        only their names count); the data file starts empty. With `describe`
        off the caller is one who is never asked for the descriptions."""
        self.kind = "transfer"
        self.describe = describe
        self.existing = existing
        for i in range(existing):
            with open(self.bbs.path("UL", f"E{i:07d}.ZIP"), "wb"):
                pass
        self._all_names = []
        return self.receive(received)

    def receive(self, received):
        """Makes the transfer log name K received files, the first K of those
        made so far (more are made when needed); the tree must be as built."""
        for i in range(len(self._all_names), received):
            name = f"R{i:07d}.ZIP"
            self.bbs.write("HSUP/" + name, b"u" * 1000)
            self._all_names.append(name)
        self.received = received
        self._names = self._all_names[:received]
        lines = ["HS/Link transfer log"] + [hs_line("H", 1000, f"C:\\HSUP\\{n}")
                                            for n in self._names]
        caller = CALLER if self.describe else LONG_CALLER
        self.bbs.standard([caller] + OTHER_USERS, 0, lines, uploads=b"", sysop_log=SYSOP_LOG)
        self._pristine = self._small_files()
        return self

    def caller_log(self, size):
        """A caller log of about `size` bytes, whole lines of a BBS's
        calls whose last names the caller's record; a transfer log that names
        no received file, so that the run ends after finding the caller."""
        self.kind = "callerlog"
        self.bbs.standard([CALLER] + OTHER_USERS, 0, ["HS/Link transfer log"], uploads=b"",
                          sysop_log=SYSOP_LOG)
        lines = b"".join(f"03/04/95 {i % 24:02d}:{i % 60:02d} {i % 8 + 1} Some Caller #{i % 900 + 1}"
                         f" Lyon\r\n".encode() for i in range(1000))
        last = b"03/05/95 14:00 1 John Smith #0 Lyon\r\n"
        whole = [line + b"\n" for line in lines.split(b"\n")[:-1]]
        with open(self.caller_log_file, "wb") as f:
            left = size - len(last)
            while left >= len(lines):
                f.write(lines)
                left -= len(lines)
            for line in whole:  # whole lines only, so that the last stays whole
                if left <= 0:
                    break
                f.write(line)
                left -= len(line)
            f.write(last)
        self._pristine = self._small_files()
        return self

    @property
    def caller_log_file(self):
        return self.bbs.path("BBS", "CALLER.LOG")

    def answers(self):
        """What the caller types: one description per file asked for."""
        count = {"pass": 1 + len(self.waiting),
                 "transfer": self.received if self.describe else 0}.get(self.kind, 0)
        return b"".join(f"Bench {i}\r".encode() for i in range(count))

    # --- putting back ----------------------------------------------------------

    def _small_files(self):
        return {rel: self.bbs.read(rel) for rel in ("BBS/USERS.LST", "BBS/SYSOP.LOG")}

    def reset(self):
        """Puts the tree back as it was built: the data file cut back to the
        older records, the user list and sysop log rewritten, moved files
        moved back, and the node's note of what the run did of its HS.LOG
        (.tovra/TOVRA.DON, which would make the next run skip it) taken
        away."""
        if self.kind in ("startup", "callerlog"):
            return
        for rel, data in self._pristine.items():
            self.bbs.write(rel, data)
        # Where this release keeps them, and where the builds of earlier
        # releases that the benchmark compares with do (the node directory).
        for where in (("DOOR", ".tovra"), ("DOOR",)):
            for name in ("TOVRA.DON", "TOVRA.JNL"):
                if os.path.exists(self.bbs.path(*where, name)):
                    os.remove(self.bbs.path(*where, name))
        if self.kind == "pass" and self.waiting:
            self.bbs.write("UL/ULDIR.DAT", self._old)
        elif self.kind == "pass":
            os.truncate(self.data_file, len(self._old))
        else:
            os.truncate(self.data_file, 0)
            for n in self._names:
                moved = self.bbs.path("UL", n)
                if os.path.exists(moved):
                    os.rename(moved, self.bbs.path("HSUP", n))
        self.settle()

    def settle(self):
        """Waits until the last change of the run's directories, made by
        putting the tree back, lies in a past tick of the clock (and
        `settle_ns` more): a BBS's upload directory was not changed by
        another program in the very tick before a run, and the run would
        list it again, or wait for the tick to pass, if it had been
        (docs/directory-views.md)."""
        dirs = [self.bbs.path(*d.split("/")) for d in ("UL", "HSUP", "DOOR", "DOOR/.tovra")
                if os.path.isdir(self.bbs.path(*d.split("/")))]
        until = max(os.stat(d).st_ctime_ns for d in dirs) + self.settle_ns
        while time.clock_gettime_ns(COARSE_CLOCK) <= until:
            time.sleep(0.001)

    def floor_args(self, floor, whole=False):
        """For the transfer floor (bench/move_floor.c, built as `floor`; with
        `whole`, the floor of a whole run, the descriptions and one fsync
        too): the upload directory, the data file, the sysop log and the K
        received files."""
        return ([floor] + (["-w"] if whole else []) +
                [self.bbs.path("UL"), self.data_file, self.bbs.path("BBS", "SYSOP.LOG")] +
                [self.bbs.path("HSUP", n) for n in self._names])

    def check_floor(self):
        """Raises unless the floor of the moves moved the K files and wrote
        their records and log lines."""
        for n in self._names:
            if not os.path.exists(self.bbs.path("UL", n)):
                raise AssertionError(f"the floor did not move {n}")
        if len(self.bbs.read("UL/ULDIR.DAT")) != self.received * UPLOAD_SIZE:
            raise AssertionError("the floor did not write a record per file")
        if self.bbs.read("BBS/SYSOP.LOG").count(b" - TOVRA uploaded ") != self.received:
            raise AssertionError("the floor did not write a log line per file")

    def check(self):
        """Raises when the run left anything but the expected files."""
        if self.kind in ("startup", "callerlog"):
            return  # nothing is written
        data = self.bbs.read("UL/ULDIR.DAT")
        if self.kind == "pass":
            old = bytearray(self._old)
            for j, i in enumerate(self.waiting):  # answered in file order
                old[i * UPLOAD_SIZE + 13:i * UPLOAD_SIZE + 92] = text_field(f"Bench {j}", 78)
            want = bytes(old) + new_record("NEW.ZIP", 313, f"Bench {len(self.waiting)}")
        elif self.kind == "transfer":
            if self.describe:
                want = b"".join(new_record(n, 8, f"Bench {i}") for i, n in enumerate(self._names))
            else:
                want = b"".join(new_record(n, 8, uploader=LONG_CALLER_UPLOADER) for n in self._names)
            for n in self._names:
                if not os.path.exists(self.bbs.path("UL", n)):
                    raise AssertionError(f"{n} was not moved")
        else:
            return
        if data != want:
            raise AssertionError(f"{self.data_file}: not what the run should leave "
                                 f"({len(data)} bytes, {len(want)} expected)")
        count = 1 if self.kind == "pass" else self.received
        log = self.bbs.read("BBS/SYSOP.LOG")
        if log.count(b" - TOVRA uploaded ") != count or b"File credited upon upload" not in log:
            raise AssertionError("the sysop log lacks the run's lines")


def main(argv):
    if len(argv) < 3 or argv[1] not in ("startup", "pass", "transfer", "moves", "callerlog"):
        print(__doc__, file=sys.stderr)
        return 2
    tree = Tree(argv[2])
    if argv[1] == "startup":
        tree.startup()
    elif argv[1] == "pass":
        tree.description_pass(int(argv[3]))
    elif argv[1] == "callerlog":
        tree.caller_log(int(argv[3]))
    else:
        existing = int(argv[4]) if len(argv) > 4 else 0
        tree.transfer(int(argv[3]), describe=argv[1] == "transfer", existing=existing)
    print(tree.root)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
