"""A power cut, replayed from a trace of the real binary.

A run is traced with strace (`-f -y -xx -s 1048576`: every call, each
descriptor with the path it stands for, every byte written). The trace is
replayed onto a model of the tree (`FsModel`): the files by identity (an
inode of the model) with their bytes, the directories with their entries.
Next to what the run sees (`live`), the model keeps what a power cut at that
moment would leave on the disk (`durable`), under this model of a disk:

- a file's bytes are on the disk as they were at its last fsync or
  fdatasync (before it, as they were before the run; a file the run made
  and never synced is empty). Writes, truncations, O_TRUNC after that are
  lost;
- a change of a directory entry (a file made, renamed, linked, erased) is
  on the disk once the directory that gains the name (for an erasure: the
  one that loses it) is synced after it. A rename is one change: when it
  is on the disk, the old name is gone and the new one there, never one
  without the other (file systems journal a rename whole); a sync of the
  directory it leaves does not put it on the disk. A change is put on the
  disk with every earlier change of the same file or entry that is not yet
  there, in their order (a file system never reorders the changes of one
  name);
- a directory made is on the disk once the directory that holds it is
  synced after it; until then a power cut takes it away with everything
  in it, whatever of that was synced;
- sync and syncfs put everything on the disk;
- everything else is lost.

This is the most that can be lost: a real disk may keep any part of what
was not synced too (a run killed at the same call keeps all of it: the
kill tests; `cut_tree` can also keep every change of names, or every byte,
that was not synced, or the changes of the names of the directory that
holds the journal alone, written back on their own). It never loses what
was synced, nor half of a rename. A file that a rename replaced (the
program's own files are written anew under another name and put in place
so) comes back, where the cut undoes the rename, as another inode with its
bytes.

A sync can be taken out of the run as the model sees it (`FsModel.skip`:
the sync points, counted from 0, that change nothing): the program's own
work does not depend on what a sync does, so the trace of the real run
serves for the program without that sync.

The power cut is made in place, on the very tree the run was killed in (a
copy would not do: the crash journal knows the received files by device
and inode): what the model says is lost is undone there, files renamed
back, bytes written back, names the run made taken away. A file the run
erased could not get its inode back, so the trace asks strace to skip every
erasure (`unlink`, `unlinkat`: `retval=0`, the run is told it was done)
and the power cut makes those that reached the disk; the replay stops with
NotModelled when the run looks at a name it was told it erased.

Everything the replay does not model (a call that changes the tree other
than those above: a directory removed, a symbolic link made, a writable shared
mapping, writev; a descriptor of the tree it did not see opened) stops it
with NotModelled, and before the cut the model's tree is compared byte for
byte with the tree on the host, each file that was there before the run
still its inode.
"""
import itertools
import os
import re
import shutil
from dataclasses import dataclass, field

from bbs import STRACE, faketime_env

TRACE_SET = "%file,%desc,%process,fsync,fdatasync,sync,syncfs,lseek,close_range"
# The calls that make a process (their result is its process number).
CLONES = ("clone", "clone3", "fork", "vfork")
# Calls on a file or directory of the tree that change nothing on the disk.
LOOKS_ONLY = {
    "newfstatat", "fstat", "stat", "lstat", "statx", "statfs", "fstatfs", "access",
    "faccessat", "faccessat2", "getdents64", "getdents", "readlink", "readlinkat", "flock",
    "inotify_add_watch", "ioctl", "poll", "ppoll", "select", "pselect6", "getcwd", "fadvise64",
    "epoll_ctl", "fgetxattr", "getxattr", "lgetxattr", "flistxattr", "listxattr", "llistxattr",
    "mmap", "readahead",
    # Sets writing going, with no promise of what reaches the disk: the
    # model's disk keeps nothing of it (a kinder one may keep it all).
    "sync_file_range",
}


class NotModelled(AssertionError):
    """The trace holds something the replay cannot turn into a power cut."""


