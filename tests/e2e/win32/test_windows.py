#!/usr/bin/env python3
"""End-to-end cases only the Windows build has: sharing, Windows name rules, the console.

Runs the Windows executable through the emulator (Wine) with two helper programs built
next to it:

  hold_file.exe PATH      holds PATH open with share mode 0 until its standard input ends
  console_probe.exe ...   runs the tool on its own console and reports the console's code
                          pages and modes before, (with --pipe) during, and after the run

    test_windows.py --tool "wine build/mingw/sixsum.exe" \\
        --hold-file build/mingw/tests/e2e/win32/hold_file.exe \\
        --console-probe build/mingw/tests/e2e/win32/console_probe.exe

The last word of --tool is the executable; the words before it run any Windows program
(the helpers too). Expected checksums come from Python's zlib and hashlib only. Every Wine
start takes a moment, so each case starts as few programs as it can.
"""

import hashlib
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2e_support import (TIMEOUT, FRAME_LINE, FailureAssertions, Screen,  # noqa: E402
                         changed_report, escaped, expected_line, parse_arguments, run,
                         run_on_terminal, run_suite)

RUNNER = []  # the words that run a Windows program
TOOL_EXE = ""  # the tool, as a path of this machine
HOLD_FILE_EXE = ""
CONSOLE_PROBE_EXE = ""
CRASH_PROBE_EXE = ""  # the crash probe (tests/crash_probe), as a path of this machine
CRASH_PROBE_EXE_WIN = ""

# Filled in once for the whole module (one winepath run for all of them).
BASE_DIR = ""  # a scratch directory of this machine
BASE_DIR_WIN = ""  # the same directory as Windows sees it (Z:\tmp\...)
TOOL_EXE_WIN = ""

# What a console writes to the terminal besides the text: control sequences (CSI), operating
# system commands (OSC), character set choices and the other two-byte escapes.
TERMINAL_ESCAPE = re.compile(
    rb"\x1b(?:\[[0-?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()*+][0-~]|[@-Z\\-_])"
)
ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004
UTF8_CODE_PAGE = 65001


def text_shown(shown: bytes) -> bytes:
    return TERMINAL_ESCAPE.sub(b"", shown)


def read_report(path: str) -> dict:
    """console_probe's report: {stage: {key: value}}."""
    report = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            stage, *pairs = line.split(" ")
            report[stage] = dict(pair.split("=", 1) for pair in pairs)
    return report


def console_mode(value: str) -> int:
    return int(value, 16)


