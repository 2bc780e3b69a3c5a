"""What the end-to-end suites share: the expected line, the report checks, the runner.

Expected checksums come from Python's zlib and hashlib, never from the tool's own code.
"""

import argparse
import fcntl
import hashlib
import os
import pty
import re
import shlex
import select
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest
import zlib

FRAME_LINE = re.compile(r"^  from .+$")
# The status valgrind and the sanitizers end a run with when they find a fault (set where they
# are started): one the tool never gives itself, so that a finding in a run that fails anyway
# cannot pass for the tool's own status 1.
FINDING_STATUS = 99
# The status a suite ends with when no case failed but some were skipped: CTest shows such a
# suite as skipped (SKIP_RETURN_CODE), not as passed.
SKIPPED_STATUS = 77
# A terminal wider than any line here, so that nothing wraps.
TERMINAL_COLUMNS = 1000
TERMINAL_ROWS = 50
# The first line of a progress status, as drawn by the tool.
STATUS_DRAW = re.compile(rb"pass [1-6]/6 [A-Z][-A-Z0-9]* +[0-9.]+ (?:B|[KMGT]iB)")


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


# The way a failure message writes a path: control characters by name or number, bytes that
# are no UTF-8 as \xNN.
_NAMED = {0x07: "\\a", 0x08: "\\b", 0x09: "\\t", 0x0A: "\\n", 0x0B: "\\v", 0x0C: "\\f",
          0x0D: "\\r", 0x1B: "\\e", 0x5C: "\\\\", 0x22: '\\"'}


def escaped(path) -> str:
    """The path (text, or bytes as the tool was given them) as a failure message shows it."""
    text = path.decode("utf-8", "surrogateescape") if isinstance(path, bytes) else path
    out = []
    for ch in text:
        cp = ord(ch)
        if 0xDC80 <= cp <= 0xDCFF:  # a byte that was no UTF-8
            out.append("\\x%02X" % (cp - 0xDC00))
        elif cp in _NAMED:
            out.append(_NAMED[cp])
        elif cp < 0x20 or cp == 0x7F:
            out.append("\\u%04X" % cp)
        else:
            out.append(ch)
    return "".join(out)


def changed_report(path: str) -> str:
    """The first report line of a run whose passes did not read the same bytes."""
    return "Unhandled exception: File changed between passes (%s) (IO::Error)" % escaped(path)


def assert_no_finding(status, stderr=None):
    """Fails the case when valgrind or a sanitizer reported a fault in the run."""
    if status == FINDING_STATUS:
        shown = stderr.decode("utf-8", "replace") if isinstance(stderr, bytes) else ""
        raise AssertionError("valgrind or a sanitizer found a fault (status %d):\n%s"
                             % (status, shown))


def run_checked(command, **kwargs):
    """subprocess.run, and the run fails the case when valgrind or a sanitizer found a fault."""
    result = subprocess.run(command, **kwargs)
    assert_no_finding(result.returncode, result.stderr)
    return result


# The command that runs the program under test, as parse_arguments() read it.
TOOL = []
# How long a run may take before the case fails: far beyond any run's time, so that only a
# run that hangs meets it (the list suite's trees under the sanitizers included).
TIMEOUT = 300
# Switches of the tool's reports that a developer may have set in the shell: no run takes
# them from there, a case that wants one gives it.
REPORT_SWITCHES = ("VORLAN_LOAD_DEBUG_INFO", "VORLAN_CALLSTACK_FULL_INFO")
# What ties a run of a Windows program to the suite's own Wine prefix and its server (set by
# CTest on the Windows tests). Without WINEPREFIX, Wine falls back to ~/.wine, the user's
# own, creating it when it is missing: no run may lose or change these.
SUITE_VARIABLES = ("WINEPREFIX", "WINEDEBUG")


