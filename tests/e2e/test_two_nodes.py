"""Several nodes of a multi-node BBS running uploads at the same moment
over the same user list, upload directory data file and sysop log."""
import array
import fcntl
import os
import termios
import time

from bbs import TIMEOUT, UPLOAD_SIZE, USER_SIZE, crlf, hs_line, real6, split_records, upload_record, user_record

NODES = 8
FILES_PER_NODE = 20
NAMES = ["ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK", "GRACE", "HEIDI"]


def unread(fd):
    n = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, n)
    return n[0]


def test_eight_uploads_at_once_lose_nothing(bbs):
    users = [user_record(f"{n} NODE{i}", kbytes=100 * i, count=i) for i, n in enumerate(NAMES)]
    bbs.write("BBS/USERS.LST", b"".join(users))
    bbs.write("BBS/SYSOP.LOG", b"")
    bbs.write("UL/ULDIR.DAT", b"")
    for node in range(NODES):
        cfg = dict(bbs.config, CALLER_LOG_PATH=f"C:\\BBS\\CALL{node}.LOG",
                   HS_UL_DIR=f"C:\\HS{node}\\")
        bbs.write(f"NODE{node}/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in cfg.items())))
        # Each caller log is a pipe that the test holds open: a run reads its
        # line, then waits there for the end of the file until every run has
        # read its own; then all go on at once.
        os.mkfifo(bbs.path("BBS", f"CALL{node}.LOG"))
        lines = []
        for f in range(FILES_PER_NODE):
            name = f"N{node}F{f}.ZIP"
            bbs.write(f"HS{node}/{name}", bytes([node, f]) * 1024)
            lines.append(hs_line("H", 2048, f"C:\\HS{node}\\{name}"))
        bbs.write(f"NODE{node}/HS.LOG", crlf(*lines))

    gates = [os.open(bbs.path("BBS", f"CALL{node}.LOG"), os.O_RDWR) for node in range(NODES)]
    for node, gate in enumerate(gates):
        os.write(gate, crlf(f"03/05/95 14:00 {node} Caller #{node}"))
    runs = [bbs.start(cwd=f"NODE{node}") for node in range(NODES)]
    deadline = time.monotonic() + TIMEOUT
    while any(unread(gate) for gate in gates):
        assert time.monotonic() < deadline, "a run never read its caller log"
        assert all(r.proc.poll() is None for r in runs)
        time.sleep(0.01)
    for gate in gates:
        os.close(gate)
    for node, r in enumerate(runs):
        for f in range(FILES_PER_NODE):
            r.caller.expect_exact(f"Enter the description for N{node}F{f}.ZIP\r\n=>".encode())
            r.caller.send(f"node {node} file {f}\r")
    for r in runs:
        r.finish()
    assert [r.code for r in runs] == [0] * NODES, [r.screen for r in runs]

    records = split_records(bbs.read("UL/ULDIR.DAT"), UPLOAD_SIZE)
    assert len(records) == NODES * FILES_PER_NODE
    expected = {
        upload_record(f"N{node}F{f}.ZIP", f"node {node} file {f}", 16,
                      f"{NAMES[node].capitalize()} Node{node}", "03/05/95", 3715, 1)
        for node in range(NODES) for f in range(FILES_PER_NODE)}
    assert set(records) == expected

    log = bbs.read("BBS/SYSOP.LOG").split(b"\r\n")
    assert log.pop() == b""
    assert len(log) == NODES * (FILES_PER_NODE + 2)
    for node in range(NODES):
        for f in range(FILES_PER_NODE):
            assert f' - TOVRA uploaded "N{node}F{f}.ZIP" = 2K'.encode() in log
    assert log.count(b"-- TOVRA: File credited upon upload") == NODES
    assert log.count(b" - Totaling 20 files in 40 Kbytes - finished 2:05 pm") == NODES

    for i, rec in enumerate(split_records(bbs.read("BBS/USERS.LST"), USER_SIZE)):
        expected_user = bytearray(users[i])
        expected_user[452:458] = real6(100 * i + 2 * FILES_PER_NODE)
        expected_user[474:476] = (i + FILES_PER_NODE).to_bytes(2, "little")
        assert rec == bytes(expected_user), i
    for node in range(NODES):
        assert os.listdir(bbs.path(f"HS{node}")) == []