class WindowsTestCase(FailureAssertions, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="case-", dir=BASE_DIR)
        self.dir_win = BASE_DIR_WIN + "\\" + os.path.basename(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make_file(self, name: str, data: bytes) -> str:
        """Writes the file and returns its path as Windows sees it."""
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return self.dir_win + "\\" + name

    def probe(self, arguments, pipe_content=None, pipe_options=(), on_terminal=True,
              without=(), program=None, on_status=(), **run_kwargs):
        """Runs console_probe with the tool and these arguments; returns its report too.

        The probe runs on a terminal (run_on_terminal), or else as any run (run); run_kwargs
        go to the one that runs it.
        pipe_options go to the probe after its pipe content; on_status are the words of its
        --on-status. The tool gets no handle for the standard streams named in without
        ("output", "error").
        """
        report = os.path.join(self.dir, "probe-report.txt")
        words = [CONSOLE_PROBE_EXE]
        for stream in without:
            words += ["--without", stream]
        if pipe_content is not None:
            words += ["--pipe", self.make_file("pipe-content.bin", pipe_content)]
            words += list(pipe_options)
        if on_status:
            words += ["--on-status"] + list(on_status)
        words += [self.dir_win + "\\probe-report.txt", program or TOOL_EXE_WIN] + arguments
        if on_terminal:
            result = run_on_terminal(RUNNER + [os.fsencode(w) for w in words], **run_kwargs)
        else:
            result = run(words, command=RUNNER, **run_kwargs)
        self.assertTrue(os.path.exists(report), "console_probe wrote no report: %r" % (result,))
        return result, read_report(report)

    def assert_console_left_as_found(self, report, status=0):
        self.assertEqual(report["after"], report["before"],
                         "code pages and modes after the run are those before it")
        self.assertEqual(report["exit"], {"code": str(status)})

    def assert_report_on_screen(self, lines, path):
        """The failure of a run over a pipe, or a file changed between passes."""
        self.assertEqual(lines[0], changed_report(path))
        for line in lines[1:]:
            self.assertRegex(line, FRAME_LINE)


class Files(WindowsTestCase):
    def test_file_held_without_sharing(self):
        data = b"held by another process"
        path = self.make_file("held.bin", data)
        holder = subprocess.Popen(RUNNER + [HOLD_FILE_EXE, path], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            ready = select.select([holder.stdout], [], [], TIMEOUT)[0]
            self.assertTrue(ready, "hold_file did not start")
            self.assertEqual(holder.stdout.readline(), b"ready\n",
                             "hold_file could not open the file")
            held = run([path])
        finally:
            # Closes its standard input: hold_file lets the file go and ends.
            _, holder_errors = holder.communicate(timeout=TIMEOUT)
        self.assertEqual(holder.returncode, 0, holder_errors)
        self.assert_failure(
            held,
            "Unhandled exception: Error opening file with mode 'r': '%s': "
            "Permission denied (File::AccessDeniedError)" % escaped(path))

        # Let go, the same file reads as any other: it was the sharing that stood in the way.
        released = run([path])
        self.assertEqual(released.stderr, b"")
        self.assertEqual(released.returncode, 0)
        self.assertEqual(released.stdout, expected_line(data, path))

    def test_names_windows_refuses(self):
        # Windows refuses these characters in a name (ERROR_INVALID_NAME, 123). That code has
        # no errno of its own, so it reads as errno 22 and the plain File::Error.
        for name in ["a<b.txt", "a|b.txt", 'a"b.txt', "a*b.txt"]:
            with self.subTest(name):
                path = self.dir_win + "\\" + name
                self.assert_failure(
                    run([path]),
                    "Unhandled exception: Error opening file with mode 'r': '%s': "
                    "Invalid argument (File::Error)" % escaped(path))


class Console(WindowsTestCase):
    def test_terminal_shows_the_line_and_the_console_is_left_as_found(self):
        data = b"shown on the console"
        path = self.make_file("caf\u00e9.txt", data)
        (status, shown), report = self.probe([path])

        self.assertEqual(status, 0)
        self.assertEqual(text_shown(shown).strip(b"\r\n"), expected_line(data, path))
        self.assert_console_left_as_found(report)
        before = report["before"]
        self.assertNotEqual(before["input_cp"], "0", "the run had a console")
        for key in ["output_mode", "error_mode", "screen_mode"]:
            with self.subTest(key):
                self.assertNotEqual(before[key], "none", "a console handle")
                self.assertFalse(console_mode(before[key]) & ENABLE_VIRTUAL_TERMINAL_PROCESSING)

    def test_console_is_switched_while_the_tool_runs(self):
        # The probe serves the content on a named pipe and looks at the console when the
        # tool first opens it: start-up is over and the tool has not finished. A pipe's
        # bytes cannot be read a second time, so the run refuses it at that open, before it
        # takes a byte: more than the pipe holds stays unsent.
        data = os.urandom(1024 * 1024)
        (status, shown), report = self.probe([], pipe_content=data)

        self.assertEqual(status, 1)
        pipe = report["pipe"]["name"]
        self.assert_report_on_screen(Screen(shown).lines(), pipe)
        self.assertEqual(report["pipe"]["connections"], "1", "no second open of a pipe")
        self.assertLess(int(report["pipe"]["taken"]), len(data), "the pipe was read")
        self.assert_console_left_as_found(report, status=1)
        before, during = report["before"], report["during"]
        self.assertEqual(during["input_cp"], str(UTF8_CODE_PAGE))
        self.assertEqual(during["output_cp"], str(UTF8_CODE_PAGE))
        for key in ["output_mode", "error_mode", "screen_mode"]:
            with self.subTest(key):
                self.assertEqual(console_mode(during[key]),
                                 console_mode(before[key]) | ENABLE_VIRTUAL_TERMINAL_PROCESSING)

    def test_piped_output_next_to_a_console_error_stream(self):
        data = b"through the pipe"
        path = self.make_file("piped.txt", data)
        read_end, write_end = os.pipe()
        with os.fdopen(read_end, "rb") as pipe:
            try:
                (status, shown), report = self.probe([path], stdout=write_end)
            finally:
                os.close(write_end)
            piped = pipe.read()

        self.assertEqual(status, 0)
        self.assertEqual(piped, expected_line(data, path))
        self.assertEqual(text_shown(shown).strip(b"\r\n"), b"", "nothing on the console")
        self.assert_console_left_as_found(report)
        before = report["before"]
        self.assertEqual(before["output_mode"], "none", "standard output is no console")
        self.assertNotEqual(before["error_mode"], "none", "standard error is the console")
        self.assertFalse(console_mode(before["error_mode"]) & ENABLE_VIRTUAL_TERMINAL_PROCESSING)

    def test_no_console_at_all(self):
        data = b"no console"
        path = self.make_file("detached.txt", data)
        # A session of its own (setsid) and no terminal among the standard handles: Wine
        # then gives the programs no console.
        result, report = self.probe([path], on_terminal=False, start_new_session=True)

        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, expected_line(data, path))
        self.assert_console_left_as_found(report)
        self.assertEqual(report["before"], {
            "input_cp": "0", "output_cp": "0",
            "output_mode": "none", "error_mode": "none", "screen_mode": "none",
        }, "no console to switch")

    def test_no_standard_output_or_error_handle(self):
        # Started with no handle for a standard stream, as a parent may start it: a line
        # that has nowhere to go is a failure, a report that has nowhere to go is lost, and
        # the status says what happened either way. The other stream is a pipe.
        data = b"handles"
        good = self.make_file("good.txt", data)
        missing = self.dir_win + "\\missing.txt"
        no_output = "Unhandled exception: _get_osfhandle returned -2 (RuntimeError)"
        not_found = ("Unhandled exception: Error opening file with mode 'r': '%s': No such "
                     "file or directory (File::NotFoundError)" % escaped(missing))
        cases = [
            # without, path, stdout, first stderr line (None: nothing), status
            (["output"], good, b"", no_output, 1),
            (["output"], missing, b"", not_found, 1),
            (["error"], good, expected_line(data, good), None, 0),
            (["error"], missing, b"", None, 1),
            (["output", "error"], good, b"", None, 1),
            (["output", "error"], missing, b"", None, 1),
        ]
        for without, path, stdout, first_line, status in cases:
            with self.subTest(without=without, path=path):
                result, report = self.probe([path], on_terminal=False, start_new_session=True,
                                            without=without)
                self.assertEqual(report["exit"], {"code": str(status)})
                self.assertEqual(result.returncode, status)
                self.assertEqual(result.stdout, stdout)
                if first_line is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    lines = result.stderr.decode("utf-8").split("\n")
                    self.assertEqual(lines[0], first_line)
                    for line in lines[1:-1]:
                        self.assertRegex(line, FRAME_LINE)


class StatusLine(WindowsTestCase):
    """The status line of a long run, drawn through the console.

    The tool reads a sparse file of a tebibyte, whose first pass outlasts any test; once the
    console shows the status, the probe cuts the file to a few bytes (the pass then ends,
    and the next finds the file changed) or sends Ctrl-C.
    """

    STATUS = re.compile(rb"pass 1/6 Adler-32  [^\r\n]*/ 1\.0 TiB")

    def endless_file(self):
        with open(os.path.join(self.dir, "endless"), "wb") as f:
            f.truncate(1 << 40)
        return self.dir_win + "\\endless"

    def run_cut(self, **run_kwargs):
        path = self.endless_file()
        (status, shown), report = self.probe([path], on_status=["cut", path], **run_kwargs)
        return path, status, shown, report

    def test_shown_while_the_pass_lasts_and_gone_before_the_report(self):
        # The report of the file changed under the first pass starts on a clean line.
        path, status, shown, report = self.run_cut()
        self.assertEqual(report["status"], {"seen": "1"}, "the status was never shown")
        self.assertEqual(status, 1)
        self.assertRegex(text_shown(shown), self.STATUS)
        self.assert_report_on_screen(Screen(shown).lines(), path)
        self.assert_console_left_as_found(report, status=1)

    def test_kept_within_a_narrow_console(self):
        # A line that wrapped could not be taken back by a carriage return: it is cut to
        # leave room for the erase sequence, which Wine's console counts as text, and for
        # the last column.
        columns = 30
        path, status, shown, report = self.run_cut(columns=columns)
        self.assertEqual(report["status"], {"seen": "1"}, "the status was never shown")
        self.assertEqual(status, 1)
        self.assertRegex(text_shown(shown), rb"[0-9:]+ left")
        # Nothing of the status is left: the screen starts with the report, wrapped.
        rows = Screen(shown, columns=columns).lines()
        self.assertTrue("".join(rows).startswith(changed_report(path)), rows)

    def test_ctrl_c_erases_the_status_and_puts_the_console_back(self):
        # The probe sends Ctrl-C once the console shows the status line: the tool ends as
        # Ctrl-C ends any program there, with the line gone and the code pages and modes as
        # they were before it started. Windows' default handler ends the process with
        # STATUS_CONTROL_C_EXIT; Wine's before version 9 with 0. Neither is the run's own
        # status, and no line and no report show.
        path = self.endless_file()
        (status, shown), report = self.probe([path], on_status=["interrupt"])
        self.assertEqual(report["status"], {"seen": "1"}, "the status was never shown")
        self.assertEqual(report["after"], report["before"],
                         "code pages and modes after the run are those before it")
        self.assertIn(int(report["exit"]["code"]), (0xC000013A, 0))
        self.assertRegex(text_shown(shown), self.STATUS)
        self.assertEqual(Screen(shown).lines(), [])

    def test_redirected_standard_error_gets_no_status(self):
        # The first pass lasts until the probe, having waited its three seconds for a status
        # that never shows, cuts the file: standard error, a file here, carries the report
        # and nothing of a status, and the console nothing at all.
        path = self.endless_file()
        with tempfile.TemporaryFile() as errors:
            (status, shown), report = self.probe([path], on_status=["cut", path], stderr=errors)
            errors.seek(0)
            reported = errors.read()
        self.assertEqual(report["status"], {"seen": "0"})
        self.assertEqual(status, 1)
        self.assertEqual(text_shown(shown).strip(b"\r\n"), b"", "nothing on the console")
        self.assertNotIn(b"pass 1/6", reported)
        self.assert_report_on_screen(reported.decode().rstrip("\n").split("\n"), path)
        self.assertEqual(report["before"]["error_mode"], "none", "standard error is no console")

    def test_a_crash_or_invalid_parameter_report_starts_on_a_clean_line(self):
        # The crash probe draws the status line on the console and then fails: the report
        # takes the line away first, so it starts at the left edge of an empty line.
        # (SIGQUIT and blocked signals, the POSIX side of the same matter, have no Windows
        # counterpart.)
        cases = [("null-read-under-status", "Invalid memory access (C0000005) at address 0x0"),
                 ("invalid-parameter-under-status",
                  "CRT invalid parameter handler invoked: (no message)")]
        for mode, first_line in cases:
            with self.subTest(mode):
                (status, shown), report = self.probe([mode], program=CRASH_PROBE_EXE_WIN)
                self.assertEqual(status, 1, shown)
                self.assertRegex(text_shown(shown), rb"pass 1/6 Adler-32  ")
                lines = Screen(shown).lines()
                self.assertEqual(lines[0], first_line, lines)


class JobStatusLine(WindowsTestCase):
    """The companions' status line for the whole job, drawn through the console: files and
    bytes done of the totals learnt before the job (sixsum-check looks each listed file's
    size up by name), then erased before the verdicts of a file cut while it was read."""

    JOB = re.compile(rb"0/1 files  [^\r\n]*/ 1\.0 TiB")

    def cut_run(self, program, stderr=None):
        """Runs program (sixsum-list or sixsum-check) on a tebibyte sparse file, which the
        probe cuts once the status shows; returns the file's Windows path, the run and the
        probe's report."""
        with open(os.path.join(self.dir, "endless"), "wb") as f:
            f.truncate(1 << 40)
        path = self.dir_win + "\\endless"
        if program == "sixsum-list":
            # Read without its guard: guarded, the file shares no writing, and the probe's
            # cut is refused (error 32) while the list reads it.
            arguments = ["--read-once", "-j", "1", path]
        else:
            # Sums of nothing in particular: the read never gets to compare them.
            listed = " ".join(["0" * 8, "0" * 8, "0" * 32, "0" * 40, "0" * 64, "0" * 128, path])
            arguments = ["-j", "1", self.make_file("SUMS", listed.encode() + b"\n")]
        run_kwargs = {} if stderr is None else {"stderr": stderr}
        result, report = self.probe(arguments, program=companion_exe_win(program),
                                    on_status=["cut", path], **run_kwargs)
        return path, result, report

    def test_drawn_with_the_totals_and_gone_before_the_verdicts(self):
        for program, lines, summary in [
                # sixsum-list's messages escape a name as sixsum's do; a verdict keeps it.
                ("sixsum-list", ["sixsum-list: {escaped}: changed while it was read"], None),
                ("sixsum-check", ["sixsum-check: {path}: changed while it was read",
                                  "{path}: FAILED",
                                  "sixsum-check: WARNING: 1 computed checksum did NOT match"],
                 # The checker's summary, on a console only.
                 r"^sixsum-check: 1 FAILED, 0 OK in \d+:\d\d$")]:
            with self.subTest(program):
                path, (status, shown), report = self.cut_run(program)
                self.assertEqual(report["status"], {"seen": "1"}, "the status was never shown")
                self.assertEqual(status, 1)
                self.assertRegex(text_shown(shown), self.JOB)
                screen = Screen(shown).lines()
                if summary:
                    self.assertRegex(screen.pop(), summary)
                self.assertEqual(screen,
                                 [line.format(path=path, escaped=escaped(path)) for line in lines])
                self.assert_console_left_as_found(report, status=1)

    def test_ctrl_c_leaves_the_list_as_it_was(self):
        # sixsum-list -o SUMS over a tebibyte sparse file, Ctrl-C once the status shows: the
        # console handler removes the temporary file before the process ends, and SUMS
        # holds what it held, whether it is the only name given or one among others.
        with open(os.path.join(self.dir, "endless"), "wb") as f:
            f.truncate(1 << 40)
        old_list = b"an older list, which an interrupted run leaves as it is\n"
        for name in ("SUMS", "lists\\SUMS"):
            with self.subTest(name):
                os.makedirs(os.path.join(self.dir, "lists"), exist_ok=True)
                self.make_file(name.replace("\\", os.sep), old_list)
                arguments = ["-j", "1", "-o", self.dir_win + "\\" + name,
                             self.dir_win + "\\endless"]
                (status, shown), report = self.probe(
                    arguments, program=companion_exe_win("sixsum-list"),
                    on_status=["interrupt"])
                self.assertEqual(report["status"], {"seen": "1"}, "the status was never shown")
                self.assertIn(int(report["exit"]["code"]), (0xC000013A, 0))
                self.assertEqual(Screen(shown).lines(), [])
                with open(os.path.join(self.dir, name.replace("\\", os.sep)), "rb") as f:
                    self.assertEqual(f.read(), old_list)
                for folder in (self.dir, os.path.join(self.dir, "lists")):
                    self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [])

    def test_redirected_standard_error_gets_no_status(self):
        with tempfile.TemporaryFile() as errors:
            path, (status, shown), report = self.cut_run("sixsum-list", stderr=errors)
            errors.seek(0)
            reported = errors.read()
        self.assertEqual(report["status"], {"seen": "0"})
        self.assertEqual(status, 1)
        self.assertEqual(text_shown(shown).strip(b"\r\n"), b"", "nothing on the console")
        self.assertEqual(reported.decode(),
                         "sixsum-list: %s: changed while it was read\n" % escaped(path))


