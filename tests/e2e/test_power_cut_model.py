"""The power cut model (power_cut.py) on the real trace of small programs:
each row makes files, renames, links and erases them, syncs some, and
states what a power cut at its end leaves; the cut is then made in place
and the tree compared with that, byte for byte, a renamed file still the
same inode. Rows that the replay cannot turn into a power cut stop it.
"""
import os
import subprocess
import sys

import pytest

import power_cut

PRELUDE = """
import os
def sync(path):
    fd = os.open(path, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
def put(path, data, flags=os.O_WRONLY | os.O_CREAT | os.O_TRUNC):
    fd = os.open(path, flags, 0o644)
    os.write(fd, data)
    return fd
"""

# name, files before (path -> bytes), the program, files after the cut.
CASES = [
    ("a file made and synced, its directory not",
     {}, "os.fsync(put('a/new', b'data'))", {}),
    ("a file made and synced, then its directory",
     {}, "os.fsync(put('a/new', b'data')); sync('a')", {"a/new": b"data"}),
    ("a file made, its directory synced, its bytes not",
     {}, "put('a/new', b'data'); sync('a')", {"a/new": b""}),
    ("an append synced by fsync of the file",
     {"a/log": b"one\n"}, "os.fsync(put('a/log', b'two\\n', os.O_WRONLY | os.O_APPEND))",
     {"a/log": b"one\ntwo\n"}),
    ("an append not synced",
     {"a/log": b"one\n"}, "put('a/log', b'two\\n', os.O_WRONLY | os.O_APPEND); sync('a')",
     {"a/log": b"one\n"}),
    ("writes at offsets, synced",
     {"a/rec": b"AAAABBBBCCCC"},
     "fd = os.open('a/rec', os.O_RDWR); os.read(fd, 4); os.write(fd, b'bb');"
     " os.lseek(fd, 10, 0); os.write(fd, b'cccDD'); os.pwrite(fd, b'a', 0); os.fsync(fd)",
     {"a/rec": b"aAAAbbBBCCcccDD"}),
    ("a write after the last sync of the file",
     {"a/rec": b"AAAA"},
     "fd = os.open('a/rec', os.O_RDWR); os.write(fd, b'B'); os.fsync(fd); os.write(fd, b'C')",
     {"a/rec": b"BAAA"}),
    ("a truncation not synced",
     {"a/log": b"text\x1a"}, "fd = os.open('a/log', os.O_RDWR); os.ftruncate(fd, 4)",
     {"a/log": b"text\x1a"}),
    ("rewritten with O_TRUNC, not synced",
     {"a/f": b"old"}, "put('a/f', b'new')", {"a/f": b"old"}),
    ("rewritten with O_TRUNC and synced",
     {"a/f": b"old"}, "os.fsync(put('a/f', b'new'))", {"a/f": b"new"}),
    ("a rename, nothing synced",
     {"a/f": b"file"}, "os.rename('a/f', 'b/f')", {"a/f": b"file"}),
    ("a rename, the directory it leaves synced",
     {"a/f": b"file"}, "os.rename('a/f', 'b/f'); sync('a')", {"a/f": b"file"}),
    ("a rename, the directory that gains the name synced later",
     {"a/f": b"file", "a/g": b"other"},
     "os.rename('a/f', 'b/f'); os.fsync(put('a/g', b'later')); sync('b')",
     {"b/f": b"file", "a/g": b"later"}),
    ("a rename in one directory, synced",
     {"a/f": b"file"}, "os.rename('a/f', 'a/g'); sync('a')", {"a/g": b"file"}),
    ("a file made and renamed, the rename synced: the making with it",
     {}, "os.fsync(put('a/new', b'data')); os.rename('a/new', 'b/new'); sync('b')",
     {"b/new": b"data"}),
    ("an erasure not synced",
     {"a/f": b"file"}, "os.unlink('a/f')", {"a/f": b"file"}),
    ("an erasure synced",
     {"a/f": b"file", "a/g": b"kept"}, "os.unlink('a/f'); sync('a')", {"a/g": b"kept"}),
    ("a link synced, the erasure of the old name not",
     {"a/f": b"file"}, "os.link('a/f', 'b/f'); sync('b'); os.unlink('a/f')",
     {"a/f": b"file", "b/f": b"file"}),
    ("a directory made, a file synced in it, the directory holding it not",
     {}, "os.mkdir('a/d'); os.fsync(put('a/d/f', b'data')); sync('a/d')", {}),
    ("a directory made and synced where it lies, then a file synced in it",
     {}, "os.mkdir('a/d'); sync('a'); os.fsync(put('a/d/f', b'data')); sync('a/d')",
     {"a/d/f": b"data"}),
    ("sync puts everything on the disk",
     {"a/f": b"file"}, "os.rename('a/f', 'b/f'); put('b/new', b'data'); os.sync()",
     {"b/f": b"file", "b/new": b"data"}),
]


