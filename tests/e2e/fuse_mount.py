"""A FUSE mount for tests: Debian's bindfs shows a directory at another
place through a user-space daemon that forwards what the kernel asks, as a
file server does; a change made in the directory below is one the mount's
kernel caches never saw, as another machine's on NFS.

    with bindfs_mount(lower, mount):   # or pytest.skip with the reason
        ...
"""
import contextlib
import os
import subprocess
import time

import pytest

from system_tools import tool, tool_env

BINDFS = tool("bindfs")
FUSERMOUNT = tool("fusermount3") or tool("fusermount")
TIMEOUT = 30


def why_no_fuse():
    """Why a FUSE mount cannot be made here, or None."""
    if BINDFS is None or FUSERMOUNT is None:
        return "bindfs or fusermount3 is missing (Debian: bindfs, fuse3; .ci/install-deps)"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is not there to be used"
    return None


def _wait(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)  # then looks again: the loop waits for the condition


@contextlib.contextmanager
def bindfs_mount(lower, mount, options=()):
    """Mounts `lower` at `mount` with bindfs (and its `options`) for the
    block (both made first), and unmounts it after; skips the test, with
    the reason, where no FUSE mount can be had."""
    reason = why_no_fuse()
    if reason:
        pytest.skip(reason)
    os.makedirs(lower, exist_ok=True)
    os.makedirs(mount, exist_ok=True)
    env = tool_env(os.path.dirname(str(mount)))
    r = subprocess.run([BINDFS, *options, str(lower), str(mount)], env=env, capture_output=True, text=True,
                       timeout=TIMEOUT)
    if r.returncode != 0:
        pytest.skip(f"bindfs could not mount: {r.stderr.strip()}")
    try:
        _wait(lambda: os.path.ismount(mount), f"{mount} never became a mount point")
        yield str(mount)
    finally:
        subprocess.run([FUSERMOUNT, "-u", str(mount)], env=env, capture_output=True,
                       timeout=TIMEOUT)
        if os.path.ismount(mount):
            subprocess.run([FUSERMOUNT, "-u", "-z", str(mount)], env=env, capture_output=True,
                           timeout=TIMEOUT)
