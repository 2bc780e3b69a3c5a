#!/usr/bin/env python3
"""End-to-end tests of failure and crash reports: the tool's own report of a failed run, the
two settings, and the crash probe's reports of each way a process can die.

    test_reports.py --tool build/release/sixsum --probe build/release/sixsum_crash_probe \\
        --platform posix --source-dir .

Frame lines are matched by their structure, never by exact frame text: names, files and
lines are whatever the build's symbol handler finds.
"""

import argparse
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from e2e_support import command_words, run_suite

TOOL = []
PROBE = []
PLATFORM = "posix"
SOURCE_DIR = ""
TIMEOUT = 120

SEP = r"[\\/]"
# "  from " lines: a location and function, a module offset, or the fall-backs.
FROM_LINE = re.compile(r"^  from (.+:\d+ in '.+'|.+ \+\d+ in '.+'|\?\? in '.+'|\?\?\?)( at 0x[0-9a-f]+)?$")
# Crash frame lines: "[address] " and what is known of it, and the run length.
CRASH_LINE = re.compile(r"^\[0x[0-9a-f]+\] (.+ at .+:\d+|.+ \+-?\d+ in .+|\?\?\?)( \(\d+ times\))?$")


def run(command, args, env=None, cwd=None):
    environment = dict(os.environ)
    for name in ("VORLAN_LOAD_DEBUG_INFO", "VORLAN_CALLSTACK_FULL_INFO"):
        environment.pop(name, None)
    environment.update(env or {})
    return subprocess.run(command + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=environment, cwd=cwd, timeout=TIMEOUT)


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
        result = run(TOOL, [], cwd=SOURCE_DIR)
        frames = self.assert_report(result, "Unhandled exception: Index out of bounds (IndexError)",
                                    FROM_LINE)
        # Started in the source tree: our own files are shown relative to it.
        self.assertRegex(frames[0], r"^  from src%sruntime%sprocess\.cpp:\d+ in 'argument_at'$"
                         % (SEP, SEP))
        self.assert_names(frames, "ChecksumRun::run", r"^  from src%smain%schecksum_run\.cpp" % (SEP, SEP))
        self.assert_names(frames, "process_main", "process\\.cpp")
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
            frames = self.assert_report(run(TOOL, [], cwd=directory),
                                        "Unhandled exception: Index out of bounds (IndexError)",
                                        FROM_LINE)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        # The build records our sources relative to the top of the tree, wherever it was.
        self.assertRegex(frames[0], r"^  from src%sruntime%sprocess\.cpp:\d+ in 'argument_at'$"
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
        never = self.assert_report(run(TOOL, [], env={"VORLAN_LOAD_DEBUG_INFO": "0"}), first,
                                   FROM_LINE)
        # Under Wine, StackWalk64 walks nothing without the symbol handler: the report is its
        # first line alone there.
        if PLATFORM != "win32":
            self.assertTrue(never)
        self.assertLessEqual(set(never), {"  from ???"})
        full = self.assert_report(run(TOOL, [], env={"VORLAN_CALLSTACK_FULL_INFO": "1"}), first,
                                  FROM_LINE)
        self.assertTrue(full)
        for line in full:
            self.assertRegex(line, r" at 0x[0-9a-f]+$")
        for value in ("yes", "", "11"):
            with self.subTest(full_info=value):
                plain = self.assert_report(
                    run(TOOL, [], env={"VORLAN_CALLSTACK_FULL_INFO": value}), first, FROM_LINE)
                self.assertFalse(any(re.search(r" at 0x[0-9a-f]+$", l) for l in plain))

    def test_loading_at_start_up_leaves_a_good_run_alone(self):
        directory = tempfile.mkdtemp(prefix="sixsum-reports-")
        try:
            path = os.path.join(directory, "f")
            with open(path, "wb") as f:
                f.write(b"abc")
            result = run(TOOL, [path], env={"VORLAN_LOAD_DEBUG_INFO": "1"})
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(stderr_lines(result), [""])
        self.assertTrue(result.stdout.startswith(b"024d0127 352441c2 "))

    def test_deleted_start_directory_leaves_paths_whole(self):
        if PLATFORM == "win32":
            self.skipTest("Windows does not let a process's working directory be removed")
        directory = tempfile.mkdtemp(prefix="sixsum-reports-")
        script = 'cd "$1" && rmdir "$1" && exec "$2"'
        result = subprocess.run(["sh", "-c", script, "sh", directory, TOOL[-1]],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        frames = self.assert_report(result, "Unhandled exception: Index out of bounds (IndexError)",
                                    FROM_LINE)
        self.assertRegex(frames[0], r"^  from src/runtime/process\.cpp:\d+ in 'argument_at'$")
        self.assert_modules_whole(frames)


class Crashes(unittest.TestCase):
    def probe(self, mode):
        return run(PROBE, [mode])

    def crash_frames(self, result, first_line):
        return Reports.assert_report(self, result, first_line, CRASH_LINE)

    def test_null_read(self):
        frames = self.crash_frames(self.probe("null-read"),
                                   "Invalid memory access (C0000005) at address 0x0")
        # The faulting frame first, then its caller.
        self.assertRegex(frames[0], r"read_null at .*crash_probe\.cpp:\d+$")
        self.assertRegex(frames[1], r"run_probe at .*crash_probe\.cpp:\d+$")

    def test_recursion(self):
        frames = self.crash_frames(self.probe("recursion"),
                                   "Stack overflow (e.g., infinite or very deep recursion)")
        repeated = [l for l in frames if re.search(r"recurse at .*crash_probe\.cpp:\d+ \(\d+ times\)$", l)]
        self.assertEqual(len(repeated), 1, "\n".join(frames))
        self.assertGreater(int(re.search(r"\((\d+) times\)", repeated[0]).group(1)), 100)
        self.assertTrue(any("run_probe at " in l for l in frames))

    def test_invalid_parameter(self):
        result = self.probe("invalid-parameter")
        if PLATFORM != "win32":
            self.assertEqual(result.returncode, 2)
            self.assertIn(b"no invalid-parameter handler", result.stderr)
            return
        frames = Reports.assert_report(self, result, "CRT invalid parameter handler invoked: (no message)",
                                       FROM_LINE)
        Reports.assert_names(self, frames, "pass_invalid_parameter", r"crash_probe.invalid_parameter_win32\.cpp")

    def test_error_without_message(self):
        frames = Reports.assert_report(self, self.probe("no-message"),
                                       "Unhandled exception:  (RuntimeError)", FROM_LINE)
        Reports.assert_names(self, frames, "run_probe", r"crash_probe\.cpp")

    def test_failing_exit_handler_after_a_good_run(self):
        result = self.probe("failing-exit-handler")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(stderr_lines(result), ["Error running at_exit handler: ", ""])


def main():
    global TOOL, PROBE, PLATFORM, SOURCE_DIR
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="command that runs the tool")
    parser.add_argument("--probe", required=True, help="command that runs the crash probe")
    parser.add_argument("--platform", choices=["posix", "win32"], default="posix")
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    TOOL = command_words(args.tool)
    PROBE = command_words(args.probe)
    PLATFORM = args.platform
    SOURCE_DIR = os.path.abspath(args.source_dir)
    run_suite(__name__)


if __name__ == "__main__":
    main()
