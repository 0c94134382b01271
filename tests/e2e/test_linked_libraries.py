"""The shared libraries each program loads, as the dynamic linker finds them
(ldd): the door and tovra-inspect never load libarchive (only tovra-diz,
run in a confined child, reads archives), tovra-inspect, which never talks
to a caller, loads nothing of the caller's line (libtelnet), and the door
hashes with OpenSSL's libcrypto, which tovra-diz, that only reads, never
loads."""
import os
import subprocess

import pytest

from bbs import BINARY, TIMEOUT
from system_tools import LOCALE, SYSTEM_PATH, tool

BUILD = os.path.dirname(BINARY)
INSPECT = os.path.abspath(os.environ.get("TOVRA_INSPECT_BIN") or os.path.join(BUILD, "tovra-inspect"))
DIZ = os.path.join(BUILD, "tovra-diz")
LDD = tool("ldd") or "/usr/bin/ldd"

# The program, the libraries it must load (so that the test sees what ldd
# lists), and those it must not.
PROGRAMS = [
    ("tovra", BINARY, ["libtelnet", "libcrypto"], ["libarchive"]),
    ("tovra-inspect", INSPECT, [], ["libtelnet", "libarchive"]),
    ("tovra-diz", DIZ, ["libarchive"], ["libtelnet", "libcrypto"]),
]


def libraries(program):
    """The base names of the shared libraries that `program` loads
    (libtelnet for libtelnet.so.2)."""
    r = subprocess.run([LDD, program], capture_output=True, text=True, timeout=TIMEOUT,
                       env={"PATH": SYSTEM_PATH, **LOCALE})
    assert r.returncode == 0, r.stderr
    names = set()
    for line in r.stdout.splitlines():
        name = os.path.basename(line.split()[0])
        if ".so" in name:
            names.add(name.split(".so")[0])
    return names


@pytest.mark.parametrize("path,loads,never", [p[1:] for p in PROGRAMS],
                         ids=[p[0] for p in PROGRAMS])
def test_libraries_a_program_loads(path, loads, never):
    assert os.access(path, os.X_OK), f"{path} is missing: build it first"
    names = libraries(path)
    for lib in loads:
        assert lib in names, (path, sorted(names))
    for lib in never:
        assert lib not in names, (path, sorted(names))
