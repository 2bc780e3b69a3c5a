#!/usr/bin/env python3
"""End-to-end: sixsum-check beside the installed coreutils, a table of check commands.

Each row is a command as a coreutils user types it (sha256sum -c, md5sum -c or b2sum -c with
their check options), run once by the installed coreutils tool and once by sixsum-check, on
the same files, lists and standard input. The two runs must give the same exit status, the
same standard output and the same standard error after the program's name ("sha256sum: ",
"sixsum-check: ", and the name in the hint to --help), but where a row names one of the
checker's documented choices: the row then gives the exact difference the choice makes to
coreutils' run, and the test holds sixsum-check to coreutils' run with that difference
applied, never to "anything goes". A difference a row states must be there.

Coreutils always runs natively; the checker under test is the native program or the Windows
executable under Wine:

    test_as_coreutils.py --tool build/release/sixsum-check --platform posix
    test_as_coreutils.py --tool "wine build/mingw/sixsum-check.exe" --platform win32
"""

import hashlib
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from dataclasses import dataclass, field

from e2e_support import TIMEOUT, applies, parse_arguments, run, run_suite

TOOL = []
PLATFORM = "posix"
PROGRAM = "sixsum-check"


def coreutils_version():
    """The installed coreutils' version, as (major, minor), or None without sha256sum."""
    if shutil.which("sha256sum") is None:
        return None
    shown = subprocess.run(["sha256sum", "--version"], stdout=subprocess.PIPE,
                           timeout=TIMEOUT).stdout.decode(errors="replace")
    found = re.search(r"\(GNU coreutils\) (\d+)\.(\d+)", shown)
    return (int(found.group(1)), int(found.group(2))) if found else None


COREUTILS = coreutils_version()

FILES = {"a": b"abc", "b": b"the second file\n", "empty": b"", "with space": b"spaced",
         "-": b"dash"}
# Names only a POSIX system holds (Windows drops trailing blanks and takes no line end).
POSIX_FILES = {" ": b"one blank", "  ": b"two blanks", "new\nline": b"nl",
               "back\\slash": b"bs", "\\lead": b"lead"}
ALL_FILES = dict(FILES, **POSIX_FILES)
ZERO = {"sha256": "0" * 64, "md5": "0" * 32, "blake2b": "0" * 128}


def digest(name, algorithm="sha256"):
    return hashlib.new(algorithm, ALL_FILES[name]).hexdigest()


def line(name, algorithm="sha256", separator="  ", given=None):
    """An untagged line as coreutils writes it: escaped, a backslash first, when the name
    holds a backslash or a line end."""
    shown = name.replace("\\", "\\\\").replace("\n", "\\n")
    lead = "\\" if shown != name else ""
    return (lead + (given or digest(name, algorithm)) + separator + shown).encode()


def zero(name, algorithm="sha256", separator="  "):
    return line(name, algorithm, separator, given=ZERO[algorithm])


def tagged(name, algorithm="sha256"):
    tag = {"sha256": "SHA256", "md5": "MD5", "blake2b": "BLAKE2b"}[algorithm]
    return ("%s (%s) = %s" % (tag, name, digest(name, algorithm))).encode()


def lines(*items, end=b"\n"):
    return b"".join(item + end for item in items)


# The edits a documented choice makes to coreutils' run. Each names lines coreutils writes
# (after the program's name), and fails the row when coreutils does not write them.
@dataclass
class Replace:
    stream: str  # "stdout" or "stderr"
    theirs: str
    ours: str


@dataclass
class Drop:
    stream: str
    theirs: str


@dataclass
class Insert:
    stream: str
    before: str  # the line of coreutils' run it goes before; None: at the end
    ours: str


@dataclass
class Status:
    theirs: int
    ours: int


@dataclass
class Choice:
    why: str
    edits: list


