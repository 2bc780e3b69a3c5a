#!/usr/bin/env python3
"""End-to-end tests of failure and crash reports: the tool's own report of a failed run, the
two settings, and the crash probe's reports of each way a process can die.

    test_reports.py --tool build/release/sixsum --probe build/release/sixsum_crash_probe \\
        --platform posix --source-dir .

Frame lines are matched by their structure, never by exact frame text: names, files and
lines are whatever the build's symbol handler finds.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import (TIMEOUT, Screen, applies, expected_line, parse_arguments, run,
                         run_checked, run_on_terminal, run_suite, through_full_pipe)

TOOL = []
PROBE = []
PLATFORM = "posix"
SOURCE_DIR = ""
SANITIZED = False
# The coverage build writes its counts at every exit, crash or signal included: that needs
# memory, a sound heap and standard error.
COUNTED = False
NOT_COUNTED = "the coverage build writes its counts at every exit, which needs memory and a sound heap"

SEP = r"[\\/]"
# "  from " lines: a location and function, a module offset, or the fall-backs.
FROM_LINE = re.compile(r"^  from (.+:\d+ in '.+'|.+ \+\d+ in '.+'|\?\? in '.+'|\?\?\?)( at 0x[0-9a-f]+)?$")
# Crash frame lines: "[address] " and what is known of it, and the run length.
CRASH_LINE = re.compile(r"^\[0x[0-9a-f]+\] (.+ at .+:\d+|.+ \+-?\d+ in .+|\?\?\?)( \(\d+ times\))?$")
# Every line a report may hold: the first lines of the failure report and of the direct
# reports (a symbol handler that could not start, frames that could not be made), and frames.
REPORT_LINE = re.compile(r"^(Unhandled exception: .* \([A-Za-z:]+\)|"
                         r"Unable to load debug information: .* \([A-Za-z:]+\)|"
                         r"Error while trying to dump the backtrace: .* \([A-Za-z:]+\)|"
                         r"  from .+|  \(no backtrace\))$")
# What the dynamic loader says when it cannot map the C library: the tool never started.
NOT_STARTED = b"error while loading shared libraries"


def stderr_lines(result):
    return result.stderr.decode("utf-8", "replace").split("\n")


class Reports(unittest.TestCase):
    def assert_report(self, result, first_line, line_pattern):
        """Status 1, nothing on stdout, the exact first line, then only frame lines."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = stderr_lines(result)
        self.assertEqual(lines[0], first_line)
        self.assertEqual(lines[-1], "", "the report ends with a newline")
        frames = lines[1:-1]
        for line in frames:
            self.assertRegex(line, line_pattern)
        return frames

    def assert_names(self, frames, function, file_pattern):
        wanted = re.compile(r"%s:\d+ in '(.*::)?%s'" % (file_pattern, re.escape(function)))
        self.assertTrue(any(wanted.search(l) for l in frames),
                        "no frame names %s in %s:\n%s" % (function, file_pattern, "\n".join(frames)))

    def test_missing_argument_names_our_functions_relative_to_the_start_directory(self):
        result = run([], cwd=SOURCE_DIR)
        frames = self.assert_report(result, "Unhandled exception: Index out of bounds (IndexError)",
                                    FROM_LINE)
        # Started in the source tree: our own files are shown relative to it.
        self.assertRegex(frames[0], r"^  from src%sframe%sprocess_frame\.cpp:\d+ in 'argument_at'$"
                         % (SEP, SEP))
        self.assert_names(frames, "ChecksumRun::run", r"^  from src%ssixsum%schecksum_run\.cpp" % (SEP, SEP))
        self.assert_names(frames, "process_main", "process_frame\\.cpp")
        # The tool itself lies below the start directory too: its module frames are relative.
        if os.path.abspath(TOOL[-1]).startswith(SOURCE_DIR + os.sep):
            modules = [l for l in frames if re.match(r"^  from .+ \+\d+ in '.+'$", l)]
            for line in modules:
                if os.path.basename(TOOL[-1]) in line:
                    self.assertRegex(line, r"^  from build[\\/]")
        # The capture machinery itself never shows.
        for line in frames:
            self.assertNotRegex(line, r"(raise|call_stack|symbols_\w+)\.cpp|errors\.h")

    def test_elsewhere_our_sources_show_as_built_and_modules_whole(self):
        directory = tempfile.mkdtemp(prefix="sixsum-reports-")
        try:
            frames = self.assert_report(run([], cwd=directory),
                                        "Unhandled exception: Index out of bounds (IndexError)",
                                        FROM_LINE)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        # The build records our sources relative to the top of the tree, wherever it was.
        self.assertRegex(frames[0], r"^  from src%sframe%sprocess_frame\.cpp:\d+ in 'argument_at'$"
                         % (SEP, SEP))
        self.assert_modules_whole(frames)

    def assert_modules_whole(self, frames):
        """Frames known only by module and offset name the module by its full path."""
        modules = [l for l in frames if re.match(r"^  from .+ \+\d+ in '.+'$", l)]
        if PLATFORM != "win32":
            self.assertTrue(modules, "no frame without line information:\n" + "\n".join(frames))
        for line in modules:
            self.assertRegex(line, r"^  from (/|[A-Za-z]:\\)")

    def test_settings(self):
        first = "Unhandled exception: Index out of bounds (IndexError)"
        never = self.assert_report(run([], environment={"VORLAN_LOAD_DEBUG_INFO": "0"}), first,
                                   FROM_LINE)
        # Under Wine, StackWalk64 walks nothing without the symbol handler: the report is its
        # first line alone there.
        if PLATFORM != "win32":
            self.assertTrue(never)
        self.assertLessEqual(set(never), {"  from ???"})
        full = self.assert_report(run([], environment={"VORLAN_CALLSTACK_FULL_INFO": "1"}),
                                  first, FROM_LINE)
        self.assertTrue(full)
        for line in full:
            self.assertRegex(line, r" at 0x[0-9a-f]+$")
        for value in ("yes", "", "11"):
            with self.subTest(full_info=value):
                plain = self.assert_report(
                    run([], environment={"VORLAN_CALLSTACK_FULL_INFO": value}), first, FROM_LINE)
                self.assertFalse(any(re.search(r" at 0x[0-9a-f]+$", l) for l in plain))

    def test_loading_at_start_up_leaves_a_good_run_alone(self):
        directory = tempfile.mkdtemp(prefix="sixsum-reports-")
        try:
            path = os.path.join(directory, "f")
            with open(path, "wb") as f:
                f.write(b"abc")
            result = run([path], environment={"VORLAN_LOAD_DEBUG_INFO": "1"})
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(stderr_lines(result), [""])
        self.assertEqual(result.stdout, expected_line(b"abc", path))

    @applies(lambda: PLATFORM != "win32",
             "Windows does not let a process's working directory be removed")
    def test_deleted_start_directory_leaves_paths_whole(self):
        directory = tempfile.mkdtemp(prefix="sixsum-reports-")
        script = 'cd "$1" && rmdir "$1" && exec "$2"'
        result = run_checked(["sh", "-c", script, "sh", directory, TOOL[-1]],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        frames = self.assert_report(result, "Unhandled exception: Index out of bounds (IndexError)",
                                    FROM_LINE)
        self.assertRegex(frames[0], r"^  from src/frame/process_frame\.cpp:\d+ in 'argument_at'$")
        self.assert_modules_whole(frames)


def posix_native(test):
    """A case that needs the native tool under Linux process limits."""
    @applies(lambda: PLATFORM == "posix", "process limits of a POSIX system")
    @applies(lambda: not SANITIZED,
             "the sanitizers reserve more address space and stack than the limits")
    @applies(lambda: not COUNTED, NOT_COUNTED)
    def wrapper(self):
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is not installed")
        return test(self)
    wrapper.__name__ = test.__name__
    return wrapper


class Pressure(unittest.TestCase):
    """Runs under memory and stack limits end with the exact line and status 0, or with a
    report and status 1: never by a signal, never with anything else on standard error."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-pressure-")
        self.good = os.path.join(self.dir, "good")
        self.good_data = bytes(range(256)) * 400
        with open(self.good, "wb") as f:
            f.write(self.good_data)
        self.good_line = expected_line(self.good_data, self.good)
        self.missing = os.path.join(self.dir, "missing")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def limited(self, limit, path):
        return run([path], command=["prlimit", limit] + TOOL)

    def assert_only_report_lines(self, result):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = stderr_lines(result)
        self.assertEqual(lines[-1], "", "the report ends with a newline")
        for line in lines[:-1]:
            self.assertRegex(line, REPORT_LINE)
        self.assertEqual(sum(l.startswith("Unhandled exception: ") for l in lines), 1)

    @posix_native
    def test_address_space_limits(self):
        missing_first = ("Unhandled exception: Error opening file with mode 'r': '%s': "
                         "No such file or directory (File::NotFoundError)" % self.missing)
        outcomes = {"good": set(), "missing": set()}
        started = False
        for mib in [x / 4 for x in range(5 * 4, 48 * 4 + 1)]:
            limit = "--as=%d" % int(mib * 1024 * 1024)
            for name, path in (("good", self.good), ("missing", self.missing)):
                with self.subTest(limit=limit, run=name):
                    result = self.limited(limit, path)
                    if not started and result.returncode == 127 and NOT_STARTED in result.stderr:
                        # Below this the C library cannot even be mapped; no line of the
                        # tool has run.
                        outcomes[name].add("not started")
                        continue
                    started = True
                    if name == "good" and result.returncode == 0:
                        self.assertEqual(result.stdout, self.good_line)
                        self.assertEqual(result.stderr, b"")
                        outcomes[name].add("line")
                        continue
                    self.assert_only_report_lines(result)
                    first = stderr_lines(result)[0]
                    outcomes[name].add("exact report" if first == missing_first else "report")
        # The scan reaches both ends: runs that cannot start up, and runs that do their work.
        self.assertIn("line", outcomes["good"])
        self.assertIn("exact report", outcomes["missing"])

    @posix_native
    def test_small_stack(self):
        # Down to a few KiB: what a report needs beyond the frame itself (the symbol
        # library, the demangler, the path look-ups) runs on a stack of its own. Where the
        # stack starts varies from run to run, so the smallest limits are tried often.
        sizes = [12288] * 10 + [16384] * 10 + [24576, 32768, 65536, 131072]
        not_started = (-11, b"", b"")
        reported = 0
        for attempt, size in enumerate(sizes):
            with self.subTest(stack=size, attempt=attempt):
                limit = "--stack=%d" % size
                if size > 16384:
                    # The hashing itself wants more than the smallest limits give.
                    good = self.limited(limit, self.good)
                    self.assertEqual((good.returncode, good.stdout, good.stderr),
                                     (0, self.good_line, b""))
                result = self.limited(limit, self.missing)
                if size <= 16384 and (result.returncode, result.stdout,
                                      result.stderr) == not_started:
                    # So little that the dynamic loader ran out before the tool's first line.
                    continue
                reported += 1
                self.assert_only_report_lines(result)
                frames = Reports.assert_report(
                    self, result, "Unhandled exception: Error opening file with mode 'r': '%s': "
                    "No such file or directory (File::NotFoundError)" % self.missing, FROM_LINE)
                # The frames are still decoded: names and lines, not just "???".
                Reports.assert_names(self, frames, "File::open", r"file\.cpp")
        self.assertGreater(reported, 10)


def blocking(*signals):
    """A preexec_fn that starts the program with these signals blocked, as a parent may."""
    return lambda: signal.pthread_sigmask(signal.SIG_BLOCK, set(signals))


class Crashes(unittest.TestCase):
    def probe(self, mode, **kwargs):
        return run([mode], command=PROBE, **kwargs)

    def crash_frames(self, result, first_line):
        return Reports.assert_report(self, result, first_line, CRASH_LINE)

    def test_null_read(self):
        frames = self.crash_frames(self.probe("null-read"),
                                   "Invalid memory access (C0000005) at address 0x0")
        # The faulting frame first, then its caller.
        self.assertRegex(frames[0], r"read_null at .*crash_probe\.cpp:\d+$")
        self.assertRegex(frames[1], r"run_probe at .*crash_probe\.cpp:\d+$")

    def test_illegal_instruction_and_integer_division_by_zero(self):
        # Reported as an access violation is, under the names Windows gives these
        # exceptions, at the address of the faulting instruction: the first frame's.
        cases = [("illegal-instruction", "Illegal instruction (C000001D)", "run_probe"),
                 ("divide-by-zero", "Integer divide by zero (C0000094)", "divide_by_zero")]
        for mode, kind, function in cases:
            with self.subTest(mode):
                result = self.probe(mode)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, b"")
                lines = stderr_lines(result)
                first = re.match("^" + re.escape(kind) + r" at address (0x[0-9a-f]+)$", lines[0])
                self.assertTrue(first, lines[0])
                self.assertEqual(lines[-1], "", "the report ends with a newline")
                frames = lines[1:-1]
                for line in frames:
                    self.assertRegex(line, CRASH_LINE)
                self.assertTrue(frames[0].startswith("[" + first.group(1) + "] "), frames[0])
                self.assertRegex(frames[0], function + r".* at .*crash_probe\.cpp:\d+$")

    def test_the_value_of_a_failed_result_is_a_fault(self):
        result = self.probe("failed-result-value")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = stderr_lines(result)
        self.assertEqual(lines[0], "Program fault: value() of a failed Result")
        self.assertRegex(lines[1], r"^Illegal instruction \(C000001D\) at address 0x[0-9a-f]+$")
        for line in lines[2:-1]:
            self.assertRegex(line, CRASH_LINE)
        self.assertTrue(any("read_failed_result" in line for line in lines[2:-1]), result.stderr)

    def test_a_fault_in_the_first_contained_run_ends_that_run_and_is_reported(self):
        # The symbol handler's start at start-up is the process's first contained run; a
        # fault inside it ends the start, which is reported, and the run goes on.
        result = self.probe("succeed", environment={"SIXSUM_PROBE_SYMBOL_START": "fault",
                                                    "VORLAN_LOAD_DEBUG_INFO": "1"})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = stderr_lines(result)
        self.assertRegex(lines[0], r"^Unable to load debug information: SymInitializeW: .+ "
                                   r"\(RuntimeError\)$")
        self.assertEqual(lines[-1], "", "the report ends with a newline")
        for line in lines[1:-1]:
            self.assertRegex(line, FROM_LINE)

    def test_a_report_on_a_busy_machine_keeps_its_frames(self):
        # Other work on every processor slows the symbol handler's first reading of the
        # program's debug information to seconds (under Wine, past the time a report may
        # stand still); it is at work, not hung, and the frames must still come.
        busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(3 * (os.cpu_count() or 1))]
        try:
            result = self.probe("null-read")
        finally:
            for process in busy:
                process.kill()
                process.wait()
        frames = self.crash_frames(result, "Invalid memory access (C0000005) at address 0x0")
        self.assertRegex(frames[0], r"read_null at .*crash_probe\.cpp:\d+$")

    @applies(lambda: not COUNTED, NOT_COUNTED)
    def test_heap_corruption(self):
        # The report runs on a heap that fails every allocation it checks: a frame it cannot
        # describe falls back to its address, and the report still ends, and soon.
        started = time.monotonic()
        result = run(["heap-corruption"], command=PROBE, timeout=10)
        frames = self.crash_frames(result, "Invalid memory access (C0000005) at address 0x0")
        self.assertTrue(frames)
        self.assertLess(time.monotonic() - started, 10)

    @applies(lambda: not SANITIZED, "the sanitizers bring an allocator of their own")
    def test_a_decoder_that_hangs_is_given_up(self):
        # The fault comes while the allocator's lock is held, so the symbol decoding, which
        # allocates, waits for ever.
        started = time.monotonic()
        result = run(["allocator-lock"], command=PROBE, timeout=30)
        if PLATFORM == "posix":
            # The watchdog gives the decoding up, and the report still ends with every
            # frame, by its address.
            frames = self.crash_frames(result, "Invalid memory access (C0000005) at address 0x0")
            self.assertTrue(frames)
            self.assertTrue(all(frame.endswith("???") for frame in frames), frames)
        else:
            # The watchdog ends the process with the crash status, the report as far as it got.
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(stderr_lines(result)[0],
                             "Invalid memory access (C0000005) at address 0x0")
        self.assertLess(time.monotonic() - started, 10)

    @applies(lambda: PLATFORM == "posix", "signals are POSIX")
    @applies(lambda: not COUNTED, NOT_COUNTED)
    def test_a_fault_signal_sent_by_another_process_is_no_memory_access(self):
        for number in (signal.SIGSEGV, signal.SIGBUS):
            with self.subTest(signal=number):
                process = subprocess.Popen(PROBE + ["wait"], stdin=subprocess.PIPE,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    self.assertEqual(process.stdout.readline(), b"ready\n")
                    process.send_signal(number)
                    out, err = process.communicate(timeout=TIMEOUT)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                # The signal takes its usual course: no report, no crash status.
                self.assertEqual((process.returncode, out, err), (-number, b"", b""))

    @applies(lambda: PLATFORM == "posix", "signal masks are POSIX")
    def test_reports_whatever_the_parent_blocked(self):
        # A fault signal that stays blocked kills the process without a report; the
        # handlers unblock what they need when they go in.
        cases = [("null-read", (signal.SIGSEGV,)),
                 ("null-read", (signal.SIGSEGV, signal.SIGBUS, signal.SIGALRM)),
                 ("recursion", (signal.SIGSEGV,))]
        for mode, blocked in cases:
            with self.subTest(mode=mode, blocked=blocked):
                result = self.probe(mode, preexec_fn=blocking(*blocked))
                first = ("Stack overflow (e.g., infinite or very deep recursion)"
                         if mode == "recursion" else
                         "Invalid memory access (C0000005) at address 0x0")
                self.assertTrue(self.crash_frames(result, first))

    @applies(lambda: PLATFORM == "posix", "signal masks are POSIX")
    @applies(lambda: not SANITIZED, "the sanitizers bring an allocator of their own")
    def test_a_decoder_that_hangs_is_given_up_with_the_alarm_blocked(self):
        started = time.monotonic()
        result = run(["allocator-lock"], command=PROBE, timeout=20,
                     preexec_fn=blocking(signal.SIGALRM))
        frames = self.crash_frames(result, "Invalid memory access (C0000005) at address 0x0")
        self.assertTrue(frames)
        self.assertTrue(all(frame.endswith("???") for frame in frames), frames)
        self.assertLess(time.monotonic() - started, 10)

    def test_a_fault_above_the_stack_pointer_is_a_bad_access(self):
        # Only a fault below the stack pointer can be the stack running out; one a few KiB
        # above it is an access like any other.
        result = self.probe("read-above-stack")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = stderr_lines(result)
        self.assertRegex(lines[0], r"^Invalid memory access \(C0000005\) at address "
                                   r"0x[0-9a-f]+$")
        self.assertNotEqual(lines[0], "Invalid memory access (C0000005) at address 0x0")
        self.assertEqual(lines[-1], "")
        for line in lines[1:-1]:
            self.assertRegex(line, CRASH_LINE)
        self.assertTrue(any("read_stack_page_above_stack_pointer" in l for l in lines), lines)

    @applies(lambda: PLATFORM == "posix", "a terminal stands for the console on POSIX only")
    def test_a_crash_report_starts_on_a_clean_line(self):
        # The status line is on the terminal when the fault comes: the report takes it away
        # first, so that its first line starts at the left edge of an empty line.
        status, shown = run_on_terminal(PROBE + ["null-read-under-status"], timeout=60)
        self.assertEqual(status, 1, shown)
        self.assertRegex(shown, rb"\rpass 1/6 Adler-32  1000 B  [0-9.]+ B/s\x1b\[K")
        lines = Screen(shown).lines()
        self.assertEqual(lines[0], "Invalid memory access (C0000005) at address 0x0", lines)
        self.assertTrue(lines[1:])
        for line in lines[1:]:
            self.assertRegex(line, CRASH_LINE)

    @applies(lambda: PLATFORM == "posix", "O_NONBLOCK on a pipe is POSIX's")
    @applies(lambda: not COUNTED, NOT_COUNTED)
    def test_a_full_non_blocking_standard_error_gets_the_whole_report(self):
        # Standard error is a pipe in non-blocking mode, full when the crash comes and
        # drained a moment later: the direct path waits for room and writes every byte,
        # short writes and all.
        result, filler, everything = through_full_pipe(
            lambda writer: run(["null-read"], command=PROBE, stderr=writer, timeout=60), 0.5)
        self.assertEqual(everything[:filler], b"x" * filler)
        report = everything[filler:].decode("utf-8", "replace").split("\n")
        self.assertEqual(result.returncode, 1, report)
        self.assertEqual(report[0], "Invalid memory access (C0000005) at address 0x0")
        self.assertEqual(report[-1], "", "the report ends with a newline")
        self.assertRegex(report[1], r"read_null at .*crash_probe\.cpp:\d+$")
        for line in report[1:-1]:
            self.assertRegex(line, CRASH_LINE)

    def test_recursion(self):
        frames = self.crash_frames(self.probe("recursion"),
                                   "Stack overflow (e.g., infinite or very deep recursion)")
        repeated = [l for l in frames if re.search(r"recurse at .*crash_probe\.cpp:\d+ \(\d+ times\)$", l)]
        self.assertEqual(len(repeated), 1, "\n".join(frames))
        self.assertGreater(int(re.search(r"\((\d+) times\)", repeated[0]).group(1)), 100)
        self.assertTrue(any("run_probe at " in l for l in frames))

    @applies(lambda: PLATFORM == "win32", "only the Windows C runtime checks parameters")
    def test_invalid_parameter(self):
        result = self.probe("invalid-parameter")
        frames = Reports.assert_report(self, result, "CRT invalid parameter handler invoked: (no message)",
                                       FROM_LINE)
        Reports.assert_names(self, frames, "pass_invalid_parameter", r"crash_probe.invalid_parameter_win32\.cpp")

    def test_error_without_message(self):
        frames = Reports.assert_report(self, self.probe("no-message"),
                                       "Unhandled exception:  (RuntimeError)", FROM_LINE)
        Reports.assert_names(self, frames, "run_probe", r"crash_probe\.cpp")

    def test_out_of_memory_is_reported_like_our_own_errors(self):
        # Out of the job, or through a noexcept boundary into std::terminate: a report all
        # the same, never the C++ runtime's abort.
        for mode in ("out-of-memory", "out-of-memory-in-noexcept"):
            with self.subTest(mode):
                result = self.probe(mode)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(stderr_lines(result)[0],
                                 "Unhandled exception: std::bad_alloc (RuntimeError)")
                for line in stderr_lines(result)[1:]:
                    self.assertRegex(line, REPORT_LINE.pattern + "|^$")

    def test_an_armed_file_goes_however_the_run_ends(self):
        # A file being made that must not outlast an unfinished run (the list writer's
        # temporary file) goes with a crash, a terminate, an error that escapes the job and,
        # where the C runtime has them, an invalid parameter.
        modes = ["null-read", "out-of-memory-in-noexcept", "out-of-memory"]
        if PLATFORM == "win32":
            modes.append("invalid-parameter")
        for mode in modes:
            with self.subTest(mode):
                folder = tempfile.mkdtemp(prefix="sixsum-armed-")
                self.addCleanup(shutil.rmtree, folder)
                armed = ".sixsum-list-0123abcd.tmp"
                with open(os.path.join(folder, armed), "wb") as f:
                    f.write(b"half a list")
                result = run([mode, armed], cwd=folder, command=PROBE)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(os.listdir(folder), [])

    @applies(lambda: not SANITIZED, "the sanitizers bring an allocator of their own")
    def test_no_memory_left_for_the_failure_report(self):
        # The report's frame lines cannot be made: its first line still goes out, on the
        # direct path, with the error's own words.
        result = self.probe("out-of-memory-in-report")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(stderr_lines(result),
                         ["Unhandled exception: no memory left for the report (ArgumentError)", ""])

    def test_failing_exit_handler_after_a_good_run(self):
        result = self.probe("failing-exit-handler")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(stderr_lines(result), ["Error running at_exit handler: ", ""])


def main():
    global TOOL, PROBE, PLATFORM, SOURCE_DIR, SANITIZED, COUNTED
    args = parse_arguments("--probe", "--source-dir")
    TOOL, PROBE, PLATFORM = args.tool, args.probe, args.platform
    SOURCE_DIR, SANITIZED, COUNTED = args.source_dir, args.sanitized, args.counted
    run_suite(__name__)


if __name__ == "__main__":
    main()