def strace_argv(log, injects=(), when="1995-03-05 14:05:00"):
    """The command in front of the program: traces everything the replay
    needs into `log`, skips every erasure (see the module's text), with
    each --inject= of `injects` too, the clock fixed at `when` by faketime
    preloaded into the program alone (None: the clock as it is)."""
    argv = [STRACE, "-f", "-qq", "-y", "-xx", "-s", "1048576", "-o", str(log),
            "-e", "trace=" + TRACE_SET, "--inject=unlink,unlinkat:retval=0"]
    argv += ["--inject=" + i for i in injects]
    for k, v in (faketime_env(when) if when else {}).items():
        argv += ["-E", f"{k}={v}"]
    return argv


# --- the trace ------------------------------------------------------------------

HEX = re.compile(r"\\x([0-9a-f]{2})")
LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(.*)$", re.S)
FD = re.compile(r"^(-?\d+|AT_FDCWD)<((?:\\x[0-9a-f]{2})*)>(\(deleted\))?$")


def unhex(text):
    return bytes(int(h, 16) for h in HEX.findall(text))


@dataclass
class Call:
    index: int
    pid: int
    name: str
    args: list
    result: str

    @property
    def ok(self):
        return not self.result.startswith(("-", "?"))

    @property
    def injected(self):
        return self.result.endswith("(INJECTED)")

    def value(self):
        return int(self.result.split()[0].split("<")[0], 0)


def split_args(text):
    """The top-level arguments of a call, as strace wrote them."""
    out, depth, start, i, quoted = [], 0, 0, 0, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\":
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:i].strip())
            start = i + 1
        i += 1
    if text[start:].strip():
        out.append(text[start:].strip())
    return out


def read_trace(path):
    """Every complete call of the log, in the order they ended (a call cut
    short by a kill, `= ?`, included)."""
    pending, calls = {}, []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            m = LINE.match(raw.rstrip("\n"))
            if not m:
                continue
            pid, text = int(m.group(1)), m.group(2)
            if text.startswith(("+++", "---")):
                continue
            if text.endswith("<unfinished ...>"):
                pending[pid] = text[:-len("<unfinished ...>")].rstrip()
                continue
            r = re.match(r"^<\.\.\. \w+ resumed>(.*)$", text, re.S)
            if r:
                text = pending.pop(pid, "") + r.group(1)
            c = CALL.match(text)
            if c:
                calls.append(Call(len(calls), pid, c.group(1), split_args(c.group(2)),
                                  c.group(3).strip()))
    return calls


def data_of(arg):
    if not (arg.startswith('"') and arg.endswith('"')):
        raise NotModelled(f"bytes cut short in the trace: {arg[:40]}...")
    return unhex(arg)


# --- the model ------------------------------------------------------------------

class Inode:
    """A file of the model: its bytes now, and as a power cut leaves them."""
    numbers = itertools.count(1)  # next() is atomic: models are replayed in threads

    def __init__(self, data, real_ino=None):
        self.id = next(Inode.numbers)
        self.data = bytearray(data)
        self.durable = bytes(data)
        self.real_ino = real_ino

    def __repr__(self):
        return f"<file {self.id}>"


# A directory made by the run, as the step of a Change.
MADE_DIRECTORY = object()


@dataclass
class Ofd:
    """An open file description."""
    path: str                 # tree-relative path when opened
    inode: Inode = None       # None for a directory
    offset: int = 0
    append: bool = False
    cloexec: bool = False


@dataclass
class SyncPoint:
    call: str       # fsync or fdatasync
    nth: int        # the n-th call of that name of its process (strace's when=)
    what: str       # tree-relative path synced


@dataclass
class Change:
    """A change of directory entries, on the disk once `commit_dir` is
    synced: each of `steps` is (path, inode or None for the name taken
    away)."""
    commit_dir: str
    steps: list


