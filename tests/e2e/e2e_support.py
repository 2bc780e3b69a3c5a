"""What the end-to-end suites share: the expected line, the report checks, the runner.

Expected checksums come from Python's zlib and hashlib, never from the tool's own code.
"""

import hashlib
import os
import re
import sys
import unittest
import zlib

FRAME_LINE = re.compile(r"^  from .+$")


def expected_line(data: bytes, path: str) -> bytes:
    """The six checksums of data and the path, as the tool must write them."""
    fields = [
        "%08x" % (zlib.adler32(data) & 0xFFFFFFFF),
        "%08x" % (zlib.crc32(data) & 0xFFFFFFFF),
        hashlib.md5(data).hexdigest(),
        hashlib.sha1(data).hexdigest(),
        hashlib.sha256(data).hexdigest(),
        hashlib.sha512(data).hexdigest(),
    ]
    return (" ".join(fields) + " ").encode() + os.fsencode(path)


def escaped(path: str) -> str:
    """The path as a failure message shows it (only the characters these tests use)."""
    return path.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")


class FailureAssertions:
    """Mixed into a TestCase: checks a failed run of the tool."""

    def assert_failure(self, result, first_line: str):
        """Nothing on stdout, status 1, the exact report line, then only frame lines."""
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode("utf-8", "replace").split("\n")
        self.assertEqual(lines[0], first_line)
        self.assertEqual(lines[-1], "", "the report ends with a newline")
        for line in lines[1:-1]:
            self.assertRegex(line, FRAME_LINE)


def run_suite(module_name: str):
    """Runs the module's tests, prints the count line and exits with their verdict."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed, %d skipped"
          % (result.testsRun - failed - len(result.skipped), failed, len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)
