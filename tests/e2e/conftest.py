import os

import pytest

from bbs import BINARY, Bbs, describe, fault_tree


# The tests that take many seconds each (the power cuts, the loops that
# kill or fail a run at each of its calls, the testers that run out their
# time), longest first: a test missing here, or here in vain, costs time
# and nothing else.
LONG_TESTS = (
    "test_power_cut.py::test_power_cut_at_every_sync_point",
    "test_power_cut.py::test_each_sync_taken_out",
    "test_syscall_faults.py::test_each_call_failed_in_turn[newfstatat",
    "test_crash_journal.py::test_kill_at_every_call",
    "test_upload_checks_crashes.py::test_kill_at_each_change",
    "test_whose_upload.py::test_stopped_during_a_test",
    "test_inspect_check.py::test_a_data_file_of_3_gib",
    "test_diz_readers.py::test_the_sysops_reader",
    "test_node_state.py::",
    "test_syscall_faults.py::",
    "test_upload_checks.py::test_tester_outliving",
    "test_upload_checks.py::test_a_tester_whose_output_never_pauses",
    "test_shared_files.py::",
    "test_crashes.py::",
)


def _rank(nodeid):
    for rank, prefix in enumerate(LONG_TESTS):
        if prefix in nodeid:
            return rank
    return len(LONG_TESTS)


def pytest_xdist_make_scheduler(config, log):
    """How the tests are handed to pytest-xdist's workers (`-n`).

    xdist's own scheduler sends each worker batches of consecutive tests,
    which it never takes back: the long tests of one file (the power cuts,
    some tens of seconds each) then wait for each other on one worker
    while the others have long finished. This one keeps two tests at each
    worker (a worker runs a test once it knows the one after it) and sends
    the long tests first, one to each worker in turn, each with a short one
    after it, then the rest in their order."""
    from xdist.scheduler import LoadScheduling

    class LongFirst(LoadScheduling):
        def schedule(self):
            assert self.collection_is_completed
            if self.collection is not None:
                for node in self.nodes:
                    self.check_schedule(node)
                return
            if not self._check_nodes_have_same_collection():
                self.log("**Different tests collected, aborting run**")
                return
            self.collection = list(self.node2collection.values())[0]
            self.pending[:] = sorted(range(len(self.collection)),
                                     key=lambda i: _rank(self.collection[i]))
            # Each worker's first test is one of the longest, and the one it
            # knows after it one of the shortest: two long tests never wait
            # for each other on one worker while another worker is free.
            for node in self.nodes:
                self._send_tests(node, 1)
            for node in self.nodes:
                if self.pending:
                    self.pending.insert(0, self.pending.pop())
                    self._send_tests(node, 1)
            if not self.pending:
                for node in self.nodes:
                    node.shutdown()

        def check_schedule(self, node, duration=0):
            if node.shutting_down:
                return
            if self.pending:
                self._send_tests(node, max(0, 2 - len(self.node2pending[node])))
            else:
                node.shutdown()

    return LongFirst(config, log)


def pytest_configure(config):
    if not os.access(BINARY, os.X_OK):
        raise pytest.UsageError(f"{BINARY} is missing: build it first (cmake --build build)")


@pytest.fixture
def bbs(tmp_path):
    return Bbs(tmp_path / "c")


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The fault tree (bbs.fault_tree) before a run and after a complete one,
    for the tests that stop runs of it part way."""
    bbs = Bbs(tmp_path_factory.mktemp("reference") / "c")
    fault_tree(bbs)
    before = bbs.snapshot()
    r = bbs.run_answering(describe)
    assert r.code == 0, r.screen
    assert r.described == ["OLD.ZIP", "A.ZIP", "B.ZIP"]
    return before, bbs.snapshot()