@dataclass
class FsModel:
    root: str
    live: dict = field(default_factory=dict)     # path -> Inode, as the run sees it
    durable: dict = field(default_factory=dict)  # path -> Inode, as a power cut leaves it
    dirs: set = field(default_factory=set)
    made_dirs: set = field(default_factory=set)     # made by the run
    durable_dirs: set = field(default_factory=set)  # of those, on the disk
    ghosts: dict = field(default_factory=dict)   # erased for the run, still on the disk
    pending: list = field(default_factory=list)  # directory changes not on the disk
    syncs: list = field(default_factory=list)
    fds: dict = field(default_factory=dict)      # pid -> {fd: Ofd}
    cwd: str = None                              # for the calls without a directory descriptor
    main_pid: int = None
    counts: dict = field(default_factory=dict)   # (pid, name) -> calls so far
    node: str = "."                              # where the journal lies (default: the cwd)
    skip: frozenset = frozenset()                # sync points taken out (from 0)
    replaced: set = field(default_factory=set)   # ids of the files a rename replaced

    @classmethod
    def of_tree(cls, root, cwd=None):
        """The model of the tree under `root` as it is now, for a program
        started in `cwd` (default: `root`)."""
        root = os.path.realpath(root)
        m = cls(root, cwd=os.path.realpath(cwd or root))
        m.node = m.rel(m.cwd)
        for dirpath, dirs, files in os.walk(root):
            m.dirs.add(m.rel(dirpath))
            for name in files:
                p = os.path.join(dirpath, name)
                if os.path.islink(p):
                    raise NotModelled(f"a symbolic link in the tree: {p}")
                with open(p, "rb") as f:
                    inode = Inode(f.read(), os.stat(p).st_ino)
                m.live[m.rel(p)] = m.durable[m.rel(p)] = inode
        return m

    def rel(self, host):
        """The tree-relative path of a host path, or None outside the tree."""
        host = os.path.normpath(host)
        if host == self.root:
            return "."
        if host.startswith(self.root + os.sep):
            return os.path.relpath(host, self.root).replace(os.sep, "/")
        return None

    # Arguments.

    def fd_arg(self, call, arg):
        """(fd number or None for AT_FDCWD, its host path, deleted)."""
        m = FD.match(arg)
        if not m:
            return None
        fd = None if m.group(1) == "AT_FDCWD" else int(m.group(1))
        return fd, unhex(m.group(2)).decode("latin-1"), bool(m.group(3))

    def cwd_arg(self):
        """The current directory, as strace writes AT_FDCWD with -y."""
        return "AT_FDCWD<" + "".join(f"\\x{b:02x}" for b in self.cwd.encode("latin-1")) + ">"

    def path_at(self, call, dir_arg, name_arg):
        """The host path that a (directory descriptor, name) pair names."""
        name = unhex(name_arg).decode("latin-1")
        if name.startswith("/"):
            return os.path.normpath(name)
        d = self.fd_arg(call, dir_arg)
        if d is None:
            raise NotModelled(f"call {call.index} {call.name}: no directory for {name!r}")
        return os.path.normpath(os.path.join(d[1], name))

    def ofd(self, call, arg):
        """The open file description of a descriptor of the tree, else None."""
        d = self.fd_arg(call, arg)
        if d is None or d[0] is None:
            return None
        fd, host, _ = d
        table = self.fds.setdefault(call.pid, {})
        rel = self.rel(host)
        if rel is None:
            # The descriptor names a file outside the tree (strace's -y
            # says what it is now): whatever the model held under its
            # number is gone, closed where the model did not see it (a
            # child that closes what it inherited, a descriptor opened
            # again outside the tree).
            table.pop(fd, None)
            return None
        if fd not in table:
            raise NotModelled(f"call {call.index} {call.name}: descriptor {fd} of "
                              f"{rel} not opened in the trace (pid {call.pid})")
        return table[fd]

    # Replay.

    def replay(self, calls, upto=None):
        # A child's first calls may end before the clone that made it does
        # (strace logs calls as they end): they are held back until the
        # clone is replayed, so that the child's descriptors are its
        # parent's from its start (its close_range of them then counts).
        held = {}

        def step(call):
            key = (call.pid, call.name)
            self.counts[key] = self.counts.get(key, 0) + 1
            self.apply(call)
            if call.name in CLONES and call.ok:
                for c in held.pop(call.value(), []):
                    step(c)

        for call in calls[:upto]:
            if self.main_pid is None:
                self.main_pid = call.pid
                self.fds.setdefault(call.pid, {})
            if call.pid in self.fds:
                step(call)
            else:
                held.setdefault(call.pid, []).append(call)
        for pid in list(held):
            # A process whose making the trace does not hold (the trace cut
            # short by a kill): replayed on a table of its own.
            self.fds.setdefault(pid, {})
            for c in held.pop(pid, []):
                step(c)
        return self

    def apply(self, call):
        self.guard_ghosts(call)
        handler = getattr(self, "do_" + call.name, None)
        if handler is not None:
            if call.ok or call.name == "close":
                handler(call, call.args)
            return
        paths = self.named_paths(call)
        if not paths:
            return
        a = call.args
        writable_map = call.name == "mmap" and "MAP_SHARED" in a[3] and "PROT_WRITE" in a[2]
        if call.name not in LOOKS_ONLY or writable_map:
            raise NotModelled(f"call {call.index}: {call.name} on {sorted(paths)}")

    def do_execve(self, call, a):
        self.fds[call.pid] = {fd: o for fd, o in self.fds.get(call.pid, {}).items()
                              if not o.cloexec}

    def named_paths(self, call):
        """Every tree-relative path that the call names: a descriptor of the
        tree, an absolute path in it, or a name relative to a directory
        descriptor."""
        out, a = set(), call.args
        for i, arg in enumerate(a):
            d = self.fd_arg(call, arg)
            if d is not None:
                if d[0] is not None and self.rel(d[1]) is not None:
                    out.add(self.rel(d[1]))
                if i + 1 < len(a) and a[i + 1].startswith('"'):
                    host = self.path_at(call, arg, a[i + 1])
                    if self.rel(host) is not None:
                        out.add(self.rel(host))
            elif arg.startswith('"') and arg.endswith('"') and not (
                    i > 0 and self.fd_arg(call, a[i - 1]) is not None):
                host = self.path_at(call, self.cwd_arg(), arg)
                if self.rel(host) is not None:
                    out.add(self.rel(host))
        return out

    def guard_ghosts(self, call):
        """A run told that a file is erased must never see it again (the
        trace only skipped the erasure)."""
        if not self.ghosts or call.name == "close":
            return
        paths = self.named_paths(call)
        seen = paths & set(self.ghosts)
        if call.name.startswith("getdents"):
            seen |= {g for g in self.ghosts if posixdir(g) in paths}
        if seen:
            raise NotModelled(f"call {call.index}: {call.name} looks at {sorted(seen)}, which "
                              "the run was told it erased (the trace skips erasures)")

    # Files.

    def do_openat(self, call, a):
        self._open(call, self.path_at(call, a[0], a[1]), a[2], call.result)

    def do_open(self, call, a):
        self._open(call, self.path_at(call, self.cwd_arg(), a[0]), a[1], call.result)

    def do_creat(self, call, a):
        self._open(call, self.path_at(call, self.cwd_arg(), a[0]), "O_WRONLY|O_CREAT|O_TRUNC",
                   call.result)

    def _open(self, call, host, flags, result):
        got = self.fd_arg(call, result.split()[0])
        rel = self.rel(got[1]) if got else self.rel(host)
        if rel is None:
            if got:
                self.fds.setdefault(call.pid, {}).pop(got[0], None)  # a file outside the tree
            return
        fd = got[0] if got else int(result.split()[0])
        if rel in self.ghosts:
            raise NotModelled(f"call {call.index}: opens {rel}, which the run erased")
        o = Ofd(rel, cloexec="O_CLOEXEC" in flags, append="O_APPEND" in flags)
        if rel in self.dirs:
            pass
        elif rel in self.live:
            o.inode = self.live[rel]
            if "O_TRUNC" in flags and "O_RDONLY" not in flags:
                del o.inode.data[:]
        elif "O_CREAT" in flags:
            o.inode = Inode(b"")
            self.live[rel] = o.inode
            self.change(posixdir(rel), [(rel, o.inode)])
        else:
            raise NotModelled(f"call {call.index}: opened {rel}, unknown to the model")
        self.fds.setdefault(call.pid, {})[fd] = o

    def do_close(self, call, a):
        d = self.fd_arg(call, a[0])
        if d and d[0] is not None:
            self.fds.get(call.pid, {}).pop(d[0], None)

    def do_close_range(self, call, a):
        low, high = int(a[0]), int(a[1])
        table = self.fds.get(call.pid, {})
        for fd in [fd for fd in table if low <= fd <= high]:
            del table[fd]

    def _dup(self, call, old_arg):
        o = self.ofd(call, old_arg)
        if o is not None:
            # The copy shares the description (its offset) with the original.
            self.fds[call.pid][int(call.result.split("<")[0])] = o

    def do_dup(self, call, a):
        self._dup(call, a[0])

    def do_dup2(self, call, a):
        self._dup(call, a[0])

    def do_dup3(self, call, a):
        self._dup(call, a[0])

    def do_fcntl(self, call, a):
        if len(a) > 1 and a[1] in ("F_DUPFD", "F_DUPFD_CLOEXEC"):
            self._dup(call, a[0])

    def _data_target(self, call, arg, what):
        o = self.ofd(call, arg)
        if o is None:
            return None
        if o.inode is None:
            raise NotModelled(f"call {call.index}: {what} on directory {o.path}")
        return o

    def do_read(self, call, a):
        o = self._data_target(call, a[0], "read")
        if o is not None:
            o.offset += call.value()

    do_readv = do_read

    def do_lseek(self, call, a):
        o = self._data_target(call, a[0], "lseek")
        if o is not None:
            o.offset = call.value()

    def _write_at(self, inode, at, data):
        if len(inode.data) < at:
            inode.data.extend(bytes(at - len(inode.data)))
        inode.data[at:at + len(data)] = data

    def do_write(self, call, a):
        o = self._data_target(call, a[0], "write")
        if o is None:
            return
        data = data_of(a[1])[:call.value()]
        if o.append:
            o.offset = len(o.inode.data)
        self._write_at(o.inode, o.offset, data)
        o.offset += len(data)

    def do_pwrite64(self, call, a):
        o = self._data_target(call, a[0], "pwrite64")
        if o is not None:
            self._write_at(o.inode, int(a[3]), data_of(a[1])[:call.value()])

    def do_pread64(self, call, a):
        self._data_target(call, a[0], "pread64")

    def do_writev(self, call, a):
        if self._data_target(call, a[0], "writev") is not None:
            raise NotModelled(f"call {call.index}: writev on the tree")

    def do_ftruncate(self, call, a):
        o = self._data_target(call, a[0], "ftruncate")
        if o is not None:
            length = int(a[1])
            del o.inode.data[length:]
            o.inode.data.extend(bytes(length - len(o.inode.data)))

    # Syncs.

    def do_fsync(self, call, a):
        d = self.fd_arg(call, a[0])
        rel = self.rel(d[1]) if d else None
        if rel is None:
            return
        o = self.ofd(call, a[0])
        if len(self.syncs) in self.skip:
            pass  # taken out: it puts nothing on the disk
        elif rel in self.dirs:
            self.commit(lambda c: c.commit_dir == rel)
        else:
            o.inode.durable = bytes(o.inode.data)
        self.syncs.append(SyncPoint(call.name, self.counts[(call.pid, call.name)], rel))

    do_fdatasync = do_fsync

    def do_sync(self, call, a):
        self.everything_on_disk()

    def do_syncfs(self, call, a):
        self.everything_on_disk()

    def everything_on_disk(self):
        self.commit(lambda c: True)
        for inode in set(self.live.values()) | set(self.ghosts.values()):
            inode.durable = bytes(inode.data)

    # Directory entries.

    def change(self, commit_dir, steps):
        self.pending.append(Change(commit_dir, steps))

    def commit(self, chosen):
        """Puts the pending changes that `chosen` picks on the disk, with
        every earlier one of the same file or name, in their order."""
        picked = self.picked(chosen)
        apply_changes(self.durable, self.durable_dirs,
                      [c for c, p in zip(self.pending, picked) if p])
        self.pending = [c for c, p in zip(self.pending, picked) if not p]

    def picked(self, chosen):
        """For each pending change, whether putting those that `chosen`
        picks on the disk puts it there too: it is picked, or an earlier
        change of the same file or name than one that is."""
        picked = [chosen(c) for c in self.pending]
        grew = True
        while grew:
            grew = False
            for j in range(len(self.pending) - 1, -1, -1):
                if picked[j]:
                    continue
                mine = touched(self.pending[j])
                if any(picked[k] and touched(self.pending[k]) & mine
                       for k in range(j + 1, len(self.pending))):
                    picked[j] = grew = True
        return picked

    def _names(self, call, a, i):
        host = self.path_at(call, a[i], a[i + 1])
        return host, self.rel(host)

    def do_renameat2(self, call, a):
        _, old = self._names(call, a, 0)
        _, new = self._names(call, a, 2)
        if old is None and new is None:
            return
        if old is None or new is None or (len(a) > 4 and "RENAME_EXCHANGE" in a[4]):
            raise NotModelled(f"call {call.index}: rename {old} -> {new}")
        if old not in self.live:
            raise NotModelled(f"call {call.index}: rename of {old}, unknown to the model")
        inode = self.live.pop(old)
        if new in self.live:
            # Replaced (the program's own files only): gone from the host,
            # it comes back, as another inode, where the cut leaves it.
            self.replaced.add(self.live[new].id)
        self.live[new] = inode
        self.change(posixdir(new), [(old, None), (new, inode)])

    do_renameat = do_renameat2

    def do_rename(self, call, a):
        self.do_renameat2(call, [self.cwd_arg(), a[0], self.cwd_arg(), a[1]])

    def do_linkat(self, call, a):
        _, old = self._names(call, a, 0)
        _, new = self._names(call, a, 2)
        if old is None and new is None:
            return
        if old is None or new is None or old not in self.live:
            raise NotModelled(f"call {call.index}: link {old} -> {new}")
        self.live[new] = self.live[old]
        self.change(posixdir(new), [(new, self.live[old])])

    def do_link(self, call, a):
        self.do_linkat(call, [self.cwd_arg(), a[0], self.cwd_arg(), a[1]])

    def do_mkdirat(self, call, a):
        _, rel = self._names(call, a, 0)
        if rel is None:
            return
        self.dirs.add(rel)
        self.made_dirs.add(rel)
        self.change(posixdir(rel), [(rel, MADE_DIRECTORY)])

    def do_mkdir(self, call, a):
        self.do_mkdirat(call, [self.cwd_arg(), a[0]])

    def do_unlinkat(self, call, a):
        _, rel = self._names(call, a, 0)
        if rel is None:
            if call.injected:
                raise NotModelled(f"call {call.index}: an erasure outside the tree was skipped")
            return
        if len(a) > 2 and "AT_REMOVEDIR" in a[2]:
            raise NotModelled(f"call {call.index}: rmdir {rel}")
        if not call.injected:
            raise NotModelled(f"call {call.index}: {rel} erased for real (not skipped)")
        if rel not in self.live:
            raise NotModelled(f"call {call.index}: erasure of {rel}, unknown to the model")
        inode = self.live.pop(rel)
        self.ghosts[rel] = inode
        self.change(posixdir(rel), [(rel, None)])

    def do_unlink(self, call, a):
        self.do_unlinkat(call, [self.cwd_arg(), a[0], "0"])

    def do_chdir(self, call, a):
        if call.pid == self.main_pid:
            self.cwd = self.path_at(call, self.cwd_arg(), a[0])

    def do_fchdir(self, call, a):
        d = self.fd_arg(call, a[0])
        if call.pid == self.main_pid and d is not None:
            self.cwd = os.path.normpath(d[1])

    def do_clone(self, call, a):
        child = call.value()
        table = self.fds.setdefault(call.pid, {})
        shared = any("CLONE_FILES" in x for x in a)
        self.fds[child] = table if shared else dict(table)

    do_clone3 = do_clone
    do_fork = do_clone
    do_vfork = do_clone

    # What a power cut leaves.

    def seen_tree(self):
        """The tree as the run sees it: path -> bytes."""
        return {p: bytes(i.data) for p, i in self.live.items()}

    def disk_tree(self):
        """The tree as it is on the host now: what the run sees, and the
        files it was told it erased."""
        return {**self.seen_tree(), **{p: bytes(i.data) for p, i in self.ghosts.items()}}

    def lost_dirs(self, keep=()):
        """The directories the run made that a power cut now takes away."""
        return self._cut(keep)[1]

    def cut_names(self, keep=()):
        """The directory entries a power cut now leaves: path -> Inode.
        With "entries" in `keep`, every change of them survives too; with
        "node", those of the node's state directory (`node`), as if written
        back on their own. A file in a directory that the cut takes away
        goes with it."""
        names, lost = self._cut(keep)
        return {p: i for p, i in names.items()
                if not any(p.startswith(d + "/") for d in lost)}

    def _cut(self, keep=()):
        """The entries a power cut now leaves (path -> Inode), and the
        directories the run made that it takes away."""
        if "entries" in keep:
            return dict(self.live), set()
        names, dirs = dict(self.durable), set(self.durable_dirs)
        if "node" in keep:
            picked = self.picked(lambda c: c.commit_dir == self.node)
            apply_changes(names, dirs, [c for c, p in zip(self.pending, picked) if p])
        return names, self.made_dirs - dirs

    def cut_bytes(self, inode, keep=()):
        """The bytes of a file after the power cut; with "bytes" in `keep`,
        every write survives too."""
        return bytes(inode.data) if "bytes" in keep else inode.durable

    def cut_tree(self, keep=()):
        """The tree as a power cut now leaves it: path -> bytes."""
        return {p: self.cut_bytes(i, keep) for p, i in self.cut_names(keep).items()}


