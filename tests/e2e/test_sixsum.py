#!/usr/bin/env python3
"""End-to-end tests: runs the built tool and checks its line, its report and its status.

Expected checksums come from Python's zlib and hashlib, never from the tool's own code.
The command that runs the tool is a parameter, so the same suite drives the native
program and the Windows executable under Wine:

    test_sixsum.py --tool build/release/sixsum --platform posix
    test_sixsum.py --tool "wine build/mingw/sixsum.exe" --platform win32
"""

import os
import resource
import re
import select
import shutil
import signal
import tempfile
import time
import unittest

from e2e_support import (FRAME_LINE, FailureAssertions, Screen, applies, changed_report,
                         escaped, expected_line, parse_arguments, run, run_suite,
                         run_with_fast_clock, through_full_pipe, under_valgrind)

TOOL = []
PLATFORM = "posix"
# Runs the rest of the command with core dumps off: a signal whose default action dumps
# core (SIGQUIT) leaves no file behind.
NO_CORE = ["sh", "-c", 'ulimit -c 0; exec "$@"', "sh"]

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
        # What came out goes with a status that is not 0: a silent failure tells nothing else.
        self.assertEqual(result.returncode, 0, result.stdout)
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
        result = run([path])
        self.assert_line(result, b"", path)
        self.assertTrue(result.stdout.startswith(
            b"00000001 00000000 d41d8cd98f00b204e9800998ecf8427e "))

    def test_further_arguments_are_ignored(self):
        path = self.make_file("f", b"data")
        self.assert_line(run([path]), b"data", path)
        self.assert_line(run([path, "second", os.path.join(self.dir, "missing")]), b"data", path)
        self.assert_line(run([path, "x"]), b"data", path)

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
        result = run([path], environment={"OPENSSL_CONF": config})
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

    @applies(lambda: not under_valgrind(TOOL), "valgrind itself cannot start without a standard error")
    def test_closed_stderr(self):
        path = self.make_file("f", b"data")
        ok = run([path], stderr=None, preexec_fn=lambda: os.close(2))
        self.assertEqual(ok.returncode, 0)
        self.assertEqual(ok.stdout, expected_line(b"data", path))
        failed = run([os.path.join(self.dir, "missing")], stderr=None,
                     preexec_fn=lambda: os.close(2))
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stdout, b"")

    @applies(lambda: PLATFORM == "posix", "a terminal stands for the console on POSIX only")
    def test_terminal_gets_the_line_written_through(self):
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

    @applies(lambda: PLATFORM == "posix", "O_NONBLOCK on a pipe is POSIX's")
    def test_a_full_non_blocking_standard_output_is_waited_for(self):
        # Standard output is a pipe left in non-blocking mode by whoever made it, and full
        # when the line goes out; it is drained a moment later. The tool waits for room (it
        # does not spin meanwhile) and the whole line arrives, with status 0.
        data = b"written when there is room"
        path = self.make_file("f", data)
        def with_processor_time(call):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            result = call()
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            return result, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        # What a run costs the processor anyway (valgrind's start alone takes a second).
        _, usual = with_processor_time(lambda: self.assert_line(run([path]), data, path))
        waited = 1.0
        (result, used), filler, everything = through_full_pipe(
            lambda writer: with_processor_time(lambda: run([path], stdout=writer)), waited)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(everything, b"x" * filler + expected_line(data, path))
        self.assertLess(used, usual + waited / 2, "the wait for room kept the processor busy")

    @applies(lambda: PLATFORM == "posix", "FIFOs and /dev/fd are a POSIX matter")
    def test_a_stream_is_refused_before_a_byte_is_read(self):
        # A pipe or FIFO gives its bytes once: it is refused at the first open, so a FIFO
        # without a writer is not waited for, and the bytes a writer put in are all still
        # there afterwards, however few or many.
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        sent = os.urandom(4000)
        for name in ["FIFO without a writer", "FIFO with bytes waiting", "pipe as /dev/fd"]:
            with self.subTest(name):
                if name == "pipe as /dev/fd":
                    reader, writer = os.pipe()
                    path = "/dev/fd/%d" % reader
                else:
                    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
                    writer = os.open(fifo, os.O_WRONLY) if name != "FIFO without a writer" else -1
                    path = fifo
                try:
                    if writer >= 0:
                        os.write(writer, sent)
                    result = run([path], pass_fds=[reader])
                    self.assert_failure(result, changed_report(path))
                    if writer >= 0:
                        os.set_blocking(reader, False)
                        self.assertEqual(os.read(reader, len(sent) + 1), sent, "bytes were read")
                finally:
                    os.close(reader)
                    if writer >= 0:
                        os.close(writer)