class CommandLines(WindowsTestCase):
    """The companions' command lines as cmd users type them, run through cmd /c: cmd leaves
    * and ? to the program and takes /? for the help, and a folder is typed with \. The
    lists use / for every separator, so that the real sha256sum -c --strict checks them in
    the same folder; a \\?\ name keeps its \ (no / reaches a file there)."""

    FILES = {
        "Z.zip": b"upper case sorts first",
        "a.zip": b"first archive",
        "ab.zip": b"two letters",
        "b.zip": b"second archive",
        "notes.txt": b"no archive",
        "d.zip/in.bin": b"in a folder the pattern matched",
        "disc.iso": b"a disc image",
        "sub dir/x.iso": b"x" * 5000,
        "sub dir/y.iso": b"",
        "sub dir/read.me": b"read me",
    }

    def setUp(self):
        super().setUp()
        for name, data in self.FILES.items():
            os.makedirs(os.path.join(self.dir, os.path.dirname(name)), exist_ok=True)
            self.make_file(name, data)

    def cmd(self, program, words, redirect=None):
        """Runs the companion through cmd /c in the case's folder, with cmd's own redirection
        of standard output to the file redirect when given."""
        line = [companion_exe_win(program)] + words
        if redirect:
            line += [">", redirect]
        return run(["/c"] + line, self.dir, command=RUNNER + ["cmd"])

    def sums(self, names, listed=None):
        """The lines sha256sum writes for the files, each under its listed name."""
        lines = []
        for name, shown in zip(names, listed or names):
            digest = hashlib.sha256(self.FILES[name]).hexdigest()
            if "\\" in shown:
                lines.append("\\%s  %s\n" % (digest, shown.replace("\\", "\\\\")))
            else:
                lines.append("%s  %s\n" % (digest, shown))
        return "".join(lines).encode()

    def assert_sha256sum_passes(self, listed: bytes):
        """The real sha256sum -c --strict checks the list in the case's folder."""
        sha256sum = shutil.which("sha256sum")
        if sha256sum is None:
            self.skipTest("needs coreutils' sha256sum")
        with open(os.path.join(self.dir, "SHA256SUMS"), "wb") as f:
            f.write(listed)
        checked = run(["-c", "--strict", "SHA256SUMS"], self.dir, command=[sha256sum])
        self.assertEqual((checked.returncode, checked.stderr), (0, b""), checked.stdout)
        self.assertEqual(checked.stdout.count(b": OK\n"), listed.count(b"\n"))

    def test_sixsum_list_expands_wildcards_and_writes_slashes(self):
        zips = ["Z.zip", "a.zip", "ab.zip", "b.zip", "d.zip/in.bin"]
        cases = [
            # words, files listed, their names in the list, first stderr line, status
            (["*.zip"], zips, zips, None, 0),
            (["?.zip"], ["Z.zip", "a.zip", "b.zip", "d.zip/in.bin"], None, None, 0),
            (["sub dir\\*.iso"], ["sub dir/x.iso", "sub dir/y.iso"], None, None, 0),
            ([".\\sub dir"], ["sub dir/read.me", "sub dir/x.iso", "sub dir/y.iso"],
             ["./sub dir/read.me", "./sub dir/x.iso", "./sub dir/y.iso"], None, 0),
            # A pattern that matches nothing is a missing name: told, and the rest listed.
            (["*.rar", "disc.iso"], ["disc.iso"], None,
             "sixsum-list: *.rar: No such file or directory", 1),
            (["nowhere\\*.iso"], [], None,
             "sixsum-list: %s: No such file or directory" % escaped("nowhere\\*.iso"), 1),
        ]
        for words, files, listed, first_line, status in cases:
            with self.subTest(words=words):
                result = self.cmd("sixsum-list", ["--sha256"] + words)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, self.sums(files, listed))
                expected_errors = [] if first_line is None else [first_line]
                self.assertEqual(result.stderr.decode("utf-8").splitlines(), expected_errors)
                if files:
                    self.assert_sha256sum_passes(result.stdout)

    def test_the_readme_example_passes_sha256sum_elsewhere(self):
        result = self.cmd("sixsum-list", ["--sha256", "*.iso"], redirect="SHA256SUMS")
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        with open(os.path.join(self.dir, "SHA256SUMS"), "rb") as f:
            listed = f.read()
        self.assertEqual(listed, self.sums(["disc.iso"]))
        self.assert_sha256sum_passes(listed)

    def test_a_folder_in_the_long_path_namespace_keeps_its_backslashes(self):
        # No / reaches a file below \\?\: the walk joins with \ there, and the list keeps
        # the names it opened, escaped as any name holding a backslash; sixsum-check on
        # Windows reads them back.
        folder = "\\\\?\\" + self.dir_win + "\\sub dir"
        names = ["sub dir/read.me", "sub dir/x.iso", "sub dir/y.iso"]
        listed = [folder + "\\" + n.split("/")[1] for n in names]
        result = self.cmd("sixsum-list", ["--sha256", folder])
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.sums(names, listed))
        self.make_file("LONG.sha256", result.stdout)
        checked = self.cmd("sixsum-check", ["LONG.sha256"])
        self.assertEqual((checked.returncode, checked.stderr), (0, b""))
        self.assertEqual(checked.stdout.decode("utf-8"), "".join(
            "\\%s: OK\n" % name.replace("\\", "\\\\") for name in listed))

    def test_sixsum_check_expands_wildcards(self):
        self.make_file("one.sha256", self.sums(["a.zip"]))
        self.make_file("two.sha256", self.sums(["sub dir/x.iso"]))
        cases = [
            # words, stdout, stderr lines, status
            (["*.sha256"], "a.zip: OK\nsub dir/x.iso: OK\n", [], 0),
            (["t?o.sha256", "*.md5"], "sub dir/x.iso: OK\n",
             ["sixsum-check: *.md5: No such file or directory"], 1),
        ]
        for words, stdout, stderr, status in cases:
            with self.subTest(words=words):
                result = self.cmd("sixsum-check", words)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout.decode("utf-8"), stdout)
                self.assertEqual(result.stderr.decode("utf-8").splitlines(), stderr)

    def test_slash_question_mark_is_the_help(self):
        for program in ["sixsum-list", "sixsum-check"]:
            with self.subTest(program):
                helped = self.cmd(program, ["--help"])
                self.assertEqual((helped.returncode, helped.stderr), (0, b""))
                self.assertTrue(helped.stdout.startswith(b"Usage: " + program.encode()))
                asked = self.cmd(program, ["/?"])
                self.assertEqual((asked.returncode, asked.stderr, asked.stdout),
                                 (0, b"", helped.stdout))


