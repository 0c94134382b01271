import os

import pytest

from bbs import BINARY, Bbs, describe, fault_tree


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