def apply_changes(names, dirs, changes):
    """Makes each change of directory entries, in order, in `names` (and
    the directories made, in `dirs`)."""
    for c in changes:
        for path, inode in c.steps:
            if inode is MADE_DIRECTORY:
                dirs.add(path)
            elif inode is None:
                names.pop(path, None)
            else:
                names[path] = inode


def touched(change):
    return {p for p, _ in change.steps} | {id(i) for _, i in change.steps if i is not None}


def posixdir(rel):
    d = os.path.dirname(rel)
    return d if d else "."


# --- making the power cut in place ----------------------------------------------

def read_host_tree(root):
    out = {}
    for dirpath, _, files in os.walk(root):
        for name in files:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, root).replace(os.sep, "/")
            with open(p, "rb") as f:
                out[rel] = f.read()
    return out


def check_model_matches_host(model):
    """The replay followed the run: the model's tree is the tree on the
    host, byte for byte, every file that was there before the run still
    the same inode."""
    host = read_host_tree(model.root)
    disk = model.disk_tree()
    if host != disk:
        diff = sorted(k for k in set(host) | set(disk) if host.get(k) != disk.get(k))
        raise NotModelled(f"the replay does not match the tree on the host: {diff}")
    for p, inode in {**model.live, **model.ghosts}.items():
        if inode.real_ino is not None and os.stat(os.path.join(model.root, p)).st_ino != \
                inode.real_ino:
            raise NotModelled(f"{p}: another inode than the model's")