# The documented choices, in the manual's words.
MALFORMED_FAILS = "an improperly formatted line always fails the run, as with --strict"
FIRST_NAMED = "the first improperly formatted line of a list is named without --warn"
ONE_WORDING = "an improperly formatted line is named without an algorithm: lines of any may mix"
ANY_ALGORITHM = "a list may mix algorithms: a tagged line of another is checked"
NO_DEVICES = "a character device named in a list is not read"
DASH_IS_A_FILE = "- in a list names the file -, not standard input"
ESCAPED_LEAD = "a name starting with a backslash is shown escaped (coreutils 9.4 and later)"
SYSTEM_WORDS = "a list that cannot be read is NAME: REASON in the system's words"
NAMES_AS_SHOWN = "names in messages are shown as in verdicts, not in shell quotes"
STATUS_SILENT = "--status writes nothing, the reason a file could not be read included"
OWN_SEPARATOR = "each list is read on its own: its first line fixes its own separator"
WRITE_ENDS = "verdicts that cannot be written end the run at once, with the system's reason"


def improperly(number, algorithm="SHA256"):
    return ("list: %d: improperly formatted %s checksum line" % (number, algorithm),
            "list: %d: improperly formatted line" % number)


def one_wording(*numbers, algorithm="SHA256"):
    return Choice(ONE_WORDING, [Replace("stderr", *improperly(n, algorithm)) for n in numbers])


@dataclass
class Row:
    name: str
    args: list  # after the program's name, the same for both
    lists: dict = field(default_factory=dict)  # list name: its bytes
    choices: list = field(default_factory=list)
    tool: str = "sha256sum"
    stdin: bytes = b""
    # How the run's streams are set: "stdout closed", "stdin closed", "stdout full".
    streams: str = None
    win32_choices: list = None  # in place of choices, on Windows
    posix_only: str = None  # why the row means nothing on Windows
    blake2b: bool = False


GOOD = lines(line("a"), line("b"))
BAD = lines(line("a"), zero("b"))
MISSING = lines(zero("nowhere"), line("a"))
JUNK = lines(b"junk", line("a"), line("b"), b"more junk")
WARNING_MISMATCH = "WARNING: 1 computed checksum did NOT match"
ESCAPE_LEAD_OLDER = COREUTILS is not None and COREUTILS < (9, 4)