def environ(environment=None):
    """The environment of a run: this process's, less the reports' switches, with the
    changes of environment, a name to a value to set it or to None to drop it. The suite's
    Wine variables stay as they are: a change to one of them is refused."""
    changed = sorted(set(environment or {}) & set(SUITE_VARIABLES))
    if changed:
        raise ValueError("a run keeps the suite's %s" % ", ".join(changed))
    env = {name: value for name, value in os.environ.items() if name not in REPORT_SWITCHES}
    for name, value in (environment or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def preloaded(library, **variables):
    """The changes of a run's environment (see environ) that load library ahead of
    everything else in the program, and set variables."""
    # The sanitizers' runtime expects to be loaded first; the library goes ahead of it.
    return dict(variables, LD_PRELOAD=library, ASAN_OPTIONS=":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])))


def run(args, cwd=None, *, command=None, environment=None, **kwargs):
    """Runs the program under test (or command) with args, text or bytes, and waits for it.

    Standard output and error are captured and standard input is empty unless the caller
    gives them (or input); the run is ended after TIMEOUT seconds. The run's environment is
    environ(environment): a whole env of the caller's is refused, since it would lose the
    suite's variables. The run fails the case when valgrind or a sanitizer found a fault.
    """
    if "env" in kwargs:
        raise TypeError("run() takes environment= (its changes), never a whole env")
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    if kwargs.get("input") is None:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("timeout", TIMEOUT)
    words = (TOOL if command is None else command) + [
        a if isinstance(a, bytes) else os.fsencode(a) for a in args]
    return run_checked(words, cwd=cwd, env=environ(environment), **kwargs)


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


def through_full_pipe(run_with, drained_after: float):
    """Calls run_with(writer), writer the write end of a pipe left in non-blocking mode and
    full when the call starts; a thread drains the pipe drained_after seconds later. Returns
    what run_with returned, how many filler bytes ("x") filled the pipe, and every byte that
    came through it, the filler first."""
    reader, writer = os.pipe()
    try:
        fcntl.fcntl(writer, fcntl.F_SETFL, fcntl.fcntl(writer, fcntl.F_GETFL) | os.O_NONBLOCK)
        filler = 0
        try:
            while True:
                filler += os.write(writer, b"x" * 4096)
        except BlockingIOError:
            pass
        received = []

        def drain():
            time.sleep(drained_after)
            while True:
                chunk = os.read(reader, 65536)
                if not chunk:
                    return
                received.append(chunk)
        drainer = threading.Thread(target=drain)
        drainer.start()
        try:
            result = run_with(writer)
        finally:
            os.close(writer)
            writer = -1
            drainer.join()
    finally:
        if writer >= 0:
            os.close(writer)
        os.close(reader)
    return result, filler, b"".join(received)


def run_on_terminal(args, stdout=None, stderr=None, typing=b"", columns=TERMINAL_COLUMNS,
                    timeout=120, environment=None, on_shown=None, cwd=None):
    """Runs args in a new session whose controlling terminal is a fresh pseudo-terminal.

    Standard input is the terminal, and so are standard output and error unless given.
    typing is typed at the terminal before the program reads it (the terminal keeps it, and
    echoes it at once). environment changes the program's, as for run(). on_shown, when given,
    is called with every byte shown so far and the running process whenever more arrives:
    a test acts on what it sees there rather than after a delay. Returns the exit status
    and every byte that reached the terminal.
    """
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", TERMINAL_ROWS, columns, 0, 0))

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    try:
        process = subprocess.Popen(
            args, cwd=cwd, stdin=terminal, stdout=terminal if stdout is None else stdout,
            stderr=terminal if stderr is None else stderr, start_new_session=True,
            preexec_fn=take_terminal,
            # Wine shows console text on a terminal in the character set of the locale; this
            # one is a UTF-8 terminal whatever the machine's locale is.
            env=environ(dict({"LC_ALL": "C.UTF-8"}, **(environment or {}))))
    finally:
        os.close(terminal)

    shown = b""
    deadline = time.monotonic() + timeout
    try:
        if typing:
            os.write(controller, typing)
        while True:
            if time.monotonic() > deadline:
                process.kill()
                process.wait()
                raise AssertionError("no end within %d seconds; shown so far: %r"
                                     % (timeout, shown))
            if select.select([controller], [], [], 1)[0]:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # EIO: every holder of the terminal has closed it
                    break
                if not chunk:
                    break
                shown += chunk
                if on_shown is not None:
                    on_shown(shown, process)
            elif process.poll() is not None:
                # Ended, and a second without more text: the terminal has shown it all.
                break
        process.wait(timeout=timeout)
    finally:
        os.close(controller)
    assert_no_finding(process.returncode, shown)
    return process.returncode, shown


class MappedWriter:
    """A writer holding path mapped for writing (posix/map_writer.py), from the start of the
    with block to its end; command(new) is the shell command that has it store the bytes of
    the file new over the mapping and waits until it has."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "posix", "map_writer.py")

    def __init__(self, path, control):
        self.path, self.control = os.path.abspath(path), os.path.abspath(control)

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, self.SCRIPT, self.path, self.control],
                                        stdout=subprocess.PIPE)
        if self.process.stdout.readline() != b"ready\n":
            self.process.wait(timeout=TIMEOUT)
            raise AssertionError("map_writer.py did not start")
        return self

    def command(self, new):
        return "printf '%%s\\n' %s > %s && cat %s >/dev/null" % (
            shlex.quote(os.path.abspath(new)), shlex.quote(os.path.join(self.control, "order")),
            shlex.quote(os.path.join(self.control, "done")))

    def __exit__(self, *exception):
        with open(os.path.join(self.control, "order"), "wb") as order:
            order.write(b"\n")
        self.process.stdout.close()
        self.assert_ended(self.process.wait(timeout=TIMEOUT))
        return False

    @staticmethod
    def assert_ended(status):
        if status != 0:
            raise AssertionError("map_writer.py ended with status %d" % status)


# libfaketime, from Debian's faketime package: lets a test run a program's clock fast.
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def clear_stale_clock_steps():
    """libfaketime keeps the step count of a process in /dev/shm under the process's number
    and removes it when the process exits through exit(). The tool ends with _exit (and some
    runs by a signal), so each run leaves its count behind; a later process that gets the
    same number cannot make its own, and its clock stands still: no status is ever drawn,
    and a test that waits for one waits for ever. The counts of processes that are gone are
    removed before each run."""
    try:
        names = os.listdir("/dev/shm")
    except FileNotFoundError:
        return
    for name in names:
        match = re.fullmatch(r"(?:sem\.)?faketime_(?:sem|shm)_(\d+)", name)
        if match and not os.path.exists("/proc/" + match.group(1)):
            try:
                os.remove(os.path.join("/dev/shm", name))
            except FileNotFoundError:
                pass  # removed by a run alongside


def stepping_clock():
    """What the environment needs for the tool's clock to step two seconds at every reading
    (libfaketime): each read of the input is then due for a redraw, on any machine and
    without a test that waits. Called just before the run it is for."""
    if not os.path.exists(FAKETIME_LIBRARY):
        raise unittest.SkipTest("needs libfaketime (Debian's faketime package)")
    clear_stale_clock_steps()
    return preloaded(FAKETIME_LIBRARY, FAKETIME="+0 i2", NO_FAKE_STAT="1")


def run_with_fast_clock(args, environment=None, **kwargs):
    """Runs args as run_on_terminal does (same arguments, same result: the exit status and
    every byte that reached the terminal), with the program's clock stepping two seconds at
    every reading. A status line is then due at every chance from the first on, whatever
    the machine's pace and without a test that waits; Screen(shown).lines() is what stays on
    the screen at the end. The test is skipped where libfaketime is missing."""
    return run_on_terminal(args, environment=dict(stepping_clock(), **(environment or {})),
                           **kwargs)


class Screen:
    """What a terminal shows once it has been sent some bytes.

    Enough of a terminal to follow the tool and Wine's console: text, carriage return, line
    feed, backspace, tab, the control sequences that move the cursor or erase (CUU, CUD,
    CUF, CUB, CHA, VPA, CUP, EL, ED, ECH); other sequences (colours, modes, titles) change
    nothing that is shown and are skipped.
    """

    _SEQUENCE = re.compile(
        r"\x1b(?:\[([0-?]*)[ -/]*([@-~])|\][^\x07\x1b]*(?:\x07|\x1b\\)|[()*+].|.)", re.S)

    def __init__(self, shown: bytes, columns=TERMINAL_COLUMNS, rows=TERMINAL_ROWS):
        self.columns, self.rows = columns, rows
        self.cells = [[" "] * columns for _ in range(rows)]
        self.row = self.column = 0
        text = shown.decode("utf-8", "replace")
        at = 0
        while at < len(text):
            sequence = self._SEQUENCE.match(text, at) if text[at] == "\x1b" else None
            if sequence:
                if sequence.group(2):
                    self._control(sequence.group(1), sequence.group(2))
                at = sequence.end()
            else:
                self._character(text[at])
                at += 1

    def lines(self):
        """The rows shown, without trailing blanks, up to the last row that shows anything."""
        lines = ["".join(cells).rstrip(" ") for cells in self.cells]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def _line_feed(self):
        if self.row == self.rows - 1:
            self.cells = self.cells[1:] + [[" "] * self.columns]
        else:
            self.row += 1

    def _character(self, c):
        if c == "\r":
            self.column = 0
        elif c == "\n":
            self._line_feed()
        elif c == "\b":
            self.column = max(0, self.column - 1)
        elif c == "\t":
            self.column = min(self.columns - 1, (self.column // 8 + 1) * 8)
        elif c >= " ":
            if self.column >= self.columns:
                self.column = 0
                self._line_feed()
            self.cells[self.row][self.column] = c
            self.column += 1

    def _erase(self, row, start, end):
        for column in range(start, end):
            self.cells[row][column] = " "

    def _control(self, parameters, final):
        if parameters.startswith("?") or parameters.startswith(">"):
            return  # private modes: the cursor shown or hidden and the like
        values = [int(p) if p.isdigit() else 0 for p in parameters.split(";")] if parameters else []
        first = values[0] if values else 0
        count = max(first, 1)
        column = min(self.column, self.columns - 1)
        if final == "A":
            self.row = max(0, self.row - count)
        elif final == "B":
            self.row = min(self.rows - 1, self.row + count)
        elif final == "C":
            self.column = min(self.columns - 1, self.column + count)
        elif final == "D":
            self.column = max(0, column - count)
        elif final == "G":
            self.column = min(self.columns - 1, count - 1)
        elif final == "d":
            self.row = min(self.rows - 1, count - 1)
        elif final in "Hf":
            row = values[0] if len(values) > 0 and values[0] else 1
            col = values[1] if len(values) > 1 and values[1] else 1
            self.row, self.column = min(self.rows, row) - 1, min(self.columns, col) - 1
        elif final == "K":
            if first == 0:
                self._erase(self.row, column, self.columns)
            elif first == 1:
                self._erase(self.row, 0, column + 1)
            else:
                self._erase(self.row, 0, self.columns)
        elif final == "J":
            if first == 0:
                self._erase(self.row, column, self.columns)
                rows = range(self.row + 1, self.rows)
            elif first == 1:
                self._erase(self.row, 0, column + 1)
                rows = range(0, self.row)
            else:
                rows = range(0, self.rows)
            for row in rows:
                self._erase(row, 0, self.columns)
        elif final == "X":
            self._erase(self.row, column, min(self.columns, column + count))


def command_words(command: str):
    """The words of a command that runs a program; files among them are made absolute, since
    tests change the working directory."""
    return [os.path.abspath(w) if os.path.isfile(w) else w for w in shlex.split(command)]


def parse_arguments(*required):
    """The suites' one command line, read into TOOL and returned: --tool and --platform for
    every suite, and the options some suites take, of which required names those this one
    cannot go without (their option names, as "--probe")."""
    global TOOL
    parser = argparse.ArgumentParser(description=(sys.modules["__main__"].__doc__ or "")
                                     .split("\n")[0])
    parser.add_argument("--tool", required=True, type=command_words,
                        help="command that runs the program under test")
    parser.add_argument("--platform", choices=["posix", "win32"], default="posix")
    parser.add_argument("--probe", type=command_words,
                        help="command that runs the crash probe")
    parser.add_argument("--sixsum", type=command_words, help="command that runs sixsum")
    parser.add_argument("--check", type=command_words, help="command that runs sixsum-check")
    parser.add_argument("--source-dir", type=os.path.abspath, help="the source tree")
    parser.add_argument("--open-hook", type=os.path.abspath,
                        help="the library that acts between two passes of a native run")
    parser.add_argument("--sanitized", action="store_true",
                        help="the tool is built with the sanitizers")
    parser.add_argument("--counted", action="store_true",
                        help="the tool writes coverage counts at every exit")
    for helper in ("hold-file", "console-probe", "crash-probe"):
        parser.add_argument("--" + helper, type=os.path.abspath,
                            help="the Windows helper program %s.exe" % helper.replace("-", "_"))
    args = parser.parse_args()
    missing = [option for option in required
               if getattr(args, option[2:].replace("-", "_")) is None]
    if missing:
        parser.error("this suite needs " + ", ".join(missing))
    if args.platform == "win32":
        # Without a prefix of its own, Wine would take the user's ~/.wine, and make one there.
        prefix = os.environ.get("WINEPREFIX")
        if not prefix or os.path.realpath(prefix) == os.path.realpath(
                os.path.expanduser("~/.wine")):
            parser.error("the Windows suites run on a Wine prefix of their own: set WINEPREFIX"
                         " (CTest sets it to wine-prefix in the build tree)")
    TOOL = args.tool
    return args


def under_valgrind(tool_words) -> bool:
    """Whether the command runs the tool under valgrind, which some cases cannot start in."""
    return os.path.basename(tool_words[0]) == "valgrind"


def applies(condition, reason: str):
    """Marks a test method or class as meant for some builds only.

    condition is asked when the suite is loaded, once the command line is read. A case that
    does not apply is not run: the count line names it apart, and it is neither a pass nor
    a skip. A skip is for a case that applies here but cannot run on this machine.
    """
    def mark(item):
        # Its own list, never one inherited from a base class.
        item.applies = list(item.__dict__.get("applies", [])) + [(condition, reason)]
        return item
    return mark


def _cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from _cases(item)
        else:
            yield item


class _CaseResult(unittest.TextTestResult):
    """Tells each case's outcome once, whatever its subtests did: a case fails when any part
    of it failed, else is skipped when any part was skipped, else passes."""

    _RANK = {"passed": 0, "skipped": 1, "failed": 2}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = {}

    def _note(self, test, outcome):
        key = getattr(test, "test_case", test).id()  # a subtest counts for its case
        if self._RANK[outcome] > self._RANK[self.outcomes.get(key, "passed")]:
            self.outcomes[key] = outcome

    def startTest(self, test):
        super().startTest(test)
        self.outcomes.setdefault(test.id(), "passed")

    def addError(self, test, err):
        super().addError(test, err)
        self._note(test, "failed")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._note(test, "failed")

    def addUnexpectedSuccess(self, test):
        super().addUnexpectedSuccess(test)
        self._note(test, "failed")

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self._note(test, "skipped")

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        if err is not None:
            self._note(subtest, "failed")


def run_suite(module_name: str):
    """Runs the module's cases that apply to this build, prints the count line and exits
    with the verdict: 1 when a case failed or none ran, SKIPPED_STATUS when cases were
    skipped, else 0."""
    loaded = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    suite = unittest.TestSuite()
    left_out = []
    for case in _cases(loaded):
        method = getattr(case, getattr(case, "_testMethodName", ""), None)
        marks = getattr(method, "applies", []) + getattr(type(case), "applies", [])
        reasons = [reason for condition, reason in marks if not condition()]
        if reasons:
            left_out.append("%s (%s)" % (case.id(), "; ".join(reasons)))
        else:
            suite.addTest(case)
    for line in left_out:
        print("not for this build: " + line)
    result = unittest.TextTestRunner(verbosity=2, resultclass=_CaseResult).run(suite)
    counts = {outcome: 0 for outcome in _CaseResult._RANK}
    for outcome in result.outcomes.values():
        counts[outcome] += 1
    print("%d passed, %d failed, %d skipped, %d not for this build"
          % (counts["passed"], counts["failed"], counts["skipped"], len(left_out)))
    if counts["failed"] or not result.outcomes or not result.wasSuccessful():
        if not result.outcomes:
            print("no case ran")
        sys.exit(1)
    sys.exit(SKIPPED_STATUS if counts["skipped"] else 0)
