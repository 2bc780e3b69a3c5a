"""What the end-to-end suites share: the expected line, the report checks, the runner.

Expected checksums come from Python's zlib and hashlib, never from the tool's own code.
"""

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


def escaped(path: str) -> str:
    """The path as a failure message shows it (only the characters these tests use)."""
    return path.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t")


def changed_report(path: str) -> str:
    """The first report line of a run whose passes did not read the same bytes."""
    return "Unhandled exception: File changed between passes (%s) (IO::Error)" % escaped(path)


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


def terminal_environment():
    # Wine shows console text on a terminal in the character set of the locale; this one
    # is a UTF-8 terminal whatever the machine's locale is.
    env = dict(os.environ)
    env["LC_ALL"] = "C.UTF-8"
    return env


def run_on_terminal(args, stdout=None, stderr=None, typing=(), columns=TERMINAL_COLUMNS,
                    timeout=120, environment=None):
    """Runs args in a new session whose controlling terminal is a fresh pseudo-terminal.

    Standard input is the terminal, and so are standard output and error unless given.
    typing is a list of (seconds, bytes): each is typed at the terminal that long after the
    one before. environment adds variables to the program's. Returns the exit status and
    every byte that reached the terminal.
    """
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", TERMINAL_ROWS, columns, 0, 0))

    def take_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    try:
        process = subprocess.Popen(
            args, stdin=terminal, stdout=terminal if stdout is None else stdout,
            stderr=terminal if stderr is None else stderr, start_new_session=True,
            preexec_fn=take_terminal, env=dict(terminal_environment(), **(environment or {})))
    finally:
        os.close(terminal)

    def type_in():
        for seconds, keys in typing:
            time.sleep(seconds)
            os.write(controller, keys)

    typist = threading.Thread(target=type_in)
    typist.start()
    shown = b""
    deadline = time.monotonic() + timeout
    try:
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
            elif process.poll() is not None:
                # Ended, and a second without more text: the terminal has shown it all.
                break
        process.wait(timeout=timeout)
    finally:
        typist.join()
        os.close(controller)
    return process.returncode, shown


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


def under_valgrind(tool_words) -> bool:
    """Whether the command runs the tool under valgrind, which some cases cannot start in."""
    return os.path.basename(tool_words[0]) == "valgrind"


def run_suite(module_name: str):
    """Runs the module's tests, prints the count line and exits with their verdict."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(sys.modules[module_name])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed, %d skipped"
          % (result.testsRun - failed - len(result.skipped), failed, len(result.skipped)))
    sys.exit(0 if result.wasSuccessful() else 1)