ROWS = [
    # Verdicts and the warnings' wording and counts.
    Row("all OK", ["-c", "list"], {"list": GOOD}),
    Row("one FAILED", ["-c", "list"], {"list": BAD}),
    Row("two FAILED", ["-c", "list"], {"list": lines(zero("a"), zero("b"))}),
    Row("a missing file", ["-c", "list"], {"list": MISSING}),
    Row("two missing files, a FAILED and an OK", ["-c", "list"],
        {"list": lines(zero("nowhere"), line("a"), zero("b"), zero("gone"))}),
    Row("a folder listed", ["-c", "list"], {"list": lines(zero("dir"))}),
    Row("a missing name that shell quotes would hold", ["-c", "list"],
        {"list": lines(zero("no such"))},
        [Choice(NAMES_AS_SHOWN, [Replace("stderr", "'no such': No such file or directory",
                                         "no such: No such file or directory")])]),
    # The options that say how much is written.
    Row("--quiet", ["-c", "--quiet", "list"], {"list": BAD}),
    Row("--quiet, all OK", ["-c", "--quiet", "list"], {"list": GOOD}),
    Row("--quiet, a missing file", ["-c", "--quiet", "list"], {"list": MISSING}),
    Row("--status, a mismatch", ["-c", "--status", "list"], {"list": BAD}),
    Row("--status, all OK", ["-c", "--status", "list"], {"list": GOOD}),
    Row("--status, a missing file", ["-c", "--status", "list"], {"list": MISSING},
        [Choice(STATUS_SILENT, [Drop("stderr", "nowhere: No such file or directory")])]),
    Row("--status then --warn: the last counts", ["-c", "--status", "--warn", "list"],
        {"list": BAD}),
    Row("--warn then --quiet: the last counts", ["-c", "--warn", "--quiet", "list"],
        {"list": BAD}),
    Row("--warn then --status: the last counts", ["-c", "-w", "--status", "list"],
        {"list": JUNK}, [Choice(MALFORMED_FAILS, [Status(0, 1)])]),
    # Improperly formatted lines.
    Row("improperly formatted lines", ["-c", "list"], {"list": JUNK},
        [Choice(MALFORMED_FAILS, [Status(0, 1)]),
         Choice(FIRST_NAMED, [Insert("stderr", "WARNING: 2 lines are improperly formatted",
                                     "list: 1: improperly formatted line")])]),
    Row("--warn names every one with its number", ["-c", "--warn", "list"], {"list": JUNK},
        [Choice(MALFORMED_FAILS, [Status(0, 1)]), one_wording(1, 4)]),
    Row("--strict", ["-c", "--strict", "list"],
        {"list": lines(line("a"), b"junk", line("b"))},
        [Choice(FIRST_NAMED, [Insert("stderr", "WARNING: 1 line is improperly formatted",
                                     "list: 2: improperly formatted line")])]),
    Row("--strict --warn", ["-c", "--strict", "-w", "list"], {"list": JUNK},
        [one_wording(1, 4)]),
    Row("--warn then --quiet, improperly formatted lines", ["-c", "-w", "--quiet", "list"],
        {"list": JUNK},
        [Choice(MALFORMED_FAILS, [Status(0, 1)]),
         Choice(FIRST_NAMED, [Insert("stderr", "WARNING: 2 lines are improperly formatted",
                                     "list: 1: improperly formatted line")])]),
    Row("only improperly formatted lines", ["-c", "list"], {"list": lines(b"junk", b"x y")},
        [Choice(FIRST_NAMED, [Insert("stderr", "list: no properly formatted checksum lines found",
                                     "list: 1: improperly formatted line")])]),
    # --ignore-missing.
    Row("--ignore-missing", ["-c", "--ignore-missing", "list"], {"list": MISSING}),
    Row("--ignore-missing, no file was verified", ["-c", "--ignore-missing", "list"],
        {"list": lines(zero("nowhere"), zero("gone"))}),
    Row("--ignore-missing, a folder is no missing file", ["-c", "--ignore-missing", "list"],
        {"list": lines(zero("dir"), zero("nowhere"))}),
    Row("--ignore-missing, one list verified and one not",
        ["-c", "--ignore-missing", "list", "other"],
        {"list": GOOD, "other": lines(zero("nowhere"))}),
    # The forms of a line.
    Row("one space", ["-c", "list"],
        {"list": lines(line("a", separator=" "), line("with space", separator=" "))}),
    Row("two spaces", ["-c", "list"], {"list": lines(line("a"), line("with space"))}),
    Row("the binary marker", ["-c", "list"],
        {"list": lines(line("a", separator=" *"), line("with space", separator=" *"))}),
    Row("each list its own separator", ["-c", "one", "binary"],
        {"one": lines(line("a", separator=" ")), "binary": lines(line("b", separator=" *"))},
        [Choice(OWN_SEPARATOR, [Replace("stdout", "*b: FAILED open or read", "b: OK"),
                                Drop("stderr", "'*b': No such file or directory"),
                                Drop("stderr", "WARNING: 1 listed file could not be read"),
                                Status(1, 0)])]),
    Row("the binary marker then two spaces", ["-c", "list"],
        {"list": lines(line("a", separator=" *"), line("b"))}),
    Row("one space then two: the second space is the name's", ["-c", "list"],
        {"list": lines(line("a", separator=" "), line("b"))},
        [Choice(NAMES_AS_SHOWN, [Replace("stderr", "' b': No such file or directory",
                                         " b: No such file or directory")])]),
    Row("two spaces then one", ["-c", "list"], {"list": lines(line("a"), line("b", separator=" "))},
        [Choice(MALFORMED_FAILS, [Status(0, 1)]),
         Choice(FIRST_NAMED, [Insert("stderr", "WARNING: 1 line is improperly formatted",
                                     "list: 2: improperly formatted line")])]),
    Row("one space then a binary marker: *b is a name", ["-c", "list"],
        {"list": lines(line("a", separator=" "), line("b", separator=" *"))},
        [Choice(NAMES_AS_SHOWN, [Replace("stderr", "'*b': No such file or directory",
                                         "*b: No such file or directory")])],
        # Windows takes no * in a name: the name is invalid there, not missing.
        win32_choices=[Choice(NAMES_AS_SHOWN + ", in the system's words", [
            Replace("stderr", "'*b': No such file or directory",
                    re.compile(r"\*b: (The filename, directory name, or volume label syntax "
                               r"is incorrect|Invalid name)\."))])]),
    Row("tagged lines", ["-c", "list"], {"list": lines(tagged("a"), tagged("with space"))}),
    Row("tagged and untagged lines mixed", ["-c", "list"],
        {"list": lines(tagged("a"), line("b"), tagged("empty"))}),
    Row("a tagged line of another algorithm", ["-c", "list"],
        {"list": lines(tagged("a"), tagged("b", "md5"))},
        [Choice(ANY_ALGORITHM, [Drop("stderr", "WARNING: 1 line is improperly formatted"),
                                Insert("stdout", None, "b: OK")])]),
    Row("CRLF line ends", ["-c", "list"], {"list": lines(line("a"), tagged("b"), end=b"\r\n")}),
    Row("upper-case sums", ["-c", "list"],
        {"list": lines(line("a").upper().replace(b"  A", b"  a"),
                       tagged("b").upper().replace(b"SHA256 (B)", b"SHA256 (b)"))}),
    Row("comments and blank lines", ["-c", "list"],
        {"list": lines(b"# made by hand", b"", line("a"), b"#", b"", line("b"))}),
    Row("an empty list", ["-c", "list"], {"list": b""}),
    Row("a list of comments only", ["-c", "list"], {"list": lines(b"# nothing", b"")}),
    # Names.
    Row("names of blanks", ["-c", "list"],
        {"list": lines(line(" "), line("  "), line(" ", separator=" *"))},
        posix_only="Windows drops a name's trailing blanks"),
    Row("escaped names: a line end and a backslash", ["-c", "list"],
        {"list": lines(line("new\nline"), line("back\\slash"))},
        posix_only="Windows takes no line end in a name"),
    Row("a missing name with a line end", ["-c", "list"],
        {"list": lines(b"\\" + ZERO["sha256"].encode() + b"  no\\nline")},
        [Choice(NAMES_AS_SHOWN, [Replace("stderr",
                                         "'no'$'\\n''line': No such file or directory",
                                         "\\no\\nline: No such file or directory")])],
        posix_only="Windows takes no line end in a name"),
    Row("a name starting with a backslash", ["-c", "list"], {"list": lines(line("\\lead"))},
        [Choice(ESCAPED_LEAD, [Replace("stdout", "\\lead: OK", "\\\\\\lead: OK")])]
        if ESCAPE_LEAD_OLDER else [],
        posix_only="Windows takes a backslash for a separator"),
    Row("- in a list", ["-c", "list"], {"list": lines(line("-"))},
        [Choice(DASH_IS_A_FILE, [Replace("stdout", "-: FAILED", "-: OK"),
                                 Drop("stderr", WARNING_MISMATCH), Status(1, 0)])]),
    Row("a character device in a list", ["-c", "list"],
        {"list": lines(("%s  /dev/null" % hashlib.sha256(b"").hexdigest()).encode())},
        [Choice(NO_DEVICES, [Replace("stdout", "/dev/null: OK", "/dev/null: FAILED open or read"),
                             Insert("stderr", None, "/dev/null: not a regular file"),
                             Insert("stderr", None, "WARNING: 1 listed file could not be read"),
                             Status(0, 1)])],
        posix_only="/dev/null is a POSIX name"),
    # Lists.
    Row("several lists in one command", ["-c", "list", "bad", "empty-list", "list"],
        {"list": GOOD, "bad": BAD, "empty-list": b""}),
    Row("- as the list: standard input", ["-c", "-"], stdin=BAD),
    Row("no list: standard input", ["-c"], stdin=GOOD),
    Row("a list that cannot be opened", ["-c", "nowhere", "list"], {"list": GOOD}),
    Row("a list that is a folder", ["-c", "dir", "list"], {"list": GOOD},
        [Choice(SYSTEM_WORDS, [Replace("stderr", "dir: read error", "dir: Is a directory")])]),
    # Options as getopt_long reads them.
    Row("abbreviations", ["--che", "--stri", "--ign", "--qui", "list"], {"list": MISSING}),
    Row("an abbreviation of --status", ["-c", "--stat", "list"], {"list": BAD}),
    Row("short options joined", ["-cw", "list"], {"list": GOOD}),
    Row("an ambiguous abbreviation", ["-c", "--st", "list"], {"list": GOOD}),
    Row("an unknown long option", ["-c", "--bogus", "list"], {"list": GOOD}),
    Row("an unknown short option", ["-cx", "list"], {"list": GOOD}),
    Row("a value to an option that takes none", ["-c", "--quiet=yes", "list"], {"list": GOOD}),
    Row("-- before a list named like an option", ["-c", "--", "--quiet"], {"--quiet": GOOD}),
    # Other tools' lists.
    Row("md5sum: OK, FAILED and missing", ["-c", "list"],
        {"list": lines(line("a", "md5"), zero("b", "md5"), zero("nowhere", "md5"))},
        tool="md5sum"),
    Row("md5sum --tag lists", ["-c", "list"],
        {"list": lines(tagged("a", "md5"), tagged("b", "md5"))}, tool="md5sum"),
    Row("md5sum --warn", ["-c", "-w", "list"],
        {"list": lines(line("a", "md5"), b"junk")}, tool="md5sum",
        choices=[Choice(MALFORMED_FAILS, [Status(0, 1)]), one_wording(2, algorithm="MD5")]),
    Row("b2sum: OK and FAILED", ["-c", "list"],
        {"list": lines(line("a", "blake2b"), zero("b", "blake2b"))}, tool="b2sum",
        blake2b=True),
    Row("b2sum --tag lists", ["-c", "list"],
        {"list": lines(tagged("a", "blake2b"), tagged("with space", "blake2b"))},
        tool="b2sum", blake2b=True),
    # Streams that cannot be written or read.
    Row("standard output full", ["-c", "list"], {"list": GOOD}, streams="stdout full",
        choices=[Choice(WRITE_ENDS, [Replace("stderr", "write error",
                                             "write error: No space left on device")])]),
    Row("standard output full, --quiet and a mismatch", ["-c", "--quiet", "list"],
        {"list": BAD}, streams="stdout full",
        choices=[Choice(WRITE_ENDS, [Drop("stderr", WARNING_MISMATCH),
                                     Replace("stderr", "write error",
                                             "write error: No space left on device")])]),
    Row("standard output full, --status", ["-c", "--status", "list"], {"list": BAD},
        streams="stdout full"),
    Row("standard output closed", ["-c", "list"], {"list": GOOD}, streams="stdout closed"),
    Row("standard output closed, --quiet and a mismatch", ["-c", "--quiet", "list"],
        {"list": BAD}, streams="stdout closed",
        choices=[Choice(WRITE_ENDS, [Drop("stderr", WARNING_MISMATCH)])]),
    Row("standard output closed, --quiet and all OK", ["-c", "--quiet", "list"], {"list": GOOD},
        streams="stdout closed"),
    Row("standard input closed, - as the list", ["-c", "-"], streams="stdin closed",
        choices=[Choice(SYSTEM_WORDS, [Drop("stderr", "'standard input': read error")])]),
    Row("standard input closed, no list", ["-c"], streams="stdin closed",
        choices=[Choice(SYSTEM_WORDS, [Drop("stderr", "'standard input': read error")])]),
]