def run_traced(tmp_path, files, program, node=".", skip=()):
    root = tmp_path / "c"
    for d in ("a", "b"):
        os.makedirs(root / d)
    for path, data in files.items():
        (root / path).write_bytes(data)
    model = power_cut.FsModel.of_tree(root)
    model.node, model.skip = node, frozenset(skip)
    inodes = {p: os.stat(root / p).st_ino for p in files}
    log = tmp_path / "run.strace"
    subprocess.run(power_cut.strace_argv(log, when=None) + [sys.executable, "-c",
                                                            PRELUDE + program],
                   cwd=root, check=True, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"})
    return root, model.replay(power_cut.read_trace(log)), inodes


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_power_cut_model(tmp_path, case):
    _, files, program, left = case
    root, model, inodes = run_traced(tmp_path, files, program)
    assert model.cut_tree() == left
    power_cut.cut_power(model, str(tmp_path / "staged"))
    assert power_cut.read_host_tree(str(root)) == left
    for path in left:
        # A file that was there before keeps its inode wherever it ends.
        was = [p for p, data in files.items() if data == left[path]]
        if len(was) == 1:
            assert os.stat(root / path).st_ino == inodes[was[0]], path


# name, files before, the program, what the cut keeps, the node directory,
# the sync points taken out, files after the cut.
KINDER = [
    ("the node directory's names written back on their own",
     {"a/f": b"file", "b/g": b"g"}, "os.unlink('a/f'); os.rename('b/g', 'b/h'); put('a/new', b'x')",
     ("node",), "a", (), {"b/g": b"g", "a/new": b""}),
    ("every change of names kept, no byte",
     {"a/f": b"file"}, "os.rename('a/f', 'b/f'); put('a/new', b'x')", ("entries",), ".", (),
     {"b/f": b"file", "a/new": b""}),
    ("every byte kept, no change of names",
     {"a/f": b"file"}, "os.rename('a/f', 'b/f'); put('a/f2', b'x'); put('b/f', b'new')",
     ("bytes",), ".", (), {"a/f": b"new"}),
    ("a sync taken out puts nothing on the disk",
     {}, "os.fsync(put('a/new', b'data')); sync('a')", (), ".", (0,), {"a/new": b""}),
    ("the other syncs still do",
     {}, "os.fsync(put('a/new', b'data')); sync('a')", (), ".", (1,), {}),
]


@pytest.mark.parametrize("case", KINDER, ids=[c[0] for c in KINDER])
def test_kinder_disks_and_syncs_taken_out(tmp_path, case):
    _, files, program, keep, node, skip, left = case
    root, model, _ = run_traced(tmp_path, files, program, node, skip)
    assert model.cut_tree(keep) == left
    power_cut.cut_power(model, str(tmp_path / "staged"), keep)
    assert power_cut.read_host_tree(str(root)) == left


@pytest.mark.parametrize("synced, there", [(False, False), (True, True)])
def test_a_directory_made_is_there_after_the_cut_once_synced_where_it_lies(tmp_path, synced,
                                                                          there):
    root, model, _ = run_traced(tmp_path, {}, "os.mkdir('a/d')" + ("; sync('a')" * synced))
    power_cut.cut_power(model, str(tmp_path / "staged"))
    assert os.path.isdir(root / "a" / "d") == there


@pytest.mark.parametrize("program, why", [
    ("os.unlink('a/f'); os.stat('a/f')", "which the run was told it erased"),
    ("os.unlink('a/f'); os.listdir('a')", "which the run was told it erased"),
    ("os.rmdir('b')", "rmdir on"),
    ("os.symlink('f', 'a/s')", "symlink on"),
], ids=["a look at an erased file", "a listing of its directory", "a directory removed",
        "a symbolic link made"])
def test_what_the_replay_cannot_model_stops_it(tmp_path, program, why):
    with pytest.raises(power_cut.NotModelled, match=why):
        run_traced(tmp_path, {"a/f": b"file"}, program)


def test_a_child_logged_before_its_clone_ends_starts_from_its_parents_descriptors(tmp_path):
    """strace logs calls as they end, so a child's first calls may come
    before its parent's clone: here the child closes what it inherited
    (the parent's descriptor 5 of directory a) and opens a/f under that
    number. Replayed as logged, the clone would hand the child descriptor
    5 again as the directory, and its read would be one on a directory."""
    root = tmp_path / "tree"
    os.makedirs(root / "a")
    (root / "a" / "f").write_bytes(b"file")
    model = power_cut.FsModel.of_tree(str(root))

    def fd(n, path):
        return f"{n}<" + "".join(f"\\x{b:02x}" for b in str(path).encode()) + ">"

    cwd = fd("AT_FDCWD", root)
    name = '"' + "".join(f"\\x{b:02x}" for b in b"a/f") + '"'
    log = tmp_path / "trace"
    log.write_text("\n".join([
        f'100 openat({cwd}, "\\x61", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = {fd(5, root / "a")}',
        "100 clone(child_stack=NULL, flags=SIGCHLD <unfinished ...>",
        "101 close_range(3, 4294967295, 0) = 0",
        f"101 openat({cwd}, {name}, O_RDONLY) = {fd(5, root / 'a' / 'f')}",
        f'101 read({fd(5, root / "a" / "f")}, "\\x66\\x69\\x6c\\x65", 4) = 4',
        "100 <... clone resumed>) = 101",
    ]) + "\n")
    model.replay(power_cut.read_trace(log))
    assert set(model.fds[101]) == {5} and model.fds[101][5].path == "a/f"
