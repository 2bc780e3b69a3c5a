#!/usr/bin/env python3
"""End-to-end tests: runs the built tool and checks its line, its report and its status.

Expected checksums come from Python's zlib and hashlib, never from the tool's own code.
The command that runs the tool is a parameter, so the same suite drives the native
program and the Windows executable under Wine:

    test_sixsum.py --tool build/release/sixsum --platform posix
    test_sixsum.py --tool "wine build/mingw/sixsum.exe" --platform win32
"""

import argparse
import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import FailureAssertions, escaped, expected_line, run_suite

TOOL = []
PLATFORM = "posix"
TIMEOUT = 120

def run(args, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(TOOL + [os.fsencode(a) for a in args], timeout=TIMEOUT, **kwargs)


class ToolTestCase(FailureAssertions, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-e2e-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make_file(self, name: str, data: bytes) -> str:
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def assert_line(self, result, data: bytes, path: str):
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        expected = expected_line(data, path)
        self.assertEqual(result.stdout, expected)
        self.assertEqual(len(result.stdout), 286 + len(os.fsencode(path)))
        self.assertFalse(result.stdout.endswith(b"\n"))

class ResultLine(ToolTestCase):
    def test_contents_and_sizes(self):
        cases = {
            "empty": b"",
            "abc": b"abc",
            "one-chunk": bytes(range(256)) * 128,  # exactly 32768 bytes
            "three-chunks": os.urandom(32768 * 3),
            "chunk-plus-one": os.urandom(32768 + 1),
            "binary": bytes([0, 10, 13, 26, 255]) * 1000,
            "larger": os.urandom(1_000_003),
        }
        for name, data in cases.items():
            with self.subTest(name):
                path = self.make_file(name, data)
                self.assert_line(run([path]), data, path)

    def test_empty_file_gives_start_values(self):
        path = self.make_file("empty", b"")
        out = run([path]).stdout.decode()
        self.assertTrue(out.startswith("00000001 00000000 d41d8cd98f00b204e9800998ecf8427e "))

    def test_further_arguments_are_ignored(self):
        path = self.make_file("f", b"data")
        alone = run([path])
        self.assert_line(run([path, "second", os.path.join(self.dir, "missing")]), b"data", path)
        self.assertEqual(alone.stdout, run([path, "x"]).stdout)

    def test_path_is_repeated_exactly(self):
        data = b"payload"
        for name in ["with space s.txt", "caf\u00e9 \u65e5\u672c.bin", "tab\there"]:
            if PLATFORM == "win32" and "\t" in name:
                continue  # not a valid Windows file name
            with self.subTest(name):
                path = self.make_file(name, data)
                result = run([path])
                self.assert_line(result, data, path)
                # Everything after the sixth space is the path.
                self.assertEqual(result.stdout.split(b" ", 6)[6], os.fsencode(path))

    def test_relative_paths(self):
        self.make_file("rel.txt", b"relative")
        for arg in ["rel.txt", "./rel.txt"]:
            with self.subTest(arg):
                self.assert_line(run([arg], cwd=self.dir), b"relative", arg)

    def test_openssl_configuration_is_not_read(self):
        # A configuration asking for FIPS implementations only would leave no MD5 at all:
        # the checksums must not depend on the machine's OpenSSL set-up.
        config = self.make_file("openssl.cnf", b"openssl_conf = init\n[init]\n"
                                b"alg_section = algorithms\n[algorithms]\n"
                                b"default_properties = fips=yes\n")
        path = self.make_file("f", b"data")
        result = run([path], env=dict(os.environ, OPENSSL_CONF=config))
        self.assert_line(result, b"data", path)


class Failures(ToolTestCase):
    def test_no_argument(self):
        self.assert_failure(run([]), "Unhandled exception: Index out of bounds (IndexError)")

    def test_unopenable_paths(self):
        os.mkdir(os.path.join(self.dir, "sub"))
        sep = "\\" if PLATFORM == "win32" else "/"
        cases = [
            ("missing", "No such file or directory (File::NotFoundError)"),
            (sep.join(["no-such-dir", "file"]), "No such file or directory (File::NotFoundError)"),
            ("sub", "Permission denied (File::AccessDeniedError)"),
        ]
        if PLATFORM != "win32":
            cases.append(('odd "name"\twith\\back', "No such file or directory (File::NotFoundError)"))
        for name, tail in cases:
            with self.subTest(name):
                path = self.dir + sep + name
                self.assert_failure(
                    run([path]),
                    "Unhandled exception: Error opening file with mode 'r': '%s': %s"
                    % (escaped(path), tail),
                )

    def test_relative_missing_path_is_shown_as_given(self):
        self.assert_failure(
            run(["nothing-here.bin"], cwd=self.dir),
            "Unhandled exception: Error opening file with mode 'r': 'nothing-here.bin': "
            "No such file or directory (File::NotFoundError)",
        )


class Streams(ToolTestCase):
    def test_gone_reader_is_silent(self):
        path = self.make_file("f", b"data")
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = run([path], stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_full_disk_is_reported(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        path = self.make_file("f", b"data")
        with open("/dev/full", "wb") as full:
            result = run([path], stdout=full)
        self.assertEqual(result.returncode, 1)
        first = result.stderr.decode().split("\n")[0]
        self.assertRegex(
            first,
            r"^Unhandled exception: Error writing file \(#<IO::FileDescriptor:0x[0-9a-f]+>\): "
            r".+ \(IO::Error\)$",
        )

    def test_closed_stdout_fails_and_leaves_the_file_untouched(self):
        data = b"must stay as it is"
        path = self.make_file("f", data)
        before = os.stat(path)
        result = run([path], stdout=None, pass_fds=(), close_fds=True,
                     preexec_fn=lambda: os.close(1))
        self.assertEqual(result.returncode, 1)
        first = result.stderr.decode().split("\n")[0]
        if PLATFORM == "win32":
            # Wine hands the process a standard output handle that is not valid, rather
            # than none at all; the write then fails on it.
            self.assertRegex(first, r"^Unhandled exception: .+ \((RuntimeError|IO::Error)\)$")
        else:
            self.assertEqual(first, "Unhandled exception: _get_osfhandle returned -2 (RuntimeError)")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(os.stat(path).st_mtime_ns, before.st_mtime_ns)

    def test_closed_stderr(self):
        path = self.make_file("f", b"data")
        ok = run([path], stderr=None, preexec_fn=lambda: os.close(2))
        self.assertEqual(ok.returncode, 0)
        self.assertEqual(ok.stdout, expected_line(b"data", path))
        failed = run([os.path.join(self.dir, "missing")], stderr=None,
                     preexec_fn=lambda: os.close(2))
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stdout, b"")

    def test_terminal_gets_the_line_written_through(self):
        if PLATFORM == "win32":
            self.skipTest("a terminal stands for the console on POSIX only")
        import pty
        import select

        path = self.make_file("f", b"console")
        controller, terminal = pty.openpty()
        try:
            result = run([path], stdout=terminal)
            os.close(terminal)
            terminal = -1
            shown = b""
            while select.select([controller], [], [], 5)[0]:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
        finally:
            if terminal >= 0:
                os.close(terminal)
            os.close(controller)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(shown, expected_line(b"console", path))

    def test_fifo_without_writer_reads_as_empty(self):
        if PLATFORM == "win32":
            self.skipTest("FIFOs are a POSIX matter")
        path = os.path.join(self.dir, "fifo")
        os.mkfifo(path)
        self.assert_line(run([path]), b"", path)


def main():
    global TOOL, PLATFORM
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="command that runs the tool")
    parser.add_argument("--platform", choices=["posix", "win32"], default="posix")
    args = parser.parse_args()
    # Tests change the working directory, so the command's files are taken absolute.
    TOOL = [os.path.abspath(w) if os.path.isfile(w) else w for w in shlex.split(args.tool)]
    PLATFORM = args.platform
    run_suite(__name__)

if __name__ == "__main__":
    main()