def apply(choices, theirs):
    """Coreutils' run (status, stdout lines, stderr lines) with the choices' edits made.
    Raises AssertionError for an edit whose line coreutils did not write."""
    status, out = theirs[0], {"stdout": list(theirs[1]), "stderr": list(theirs[2])}
    for choice in choices:
        for edit in choice.edits:
            where = "%s (%s)" % (type(edit).__name__, choice.why)
            if isinstance(edit, Status):
                if status != edit.theirs:
                    raise AssertionError("%s: coreutils ended with %d" % (where, status))
                status = edit.ours
                continue
            shown = out[edit.stream]
            anchor = getattr(edit, "theirs", getattr(edit, "before", None))
            if anchor is not None and anchor not in shown:
                raise AssertionError("%s: coreutils wrote no %r on %s: %r"
                                     % (where, anchor, edit.stream, shown))
            if isinstance(edit, Replace):
                shown[shown.index(edit.theirs)] = edit.ours
            elif isinstance(edit, Drop):
                shown.remove(edit.theirs)
            else:
                shown.insert(len(shown) if anchor is None else shown.index(anchor), edit.ours)
    return status, out["stdout"], out["stderr"]


def text_lines(data: bytes):
    return data.decode("utf-8", "surrogateescape").split("\n")[:-1] if data else []


