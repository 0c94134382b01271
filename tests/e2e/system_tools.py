"""The system's programs as the tests and the program under test see them:
from Debian's directories alone, with the C locale, whatever else the
machine has installed or the test runner's PATH holds."""
import shutil

SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
LOCALE = {"LANG": "C", "LC_ALL": "C"}


def tool(name):
    """The path of the system program `name`, or None when it is missing."""
    return shutil.which(name, path=SYSTEM_PATH)


def tool_env(home):
    """The environment a system program that a test runs sees."""
    return {"PATH": SYSTEM_PATH, "HOME": str(home), **LOCALE}
