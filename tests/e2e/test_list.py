#!/usr/bin/env python3
"""End-to-end tests of the list writer, sixsum-list: a tree of files, folders, links and
oddities, with the list it must give written out.

Sums come from Python's zlib and hashlib, and every line is also held against sixsum's own
line for the same path; the single-sum forms against coreutils' md5sum and the like, which
must also accept the lists as they are. The command that runs the writer is a parameter, so
the same cases drive the native program and the Windows executable under Wine:

    test_list.py --tool build/release/sixsum-list --sixsum build/release/sixsum
    test_list.py --tool "wine build/mingw/sixsum-list.exe" --sixsum "wine build/mingw/sixsum.exe" \
        --platform win32
"""

import errno
import hashlib
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

from e2e_support import (TIMEOUT, Screen, applies, expected_line, parse_arguments, preloaded, run,
                          run_suite, run_with_fast_clock)

TOOL = []
SIXSUM = []
CHECK = []  # the command that runs sixsum-check
PLATFORM = "posix"
OPEN_HOOK = None  # the library that acts in the middle of a native run's read
COUNTED = False  # a coverage build, which writes its counts at every exit
NOBODY = 65534
NOT_REGULAR = "not a regular file, skipped"
CHANGED = "changed while it was read"

# The tree's regular files (relative to the tree) and their contents. Byte order of names
# decides the list's order: "Z" < "a" < "b dir" < "big.bin" < ... < "ü".
BIG = bytes((i * 7 + i // 251) & 0xFF for i in range(3 * 1024 * 1024))  # across many chunks
FILES = {
    "Zebra": b"upper case sorts first",
    "a.txt": b"abc",
    "b dir/x y.bin": b"x" * 70_000,
    "b dir/nested/deeper/z": b"z",
    "b dir/nested/empty": b"",
    "big.bin": BIG,
    "empty": b"",
    "\u00fcn\u00efcode.txt": "non-ASCII".encode(),
}
# Names only POSIX can hold: a backslash and a line end.
POSIX_FILES = {
    "back\\slash": b"a backslash",
    "line\nend": b"a line feed",
    "cr\rname": b"a carriage return",
}
DIGESTS = ["md5", "sha1", "sha256", "sha512"]


def walk_order(files):
    """The paths in the writer's order: byte order of names within a folder, depth first."""
    return sorted(files, key=lambda name: [os.fsencode(p) for p in name.split("/")])


def escaped_name(name: str) -> str:
    return name.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")


def list_line(data: bytes, name: str) -> bytes:
    """The writer's default line: sixsum's line, escaped as coreutils escapes when it must."""
    if any(c in name for c in "\\\n\r"):
        return b"\\" + expected_line(data, escaped_name(name)) + b"\n"
    return expected_line(data, name) + b"\n"


def single_line(algorithm: str, data: bytes, name: str, tag=False) -> bytes:
    escape = any(c in name for c in "\\\n\r")
    shown = escaped_name(name) if escape else name
    digest = hashlib.new(algorithm, data).hexdigest()
    text = ("%s (%s) = %s" % (algorithm.upper(), shown, digest)) if tag else \
        ("%s  %s" % (digest, shown))
    return (b"\\" if escape else b"") + os.fsencode(text) + b"\n"


def under_coverage():
    return COUNTED


def stderr_lines(result):
    return result.stderr.decode("utf-8", "replace").splitlines()


class TreeCase(unittest.TestCase):
    """A fresh tree per case, under a folder of its own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-list-")
        self.addCleanup(self.remove_dir)
        self.files = dict(FILES)
        if PLATFORM == "posix":
            self.files.update(POSIX_FILES)
        for name, data in self.files.items():
            self.write("tree/" + name, data)

    def remove_dir(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                path = os.path.join(root, d)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(self.dir)

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def expected_list(self, files=None, prefix="tree/"):
        files = self.files if files is None else files
        return b"".join(list_line(files[n], prefix + n) for n in walk_order(files))


class TreeTest(TreeCase):
    def add_posix_oddities(self):
        """Links to a file and to a folder, and a FIFO: what a folder may hold besides files."""
        os.symlink("a.txt", os.path.join(self.dir, "tree", "link-to-file"))
        os.symlink("b dir", os.path.join(self.dir, "tree", "link-to-folder"))
        os.mkfifo(os.path.join(self.dir, "tree", "fifo"))
        # A link to a file is listed as the file, under the link's name.
        self.files["link-to-file"] = self.files["a.txt"]

    def test_every_line_is_sixsums_line(self):
        fifo_warning = []
        if PLATFORM == "posix":
            self.add_posix_oddities()
            fifo_warning = ["sixsum-list: tree/fifo: " + NOT_REGULAR]
        result = run(["tree"], self.dir)
        self.assertEqual((result.returncode, stderr_lines(result)), (0, fifo_warning))
        self.assertEqual(result.stdout, self.expected_list())
        # And sixsum itself writes the same line for each path (escaped lines aside: sixsum
        # writes the name as it is, the list as coreutils escapes it).
        for name in walk_order(self.files):
            if any(c in name for c in "\\\n\r"):
                continue
            with self.subTest(name=name):
                own = run(["tree/" + name], self.dir, command=SIXSUM)
                self.assertEqual(own.returncode, 0, own.stderr)
                self.assertIn(own.stdout + b"\n", result.stdout.splitlines(keepends=True))

    def test_the_checker_reads_every_list(self):
        # The default list, and each single-sum form plain and tagged: escaped names (a
        # backslash, a line end) read back as the names they are, every file OK.
        forms = [[]] + [["--" + d] for d in DIGESTS] + [["--tag", "--" + d] for d in DIGESTS]
        # A verdict shows a name escaped only when it holds a control character, as
        # sha256sum -c does.
        expected = "".join(
            ("\\" + escaped_name("tree/" + n) if any(c in n for c in "\n\r")
             else "tree/" + n) + ": OK\n" for n in walk_order(self.files))
        for form in forms:
            with self.subTest(form=form):
                made = run(form + ["-o", "SUMS", "tree"], self.dir)
                self.assertEqual((made.returncode, made.stderr), (0, b""))
                checked = run(["SUMS"], self.dir, command=CHECK)
                self.assertEqual((checked.returncode, checked.stderr), (0, b""))
                self.assertEqual(checked.stdout.decode("utf-8"), expected)

    def test_same_bytes_whatever_the_workers(self):
        # Many small files after a large one: with several workers they finish first, and
        # must still come after it.
        for i in range(40):
            self.files["many/%02d" % i] = b"%d" % i
            self.write("tree/many/%02d" % i, b"%d" % i)
        expected = self.expected_list()
        for jobs in ["1", "2", "8"]:
            with self.subTest(jobs=jobs):
                result = run(["-j", jobs, "tree"], self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, expected)

    def test_paths_as_given(self):
        # Files and folders named in any order, each walked where it is named; a folder
        # given with a separator at its end gets no second one.
        result = run(["tree/empty", "tree/b dir/", "./tree/a.txt"], self.dir)
        nested = {n[len("b dir/"):]: d for n, d in FILES.items() if n.startswith("b dir/")}
        expected = (list_line(b"", "tree/empty") + self.expected_list(nested, "tree/b dir/") +
                    list_line(b"abc", "./tree/a.txt"))
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", expected))

    def test_single_sum_forms(self):
        order = walk_order(self.files)
        for algorithm in DIGESTS:
            for tag in (False, True):
                with self.subTest(algorithm=algorithm, tag=tag):
                    args = ["--" + algorithm] + (["--tag"] if tag else []) + ["tree"]
                    result = run(args, self.dir)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    expected = b"".join(single_line(algorithm, self.files[n], "tree/" + n, tag)
                                        for n in order)
                    self.assertEqual(result.stdout, expected)
                    reference = shutil.which(algorithm + "sum")
                    if reference is None:
                        continue
                    # coreutils writes the same lines for the same paths...
                    coreutils = subprocess.run(
                        [reference] + (["--tag"] if tag else []) + ["--"] +
                        ["tree/" + n for n in order], stdout=subprocess.PIPE, cwd=self.dir,
                        timeout=TIMEOUT)
                    self.assertEqual(result.stdout, coreutils.stdout)
                    # ...and accepts the list as it is.
                    listed = self.write(algorithm.upper() + "SUMS", result.stdout)
                    checked = subprocess.run([reference, "-c", "--strict", listed],
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                             cwd=self.dir, timeout=TIMEOUT)
                    self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        if shutil.which("sha256sum") is None:
            self.skipTest("coreutils is not installed: its lines and its check not compared")

    def test_nul_ended_records(self):
        # Names are written as they are: a NUL cannot be in one.
        result = run(["-z", "tree"], self.dir)
        expected = b"".join(expected_line(self.files[n], "tree/" + n) + b"\0"
                            for n in walk_order(self.files))
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", expected))
        result = run(["-z", "--sha256", "tree"], self.dir)
        expected = b"".join(
            os.fsencode("%s  tree/%s" % (hashlib.sha256(self.files[n]).hexdigest(), n)) + b"\0"
            for n in walk_order(self.files))
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", expected))

    def test_output_file_inside_the_tree(self):
        # Twice: once made, once replaced. Neither the list nor its temporary file is listed.
        for round in ("made", "replaced"):
            with self.subTest(round=round):
                result = run(["-o", "tree/SUMS", "tree"], self.dir)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"", b""))
                with open(os.path.join(self.dir, "tree", "SUMS"), "rb") as f:
                    self.assertEqual(f.read(), self.expected_list())
                self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "tree"))),
                                 sorted(set(n.split("/")[0] for n in self.files) | {"SUMS"}))

    def test_what_cannot_be_listed(self):
        # Each path named that cannot be listed: one line on standard error, no line in the
        # list, status 1; everything else is still listed.
        missing = "No such file or directory"
        cases = [
            (["nothing-here", "tree/a.txt"], ["sixsum-list: nothing-here: " + missing],
             list_line(b"abc", "tree/a.txt")),
            (["tree/a.txt", "no/such/folder/f"], ["sixsum-list: no/such/folder/f: " + missing],
             list_line(b"abc", "tree/a.txt")),
        ]
        if PLATFORM == "posix":
            os.mkfifo(os.path.join(self.dir, "named-fifo"))
            cases.append((["named-fifo", "tree/empty"], ["sixsum-list: named-fifo: " + NOT_REGULAR],
                          list_line(b"", "tree/empty")))
        for args, errors, listed in cases:
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((result.returncode, stderr_lines(result), result.stdout),
                                 (1, errors, listed))

    @applies(lambda: PLATFORM == "posix", "symbolic links made by the suite are POSIX's")
    def test_a_link_to_nothing(self):
        # Met in a folder, a link whose target is missing (or runs through a file) is no file
        # to list, as a FIFO is none: a warning, status 0. Named, it fails as a missing
        # path does.
        missing = "No such file or directory"
        cases = [("tree/dangling", "nowhere", ["tree"],
                  ["sixsum-list: tree/dangling: dangling link, skipped"], 0),
                 ("tree/through-a-file", "a.txt/x", ["tree"],
                  ["sixsum-list: tree/through-a-file: dangling link, skipped"], 0),
                 ("tree/dangling", "nowhere", ["tree/dangling", "tree"],
                  ["sixsum-list: tree/dangling: " + missing,
                   "sixsum-list: tree/dangling: dangling link, skipped"], 1)]
        for link, target, args, errors, status in cases:
            with self.subTest(link=link, args=args):
                path = os.path.join(self.dir, link)
                os.symlink(target, path)
                try:
                    result = run(args, self.dir)
                finally:
                    os.remove(path)
                self.assertEqual((result.returncode, stderr_lines(result), result.stdout),
                                 (status, errors, self.expected_list()))

    @applies(lambda: PLATFORM == "posix", "symbolic links made by the suite are POSIX's")
    def test_an_audit_right_after_recording_passes(self):
        # What could not be listed for want of a file is what the audit does not audit.
        os.symlink("nowhere", os.path.join(self.dir, "tree", "gone"))
        made = run(["-o", "tree/SUMS", "tree"], self.dir)
        self.assertEqual((made.returncode, stderr_lines(made)),
                         (0, ["sixsum-list: tree/gone: dangling link, skipped"]))
        checked = run(["--quiet", "--audit", "tree", "tree/SUMS"], self.dir, command=CHECK)
        self.assertEqual((checked.returncode, checked.stdout, stderr_lines(checked)),
                         (0, b"", ["sixsum-check: tree/gone: not audited (dangling link)",
                                   "sixsum-check: audit: 0 new, 0 moved, 0 missing, "
                                   "1 not audited"]))

    @applies(lambda: PLATFORM == "posix", "permissions that refuse a read are POSIX modes here")
    def test_unreadable_file_and_folder(self):
        kwargs = {}
        if os.geteuid() == 0:
            # Root reads every file: the run is made as nobody, who may walk the tree.
            if under_coverage():
                self.skipTest("root reads every file, and nobody may not write the counts")
            def as_nobody():
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
            kwargs["preexec_fn"] = as_nobody
            os.chmod(self.dir, 0o755)
        secret = self.write("tree/b dir/secret", b"hidden")
        os.chmod(secret, 0)
        closed = os.path.join(self.dir, "tree", "closed")
        self.write("tree/closed/inside", b"unseen")
        os.chmod(closed, 0)
        result = run(["tree"], self.dir, **kwargs)
        denied = "Permission denied"
        self.assertEqual((result.returncode, stderr_lines(result)),
                         (1, ["sixsum-list: tree/b dir/secret: " + denied,
                              "sixsum-list: tree/closed: " + denied]))
        self.assertEqual(result.stdout, self.expected_list())

    @applies(lambda: PLATFORM == "posix", "links and the system's own words of a POSIX system")
    def test_both_companions_give_a_failure_in_the_systems_words(self):
        # The same path, named to sixsum-list and listed for sixsum-check, fails with the
        # same reason, as the system words it (strerror), as coreutils' tools give it.
        os.symlink("loop", os.path.join(self.dir, "loop"))
        long_name = "n" * 300
        cases = [("tree/a.txt/x", "Not a directory"),
                 ("loop", "Too many levels of symbolic links"),
                 (long_name, "File name too long"),
                 ("tree/nowhere", "No such file or directory")]
        if OPEN_HOOK is not None:
            cases.append(("tree/a.txt", "Input/output error"))
        sums = hashlib.sha256(b"").hexdigest()
        for path, reason in cases:
            with self.subTest(reason):
                hooked = {}
                if reason == "Input/output error":
                    hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH=path, SIXSUM_HOOK_READ_AT="1",
                                       SIXSUM_HOOK_READ_ERRNO=str(errno.EIO))
                listed = run([path], self.dir, environment=hooked)
                self.assertEqual((listed.returncode, stderr_lines(listed)),
                                 (1, ["sixsum-list: %s: %s" % (path, reason)]))
                self.write("L", ("%s  %s\n" % (sums, path)).encode())
                checked = run(["L"], self.dir, command=CHECK, environment=hooked)
                self.assertEqual(stderr_lines(checked)[0], "sixsum-check: %s: %s" % (path, reason))

    @applies(lambda: OPEN_HOOK is not None, "writing a file in the middle of its read needs the "
                                            "open hook of the native build")
    def test_a_file_written_while_it_is_read(self):
        # The command runs just before the second read of big.bin: after the open, before
        # the end. The bytes and their count may come out the same; the facts do not.
        cases = [
            ("same size, bytes changed",
             "printf X | dd of=tree/big.bin bs=1 seek=3000000 conv=notrunc 2>/dev/null"),
            ("bytes put back as they were", "cp tree/big.bin copy && cp copy tree/big.bin"),
            ("metadata only", "chmod 600 tree/big.bin"),
            ("grown", "printf more >> tree/big.bin"),
        ]
        for name, command in cases:
            for jobs in ("1", "4"):  # the engines on the reader's thread, and on their own
                with self.subTest(name, jobs=jobs):
                    self.write("tree/big.bin", BIG)
                    os.chmod(os.path.join(self.dir, "tree", "big.bin"), 0o644)
                    hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="tree/big.bin",
                                       SIXSUM_HOOK_RUN_AT_READ="2", SIXSUM_HOOK_RUN=command)
                    result = run(["-j", jobs, "tree"], self.dir, environment=hooked)
                    self.assertNotEqual(result.returncode, 97, "the command failed")
                    self.assertEqual((result.returncode, stderr_lines(result)),
                                     (1, ["sixsum-list: tree/big.bin: " + CHANGED]))
                    others = {n: d for n, d in self.files.items() if n != "big.bin"}
                    self.assertEqual(result.stdout, self.expected_list(others))


class StatusLineTest(TreeCase):
    """The job's status line, on a terminal only: drawn while the job goes, erased so that
    the screen ends as the plain output leaves it. The clock steps two seconds at every
    reading, so that a line is due at every chance."""

    JOB_LINE = re.compile(rb"\r(\d+)/(\d+) files  [0-9.]+ (?:B|[KMG]iB) / ([0-9.]+) MiB  ")

    def plain_screen(self, args):
        # The same run with standard error a file: no line drawn, nothing on that file.
        with tempfile.TemporaryFile() as errors:
            status, shown = run_with_fast_clock(args, stderr=errors)
            errors.seek(0)
            self.assertEqual((status, errors.read()), (0, b""))
        return Screen(shown).lines()

    @applies(lambda: PLATFORM == "posix", "the pseudo-terminal is POSIX's")
    def test_sixsum_list_and_sixsum_check(self):
        tree = os.path.join(self.dir, "tree")
        listed = os.path.join(self.dir, "SUMS")
        expected = self.expected_list(prefix=tree + "/")
        with open(listed, "wb") as f:
            f.write(expected)
        total_mib = sum(len(d) for d in self.files.values()) / (1024 * 1024)
        for what, args, files in [
                ("sixsum-list", TOOL + ["-j", "2", tree], len(self.files)),
                ("sixsum-check", CHECK + ["-j", "2", listed], len(self.files))]:
            with self.subTest(what):
                status, shown = run_with_fast_clock(args)
                self.assertEqual(status, 0)
                drawn = self.JOB_LINE.findall(shown)
                self.assertTrue(drawn, shown[:400])
                # The totals, learnt before the job: every file, all their bytes.
                self.assertEqual({(int(t), float(b)) for _, t, b in drawn},
                                 {(files, round(total_mib, 1))})
                self.assertIn(b"\x1b[K", shown)
                plain = self.plain_screen(args)
                screen = Screen(shown).lines()
                if what == "sixsum-check":
                    # The checker ends with its summary, on a terminal only.
                    self.assertRegex(screen.pop(),
                                     r"^sixsum-check: %d files OK in \d+:\d\d$" % files)
                self.assertEqual(screen, plain)
                self.assertTrue(plain)
        # A list from a pipe: counts, no total.
        status, shown = run_with_fast_clock(
            ["sh", "-c", 'f=$1; shift; cat "$f" | "$@"', "sh", listed] + CHECK + ["-j", "2", "-"])
        self.assertEqual(status, 0)
        self.assertRegex(shown, rb"\r\d+ files  [0-9.]+ (?:B|[KMG]iB)  ")
        self.assertNotRegex(shown, rb"\r\d+/")


class CommandLineTest(TreeCase):
    def test_help_version_and_bad_usage(self):
        result = run(["--help"], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.startswith(b"Usage: sixsum-list [OPTION]... PATH...\n"))
        result = run(["--version"], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertRegex(result.stdout.decode(), r"^sixsum-list [0-9]+\.[0-9]+\.[0-9]+\n$")
        hint = "Try 'sixsum-list --help' for more information."
        cases = [
            (["--bogus", "tree"], "sixsum-list: unrecognized option '--bogus'"),
            ([], "sixsum-list: no PATH given"),
            (["-j", "0", "tree"], "sixsum-list: invalid number of jobs: '0'"),
            (["-jx", "tree"], "sixsum-list: invalid number of jobs: 'x'"),
            (["tree", "-j"], "sixsum-list: option requires an argument -- 'j'"),
            (["--tag", "tree"], "sixsum-list: --tag needs one of --md5, --sha1, --sha256 and "
                                "--sha512"),
            (["--md5", "--sha1", "tree"], "sixsum-list: only one of --md5, --sha1, --sha256 "
                                          "and --sha512 may be given"),
        ]
        for args, first in cases:
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((result.returncode, stderr_lines(result), result.stdout),
                                 (1, [first, hint], b""))

    def test_option_spellings(self):
        expected = self.expected_list()
        for args in (["-j3", "tree"], ["--jobs=3", "tree"], ["--jobs", "3", "tree"],
                     ["--", "tree"], ["-o", "L", "tree"], ["-oL", "tree"], ["--output=L", "tree"]):
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                written = result.stdout
                if "L" in args or "-oL" in args or "--output=L" in args:
                    with open(os.path.join(self.dir, "L"), "rb") as f:
                        written = f.read()
                    os.remove(os.path.join(self.dir, "L"))
                self.assertEqual(written, expected)


def main():
    global TOOL, SIXSUM, CHECK, PLATFORM, OPEN_HOOK, COUNTED
    args = parse_arguments("--sixsum", "--check")
    TOOL, SIXSUM, CHECK = args.tool, args.sixsum, args.check
    PLATFORM, OPEN_HOOK, COUNTED = args.platform, args.open_hook, args.counted
    run_suite(__name__)


if __name__ == "__main__":
    main()