def after_the_name(result, program):
    """The run as (status, stdout lines, stderr lines), each stderr line without the
    program's name before it, and the program's name in the hint to --help as PROGRAM."""
    errors = []
    for text in text_lines(result.stderr):
        if text.startswith(program + ": "):
            text = text[len(program) + 2:]
        errors.append(text.replace("Try '%s --help'" % program, "Try 'PROGRAM --help'"))
    return result.returncode, text_lines(result.stdout), errors


def matches(expected, actual):
    if isinstance(expected, re.Pattern):
        return expected.fullmatch(actual) is not None
    return expected == actual


# Where a run's standard output is full: a /dev of the run's own, in a mount namespace of its
# own, whose full device nothing outside sees; the machine's own is never touched.
PRIVATE_DEV = ('mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/full c 1 7 && '
               'mknod -m 666 /dev/null c 1 3 || exit 77\n'
               'exec "$@" >/dev/full')


def private_dev_available():
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    return subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode == 0


class AsCoreutils(unittest.TestCase):
    """One case per row of ROWS (made below)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-as-coreutils-")
        files = dict(FILES, **(POSIX_FILES if PLATFORM == "posix" else {}))
        for name, data in files.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(self.dir, "dir"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_both(self, row):
        """Coreutils' run and ours, each as after_the_name gives it."""
        kwargs = {}
        if row.streams == "stdout closed":
            kwargs = {"stdout": None, "preexec_fn": lambda: os.close(1)}
        elif row.streams == "stdin closed":
            kwargs = {"stdin": None, "preexec_fn": lambda: os.close(0)}
        wrapper = []
        if row.streams == "stdout full":
            if not private_dev_available():
                self.skipTest("needs root and unshare for a private /dev")
            wrapper = ["unshare", "-m", "--propagation", "private", "sh", "-c", PRIVATE_DEV,
                       "sh"]
        results = []
        for command, program in ((wrapper + [row.tool], row.tool),
                                 (wrapper + TOOL, PROGRAM)):
            result = run(row.args, self.dir, command=command,
                         input=None if row.streams == "stdin closed" else row.stdin, **kwargs)
            if wrapper and result.returncode == 77:
                self.skipTest("no private /dev here: %r" % result.stderr)
            results.append(after_the_name(result, program))
        return results

    def check_row(self, row):
        if shutil.which(row.tool) is None:
            self.skipTest("coreutils' %s is not installed" % row.tool)
        if row.blake2b and not blake2b_available(self.dir):
            self.skipTest("this build's libcrypto has no BLAKE2b")
        for name, data in row.lists.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        theirs, ours = self.run_both(row)
        choices = row.choices
        if PLATFORM == "win32" and row.win32_choices is not None:
            choices = row.win32_choices
        status, stdout, stderr = apply(choices, theirs)
        report = "coreutils: %r\nours: %r" % (theirs, ours)
        self.assertEqual(ours[0], status, report)
        self.assertEqual(len(ours[1]), len(stdout), report)
        self.assertEqual(len(ours[2]), len(stderr), report)
        for expected, actual in zip(stdout + stderr, ours[1] + ours[2]):
            self.assertTrue(matches(expected, actual), report)