def cut_power(model, staging, keep=()):
    """Turns the tree on the host into what a power cut leaves (the model's
    durable tree), in place, keeping every file that stays its inode. Only
    what differs is touched: a file the cut leaves as it is keeps its
    times. `staging`: an empty directory on the same file system, outside
    the tree."""
    check_model_matches_host(model)
    host = {**model.live, **model.ghosts}
    want = model.cut_names(keep)
    os.makedirs(staging, exist_ok=True)
    real = lambda p: os.path.join(model.root, *p.split("/"))  # noqa: E731
    staged = {}
    for p in sorted(host):
        if want.get(p) is host[p]:
            continue
        inode = host[p]
        if inode.id in staged:
            os.unlink(real(p))
        else:
            staged[inode.id] = os.path.join(staging, str(inode.id))
            os.rename(real(p), staged[inode.id])
    placed = {}
    for p in sorted(want):
        inode = want[p]
        if host.get(p) is inode:
            placed.setdefault(inode.id, real(p))
            continue
        if inode.id in placed:
            os.link(placed[inode.id], real(p))
        elif inode.id in staged:
            os.rename(staged.pop(inode.id), real(p))
        else:
            kept = next((q for q, i in host.items() if i is inode and want.get(q) is i), None)
            if kept is not None:
                os.link(real(kept), real(p))
            elif inode.id in model.replaced:
                open(real(p), "wb").close()  # its bytes are written below
            else:
                raise NotModelled(f"{p}: its file is gone from the host")
        placed[inode.id] = real(p)
    for leftover in staged.values():
        os.unlink(leftover)
    for d in sorted(model.lost_dirs(keep), reverse=True):
        os.rmdir(real(d))
    for p, inode in want.items():
        with open(real(p), "r+b") as f:
            data = model.cut_bytes(inode, keep)
            if f.read() != data:
                f.seek(0)
                f.write(data)
                f.truncate()
    shutil.rmtree(staging)
    if read_host_tree(model.root) != model.cut_tree(keep):
        raise NotModelled("the tree after the power cut is not the model's")