class EndlessFile:
    """A sparse file of a tebibyte: no pass over it ends within a test's time, on any machine,
    until the test lets go, which cuts it to a few bytes. The pass reading it then meets its
    end, and the next pass's open finds another size: the run fails with the report of a
    file changed between passes."""

    SIZE = 1 << 40

    def __init__(self, directory: str):
        self.path = os.path.join(directory, "endless")
        with open(self.path, "wb") as f:
            f.truncate(self.SIZE)

    def let_go(self, *_):
        os.truncate(self.path, 5)
        return True

    def finish(self):
        self.let_go()


@applies(lambda: PLATFORM == "posix", "a terminal stands for the console on POSIX only")
class StatusLine(ToolTestCase):
    """The status line of a long run on a terminal (the Windows build has its own cases).

    The tool's clock steps two seconds at each reading, so a pass lasts long enough to be
    shown from its first read on; the endless file is let go once the terminal has shown the
    status, so the first pass ends after a status was drawn, whatever the machine's pace.
    """

    # How the tool draws the status of the first pass over the endless file.
    STATUS = re.compile(rb"\rpass 1/6 Adler-32  [^\r]*/ 1\.0 TiB  [^\r]*\x1b\[K")

    def assert_report_on_screen(self, lines, path):
        self.assertEqual(lines[0], changed_report(path))
        for line in lines[1:]:
            self.assertRegex(line, FRAME_LINE)

    def run_held(self, **kwargs):
        endless = EndlessFile(tempfile.mkdtemp(dir=self.dir))
        try:
            def on_shown(shown, _):
                if self.STATUS.search(shown):
                    endless.let_go()
            status, shown = run_with_fast_clock(TOOL + [endless.path], on_shown=on_shown,
                                                **kwargs)
        finally:
            endless.finish()
        return endless, status, shown

    def test_shown_while_the_pass_lasts_and_gone_before_the_report(self):
        # The report of the failure after the first pass starts on a clean line.
        for stdout_on_terminal in [True, False]:
            with self.subTest(stdout_on_terminal=stdout_on_terminal):
                with tempfile.TemporaryFile() as output:
                    endless, status, shown = self.run_held(
                        stdout=None if stdout_on_terminal else output)
                    output.seek(0)
                    written = output.read()
                self.assertEqual(status, 1)
                self.assertEqual(written, b"")
                self.assertRegex(shown, self.STATUS)
                self.assert_report_on_screen(Screen(shown).lines(), endless.path)

    def test_a_long_run_ends_with_exactly_the_line_on_screen(self):
        # A regular file cannot be fed slowly, since it must not change between passes; the
        # stepping clock makes every read of every pass due for a redraw instead.
        data = os.urandom(3 * 32768 + 5)
        path = self.make_file("long", data)
        status, shown = run_with_fast_clock(TOOL + [path])
        self.assertEqual(status, 0)
        self.assertRegex(shown, rb"\rpass 6/6 SHA-512  \d+%  [0-9.]+ KiB / 96\.0 KiB  "
                                rb"[0-9.]+ [KMG]iB/s  [0-9:]+ left\x1b\[K")
        self.assertEqual(Screen(shown).lines(), [expected_line(data, path).decode()])

    def test_redirected_standard_error_gets_no_status(self):
        # On a clock that makes every read due for a redraw, standard error, a file here,
        # carries nothing, and the terminal only the line.
        data = os.urandom(3 * 32768 + 5)
        path = self.make_file("long", data)
        with tempfile.TemporaryFile() as errors:
            status, shown = run_with_fast_clock(TOOL + [path], stderr=errors)
            errors.seek(0)
            reported = errors.read()
        self.assertEqual(status, 0)
        self.assertEqual(reported, b"")
        self.assertEqual(shown, expected_line(data, path))

    def test_kept_within_a_narrow_terminal(self):
        # A line that wrapped could not be taken back by a carriage return: it is cut to
        # leave room for the erase sequence and the last column, and the time left is what
        # stays.
        columns = 30
        endless = EndlessFile(tempfile.mkdtemp(dir=self.dir))
        try:
            status, shown = run_with_fast_clock(
                TOOL + [endless.path], columns=columns,
                on_shown=lambda shown, _: b"\x1b[K" in shown and endless.let_go())
        finally:
            endless.finish()
        self.assertEqual(status, 1)
        draws = re.findall(rb"\r([^\r\x1b]+)\x1b\[K", shown)
        self.assertTrue(draws)
        for draw in draws:
            self.assertLessEqual(len(draw), columns - 4, draw)
            self.assertRegex(draw, rb"[0-9:]+ left$")
        # Nothing of a status is left: the screen starts with the report, wrapped.
        rows = Screen(shown, columns=columns).lines()
        self.assertTrue("".join(rows).startswith(changed_report(endless.path)), rows)

    def test_an_interrupt_takes_the_status_away_and_ends_the_run_as_it_would(self):
        # Once the status is shown, the signal comes: the run ends by it (a shell shows
        # 128 + its number), and the terminal is left as it was found, with nothing on it.
        for name, signal_number in [("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM),
                                    ("SIGHUP", signal.SIGHUP), ("SIGQUIT", signal.SIGQUIT)]:
            with self.subTest(name):
                endless = EndlessFile(tempfile.mkdtemp(dir=self.dir))
                sent = []

                def on_shown(shown, process):
                    if not sent and self.STATUS.search(shown):
                        process.send_signal(signal_number)
                        sent.append(signal_number)
                try:
                    # SIGQUIT's default action dumps core: none is wanted from a test.
                    status, shown = run_with_fast_clock(NO_CORE + TOOL + [endless.path],
                                                        on_shown=on_shown)
                finally:
                    endless.finish()
                self.assertEqual(sent, [signal_number])
                self.assertEqual(status, -signal_number)
                self.assertRegex(shown, self.STATUS)
                self.assertEqual(Screen(shown).lines(), [])

    def test_a_hang_up_ignored_at_start_stays_ignored(self):
        # Started as nohup starts a program (or with a quit ignored): the signal changes
        # nothing, and the run ends as it would have, here with the report of a FIFO read
        # once.
        for name, signal_number in [("HUP", signal.SIGHUP), ("QUIT", signal.SIGQUIT)]:
            with self.subTest(name):
                endless = EndlessFile(tempfile.mkdtemp(dir=self.dir))
                sent = []

                def on_shown(shown, process):
                    if not sent and self.STATUS.search(shown):
                        process.send_signal(signal_number)
                        sent.append(True)
                        # What the tool reads next comes after the signal has been delivered.
                        endless.let_go()
                try:
                    status, shown = run_with_fast_clock(
                        ["sh", "-c", 'ulimit -c 0; trap "" %s && exec "$@"' % name, "sh"] + TOOL
                        + [endless.path], on_shown=on_shown)
                finally:
                    endless.finish()
                self.assertEqual(sent, [True])
                self.assertEqual(status, 1)
                self.assert_report_on_screen(Screen(shown).lines(), endless.path)

    def test_ctrl_c_typed_at_the_terminal(self):
        endless = EndlessFile(tempfile.mkdtemp(dir=self.dir))
        sent = []

        def on_shown(shown, process):
            if not sent and self.STATUS.search(shown):
                # What the terminal does when Ctrl-C is typed: SIGINT to its foreground
                # process group, which the tool leads.
                os.killpg(process.pid, signal.SIGINT)
                sent.append(True)
        try:
            status, shown = run_with_fast_clock(TOOL + [endless.path], on_shown=on_shown)
        finally:
            endless.finish()
        self.assertEqual(status, -signal.SIGINT)
        self.assertEqual(Screen(shown).lines(), [])

    def test_none_while_reading_typed_input(self):
        # Everything is typed before the tool reads: the same two lines for every pass, each
        # ended by the end of input, and every pass reads the terminal anew; the line stands
        # only for the same typing in all six. The clock makes every read due for a redraw,
        # so a status drawn while reading the terminal would show; the terminal echoes what
        # is typed where its cursor is, and a status line there would keep the second line's
        # echo.
        typed_keys = b"first\nsecond\n\x04" * 6
        status, shown = run_with_fast_clock(TOOL + ["/dev/tty"], typing=typed_keys)
        self.assertEqual(status, 0)
        self.assertNotRegex(shown, rb"pass [1-6]/6")
        line = expected_line(b"first\nsecond\n", "/dev/tty").decode()
        self.assertEqual(Screen(shown).lines(), ["first", "second"] * 6 + [line])


def main():
    global TOOL, PLATFORM
    args = parse_arguments()
    TOOL, PLATFORM = args.tool, args.platform
    run_suite(__name__)

if __name__ == "__main__":
    main()
