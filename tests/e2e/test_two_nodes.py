"""Several nodes of a multi-node BBS running uploads at the same moment
over the same user list, upload directory data file and sysop log."""
import os

from bbs import FAKETIME, TIMEOUT, UPLOAD_SIZE, USER_SIZE, crlf, hs_line, real6, split_records, upload_record, user_record

NODES = 8
FILES_PER_NODE = 20
NAMES = ["ALICE", "BOB", "CAROL", "DAVE", "ERIN", "FRANK", "GRACE", "HEIDI"]


def gated(gate):
    """The command in front of the program that waits at the pipe `gate`
    for a line, then starts the program with the clock set."""
    return ["sh", "-c", f'read _ < "{gate}"; exec "$@"', "gate", FAKETIME, "1995-03-05 14:05:00"]


def test_eight_uploads_at_once_lose_nothing(bbs):
    users = [user_record(f"{n} NODE{i}", kbytes=100 * i, count=i) for i, n in enumerate(NAMES)]
    bbs.write("BBS/USERS.LST", b"".join(users))
    bbs.write("BBS/SYSOP.LOG", b"")
    bbs.write("UL/ULDIR.DAT", b"")
    for node in range(NODES):
        cfg = dict(bbs.config, CALLER_LOG_PATH=f"C:\\BBS\\CALL{node}.LOG",
                   HS_UL_DIR=f"C:\\HS{node}\\")
        bbs.write(f"NODE{node}/tovra.cfg", crlf(*(f"{k} = {v}" for k, v in cfg.items())))
        bbs.write(f"BBS/CALL{node}.LOG", crlf(f"03/05/95 14:00 {node} Caller #{node}"))
        # Each run waits at a pipe that the test holds open until it writes
        # a line to each: then all go on at once.
        os.mkfifo(bbs.path(f"GATE{node}"))
        lines = []
        for f in range(FILES_PER_NODE):
            name = f"N{node}F{f}.ZIP"
            bbs.write(f"HS{node}/{name}", bytes([node, f]) * 1024)
            lines.append(hs_line("H", 2048, f"C:\\HS{node}\\{name}"))
        bbs.write(f"NODE{node}/HS.LOG", crlf(*lines))

    gates = [os.open(bbs.path(f"GATE{node}"), os.O_RDWR) for node in range(NODES)]
    runs = [bbs.start(cwd=f"NODE{node}", wrapper=gated(bbs.path(f"GATE{node}")))
            for node in range(NODES)]
    for gate in gates:
        os.write(gate, b"go\n")
    for node, r in enumerate(runs):
        for f in range(FILES_PER_NODE):
            r.caller.expect_exact(f"Enter the description for N{node}F{f}.ZIP\r\n=>".encode())
            r.caller.send(f"node {node} file {f}\r")
    for r in runs:
        r.finish()
    for gate in gates:
        os.close(gate)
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