_BLAKE2B = []


def blake2b_available(directory):
    """Whether the build's libcrypto has BLAKE2b (the Windows build's may be built without
    it): asked of the tool itself, once."""
    if not _BLAKE2B:
        with open(os.path.join(directory, "blake2b-probe"), "wb") as f:
            f.write(lines(b"BLAKE2b (a) = " + b"0" * 128))
        result = run(["blake2b-probe"], directory)
        _BLAKE2B.append(b"Unsupported digest algorithm" not in result.stderr)
    return _BLAKE2B[0]


def case_name(row):
    return "test_" + re.sub(r"[^a-z0-9]+", "_", row.name.lower()).strip("_")


def make_cases():
    for row in ROWS:
        def test(self, row=row):
            self.check_row(row)
        test.__doc__ = row.name
        if row.posix_only:
            test = applies(lambda: PLATFORM == "posix", row.posix_only)(test)
        if row.streams:
            test = applies(lambda: PLATFORM == "posix",
                           "the run's descriptors are set before a native program starts")(test)
        name = case_name(row)
        if hasattr(AsCoreutils, name):
            raise ValueError("two rows named alike: " + row.name)
        setattr(AsCoreutils, name, test)


make_cases()


def main():
    global TOOL, PLATFORM
    args = parse_arguments()
    TOOL, PLATFORM = args.tool, args.platform
    run_suite(__name__)


if __name__ == "__main__":
    main()
