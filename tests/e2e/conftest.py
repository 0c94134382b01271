import os

import pytest

from bbs import BINARY, Bbs


def pytest_configure(config):
    if not os.access(BINARY, os.X_OK):
        raise pytest.UsageError(f"{BINARY} is missing: build it first (cmake --build build)")


@pytest.fixture
def bbs(tmp_path):
    return Bbs(tmp_path / "c")