def companion_exe_win(program: str) -> str:
    """sixsum-list.exe or sixsum-check.exe, built beside the tool, as Windows sees it."""
    return TOOL_EXE_WIN.rsplit("\\", 1)[0] + "\\" + program + ".exe"


def windows_paths(paths):
    """The paths as Windows programs under Wine name them, from one winepath run."""
    winepath = None
    for word in RUNNER:
        if os.path.basename(word) in ("wine", "wine64"):
            beside = os.path.join(os.path.dirname(word), "winepath")
            if os.path.isfile(beside):
                winepath = beside
    winepath = winepath or shutil.which("winepath")
    if winepath is None:
        raise RuntimeError("winepath not found: these cases need Wine")
    out = run(paths, command=[winepath, "-w"], check=True).stdout
    converted = out.decode("utf-8").splitlines()
    if len(converted) != len(paths):
        raise RuntimeError("winepath gave %r for %r" % (converted, paths))
    return converted


def setUpModule():
    global BASE_DIR, BASE_DIR_WIN, TOOL_EXE_WIN, CRASH_PROBE_EXE_WIN
    BASE_DIR = tempfile.mkdtemp(prefix="sixsum-win32-")
    BASE_DIR_WIN, TOOL_EXE_WIN, CRASH_PROBE_EXE_WIN = windows_paths(
        [BASE_DIR, TOOL_EXE, CRASH_PROBE_EXE])


def tearDownModule():
    shutil.rmtree(BASE_DIR, ignore_errors=True)


def main():
    global RUNNER, TOOL_EXE, HOLD_FILE_EXE, CONSOLE_PROBE_EXE, CRASH_PROBE_EXE
    args = parse_arguments("--hold-file", "--console-probe", "--crash-probe")
    RUNNER, TOOL_EXE = args.tool[:-1], args.tool[-1]
    HOLD_FILE_EXE, CONSOLE_PROBE_EXE = args.hold_file, args.console_probe
    CRASH_PROBE_EXE = args.crash_probe
    run_suite(__name__)

if __name__ == "__main__":
    main()
