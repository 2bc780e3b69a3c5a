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
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

from e2e_support import (TIMEOUT, MappedWriter, Screen, applies, escaped, expected_line,
                          parse_arguments, preloaded, run, run_suite, run_with_fast_clock,
                          under_valgrind)

TOOL = []
SIXSUM = []
CHECK = []  # the command that runs sixsum-check
PLATFORM = "posix"
OPEN_HOOK = None  # the library that acts in the middle of a native run's read
COUNTED = False  # a coverage build, which writes its counts at every exit
NOBODY = 65534
# A user of the thread-limit cases' own: RLIMIT_NPROC counts every process of the user, and
# other suites run as nobody alongside.
LIMITED_USER = 64000 + os.getpid() % 1000
# The size of the tool's reads (kOneReadChunk).
CHUNK = 256 * 1024
NOT_REGULAR = "not a regular file, skipped"
CHANGED = "changed while it was read"
MISSING = "No such file or directory"
# What -o FILE holds before a run: only a run that ends with status 0 may replace it.
OLD_LIST = b"an older list, which every run that does not end well leaves as it is\n"
# The system's words for a name too long: Linux's, Windows' own, or Wine's.
TOO_LONG = ("File name too long", "The filename or extension is too long.",
            "File name is too long.")
# The one pattern of the writer's temporary files, which no walk lists.
TEMPORARY = re.compile(r"\.sixsum-list-[0-9a-f]{8}\.tmp")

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


def as_nobody():
    """A preexec_fn: the run is made as nobody, whom permissions refuse what they refuse."""
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def leftovers(folder):
    """The temporary files in folder: of the writer's pattern, or of any other (*.tmp)."""
    return sorted(n for n in os.listdir(folder) if TEMPORARY.fullmatch(n) or n.endswith(".tmp"))


def no_leak_check():
    """The changes of a run's environment that leave LeakSanitizer out of a sanitized build:
    it cannot work under ptrace (strace), nor start its own thread under a process limit."""
    return {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                   "detect_leaks=0"]))}


def stderr_lines(result):
    return result.stderr.decode("utf-8", "replace").splitlines()


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def with_reader_gone(args, cwd, **kwargs):
    """run(args, cwd, ...) with standard output a pipe whose reader has gone already."""
    reader, writer = os.pipe()
    os.close(reader)
    try:
        return run(args, cwd, stdout=writer, **kwargs)
    finally:
        os.close(writer)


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

    @applies(lambda: PLATFORM == "posix", "names with a line feed are POSIX's")
    def test_a_nul_ended_record_that_reads_as_lines(self):
        # A name may hold a line feed; after one, text of a list line makes a checker read the
        # record as two lists joined. The file is listed all the same, with a warning.
        zeros = "0" * 64
        cases = [("x\n%s  evil" % zeros, True),
                 ("x\nSHA256 (evil) = %s" % zeros, True),
                 ("x\nplain words", False),
                 ("x\n\n", False)]
        for name, warned in cases:
            with self.subTest(name=name):
                folder = os.path.join(self.dir, "odd")
                shutil.rmtree(folder, ignore_errors=True)
                os.mkdir(folder)
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"abc")
                result = run(["-z", "--sha256", "odd"], self.dir)
                line = "%s  odd/%s" % (hashlib.sha256(b"abc").hexdigest(), name)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, line.encode() + b"\0"))
                warnings = stderr_lines(result)
                self.assertEqual(len(warnings), 1 if warned else 0, warnings)
                if warned:
                    self.assertRegex(warnings[0], r"^sixsum-list: .*: warning: after a line "
                                     r"feed the name reads as a list line; a check of this "
                                     r"list fails$")
                    listed = self.write("Z", result.stdout)
                    checked = run([listed], self.dir, command=CHECK)
                    self.assertEqual(checked.returncode, 1)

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
            # Nothing written, nothing of its facts moved: the open for writing alone breaks
            # the read's lease. The writer is not kept waiting (the command would hang the
            # run for the kernel's lease-break time otherwise).
            ("opened for writing", ": >> tree/big.bin"),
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


def as_user(uid, most_processes=None):
    """A preexec_fn that runs the program as uid, and with at most most_processes processes
    and threads of that user when given (root ignores the limit)."""
    def start():
        if most_processes is not None:
            resource.setrlimit(resource.RLIMIT_NPROC, (most_processes, most_processes))
        os.setgroups([])
        os.setgid(uid)
        os.setuid(uid)
    return start


class OneContentPerLine(TreeCase):
    """A writer that moves neither size nor times: stores through a shared mapping it held
    before the open. No lease can be had then, so the file is read twice."""

    def store_mid_read(self, args, **kwargs):
        # big.bin as the tree has it; the writer stores a second version of the same size
        # just before the second read of the file (after its first chunk).
        new = self.write("new.bin", BIG.translate(bytes((i + 1) & 0xFF for i in range(256))))
        self.write("tree/big.bin", BIG)
        control = tempfile.mkdtemp(dir=self.dir)
        with MappedWriter(os.path.join(self.dir, "tree", "big.bin"), control) as writer:
            hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="tree/big.bin",
                               SIXSUM_HOOK_RUN_AT_READ="2", SIXSUM_HOOK_RUN=writer.command(new))
            result = run(args + ["tree"], self.dir, environment=hooked, **kwargs)
        self.assertNotEqual(result.returncode, 97, "the writer's order failed")
        with open(new, "rb") as f:
            return result, f.read()

    @applies(lambda: OPEN_HOOK is not None, "a store in the middle of a read needs the open "
                                            "hook of the native build")
    def test_a_store_through_a_mapping_during_the_read(self):
        others = {n: d for n, d in self.files.items() if n != "big.bin"}
        for jobs in ("1", "4"):  # the fingerprint on the reader's thread, and in a crew
            with self.subTest(jobs=jobs):
                result, _ = self.store_mid_read(["-j", jobs])
                self.assertEqual((result.returncode, stderr_lines(result)),
                                 (1, ["sixsum-list: tree/big.bin: " + CHANGED]))
                self.assertEqual(result.stdout, self.expected_list(others))
        # --read-once sees no such write: the line is of the first chunk of one version and
        # the rest of the other, as the help warns.
        result, new = self.store_mid_read(["--read-once", "-j", "1"])
        torn = dict(others, **{"big.bin": BIG[:CHUNK] + new[CHUNK:]})
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, self.expected_list(torn))

    @applies(lambda: PLATFORM == "posix", "leases and owners are POSIX's here")
    def test_a_file_no_lease_can_be_had_for_is_read_twice(self):
        # Root's files read by another user, who may not lease them: every line as it is.
        if os.geteuid() != 0:
            self.skipTest("files of another owner need root to make them")
        if under_coverage():
            self.skipTest("another user may not write the counts")
        os.chmod(self.dir, 0o755)
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                result = run(["-j", jobs, "tree"], self.dir, preexec_fn=as_user(NOBODY))
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, self.expected_list())

    @applies(lambda: PLATFORM == "posix", "/proc and /sys are Linux's")
    def test_files_made_as_they_are_read(self):
        # Their size says 0 (or a page) whatever they give: the lines are sixsum's.
        paths = [p for p in ("/proc/version", "/sys/kernel/mm/transparent_hugepage/enabled")
                 if os.path.exists(p)]
        if not paths:
            self.skipTest("neither /proc/version nor a /sys file to read")
        for path in paths:
            with self.subTest(path):
                expected = run([path], command=SIXSUM)
                self.assertEqual(expected.returncode, 0)
                result = run([path], self.dir)
                self.assertEqual((result.returncode, result.stderr, result.stdout),
                                 (0, b"", expected.stdout + b"\n"))


@applies(lambda: PLATFORM == "posix", "thread limits and counts are Linux's here")
class ThreadBudget(TreeCase):
    """-j N: N threads besides the calling one, the large files' engines included; a thread
    the system refuses is no failure."""

    def setUp(self):
        super().setUp()
        # Large files, each split over the threads free: 8 of them beside the tree's.
        for i in range(8):
            name = "large/%d.bin" % i
            self.files[name] = bytes([i]) * CHUNK + BIG[:CHUNK * 4]
            self.write("tree/" + name, self.files[name])

    def test_no_more_threads_than_jobs(self):
        if shutil.which("strace") is None or under_valgrind(TOOL):
            self.skipTest("counting threads needs strace and the tool's own process")
        trace = os.path.join(self.dir, "trace")
        for jobs in (1, 2, 8):
            with self.subTest(jobs=jobs):
                result = run(["-j", str(jobs), "tree"], self.dir, command=[
                    "strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", trace] + TOOL,
                    environment=no_leak_check())
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, self.expected_list())
                # Threads of the process: a sanitizer's own helper (LeakSanitizer's tracer)
                # is started without CLONE_THREAD.
                with open(trace) as f:
                    started = [line for line in f if "CLONE_THREAD" in line and
                               re.search(r"clone3?\(.*\) = [1-9]", line)]
                self.assertLessEqual(len(started), jobs, "".join(started))

    def test_threads_the_system_refuses(self):
        if os.geteuid() != 0:
            self.skipTest("a user of its own needs root")
        if under_coverage():
            self.skipTest("another user may not write the counts")
        os.chmod(self.dir, 0o755)
        out = os.path.join(self.dir, "out")
        os.mkdir(out)
        os.chmod(out, 0o777)
        listed = os.path.join(out, "SUMS")
        # 1: no thread at all besides the calling one; 3: two.
        for most, jobs in ((1, 8), (3, 64), (3, 8)):
            with self.subTest(processes=most, jobs=jobs):
                result = run(["-j", str(jobs), "-o", listed, "tree"], self.dir,
                             preexec_fn=as_user(LIMITED_USER, most), environment=no_leak_check())
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"", b""))
                with open(listed, "rb") as f:
                    self.assertEqual(f.read(), self.expected_list())
                self.assertEqual(os.listdir(out), ["SUMS"])
                checked = run(["-j", str(jobs), listed], self.dir, command=CHECK,
                              preexec_fn=as_user(LIMITED_USER, most),
                              environment=no_leak_check())
                self.assertEqual((checked.returncode, checked.stderr), (0, b""))
                self.assertEqual(len(checked.stdout.splitlines()), len(self.files))
                self.assertNotIn(b"FAILED", checked.stdout)
                os.remove(listed)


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


class OutputFileTest(TreeCase):
    """-o FILE: replaced only by the whole list of a run that ends with status 0; any other
    end leaves it as it was, with no temporary file behind."""

    def setUp(self):
        super().setUp()
        self.write("SUMS", OLD_LIST)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def assert_as_it_was(self, name, before):
        """The file holds what it held (None: there is still none) and no temporary file is
        left in its folder or in the tree."""
        path = os.path.join(self.dir, name)
        if before is None:
            self.assertFalse(os.path.lexists(path))
        else:
            self.assertEqual(self.read(name), before)
        self.assertEqual(leftovers(self.dir) + leftovers(os.path.join(self.dir, "tree")), [])

    def test_replaced_only_by_a_run_that_ends_well(self):
        # (what, FILE, what it holds before, the paths, the lines before the last one)
        cases = [
            ("a path mistyped", "SUMS", OLD_LIST, ["photoz"], ["photoz: " + MISSING]),
            ("a path missing among good ones", "SUMS", OLD_LIST, ["tree", "nothing-here"],
             ["nothing-here: " + MISSING]),
            ("no file yet", "NEW", None, ["tree", "nothing-here"], ["nothing-here: " + MISSING]),
        ]
        if PLATFORM == "posix":
            os.mkfifo(os.path.join(self.dir, "fifo"))
            self.write("old\nlist", OLD_LIST)
            cases += [
                ("a FIFO named", "SUMS", OLD_LIST, ["fifo", "tree"], ["fifo: " + NOT_REGULAR]),
                # Its name escaped as every name of a message is.
                ("a name with a line end", "old\nlist", OLD_LIST, ["photoz"],
                 ["photoz: " + MISSING]),
            ]
        for what, name, before, paths, errors in cases:
            with self.subTest(what):
                result = run(["-o", name] + paths, self.dir)
                self.assertEqual(
                    (result.returncode, result.stdout, stderr_lines(result)),
                    (1, b"", ["sixsum-list: " + e for e in errors] +
                     ["sixsum-list: %s left unchanged" % escaped(name)]))
                self.assert_as_it_was(name, before)
        result = run(["-o", "SUMS", "tree"], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assert_as_it_was("SUMS", self.expected_list())

    @applies(lambda: OPEN_HOOK is not None, "a signal at a known moment of the run needs the "
                                            "open hook of the native build")
    def test_a_run_ended_by_a_signal(self):
        # The signal comes from the hook at the second read of big.bin: the list is under
        # way, its temporary file made. The process ends by the signal, as without our
        # handler, the file as it was and the temporary file gone with it.
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for name, before in (("SUMS", OLD_LIST), ("NEW", None)):
                with self.subTest(signal=signal_number.name, file=name):
                    hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="tree/big.bin",
                                       SIXSUM_HOOK_RUN_AT_READ="2",
                                       SIXSUM_HOOK_RUN="kill -%d $PPID" % signal_number)
                    result = run(["-j", "1", "-o", name, "tree"], self.dir, environment=hooked)
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (-signal_number, b"", b""))
                    self.assert_as_it_was(name, before)

    @applies(lambda: PLATFORM == "posix", "links, FIFOs, hard links, modes and owners are "
                                          "POSIX's here")
    def test_what_the_name_stands_for_stays(self):
        # Each case in a folder of its own beside the tree, SUMS there holding the old list.
        listed = self.expected_list(prefix="../tree/")
        owner = (NOBODY, NOBODY) if os.geteuid() == 0 else (os.geteuid(), os.getegid())

        def links(at):
            os.makedirs(at("lists"))
            os.symlink("SUMS", at("link"))
            os.symlink("../link", at("lists/chain"))

        def links_stay(at):
            self.assertEqual((os.readlink(at("link")), os.readlink(at("lists/chain"))),
                             ("SUMS", "../link"))
            self.assertEqual(read_file(at("SUMS")), listed)

        def mode_and_owner(at):
            os.chmod(at("SUMS"), 0o600)
            os.chown(at("SUMS"), *owner)

        def mode_and_owner_kept(at):
            st = os.stat(at("SUMS"))
            self.assertEqual((stat.S_IMODE(st.st_mode), (st.st_uid, st.st_gid), read_file(
                at("SUMS"))), (0o600, owner, listed))

        def both_names_kept(at):
            a, b = os.stat(at("SUMS")), os.stat(at("second name"))
            self.assertEqual((a.st_ino, a.st_nlink, read_file(at("second name"))),
                             (b.st_ino, 2, listed))

        def fifo(at):
            os.mkfifo(at("fifo"))
            # A reader already there: the run's open of the FIFO does not wait.
            self.fifo_reader = os.open(at("fifo"), os.O_RDONLY | os.O_NONBLOCK)

        def fifo_written_into(at):
            received = []
            while True:
                chunk = os.read(self.fifo_reader, 65536)
                if not chunk:
                    break
                received.append(chunk)
            os.close(self.fifo_reader)
            self.assertEqual((stat.S_ISFIFO(os.lstat(at("fifo")).st_mode), b"".join(received)),
                             (True, listed))

        cases = [
            # (what, how the folder is made, FILE, what is checked after a run that ends well)
            ("a link: the file it leads to is replaced", links, "link", links_stay),
            ("links in a chain, across folders", links, "lists/chain", links_stay),
            ("a link to nothing: the name it leads to is made",
             lambda at: os.symlink("made", at("dangling")), "dangling",
             lambda at: self.assertEqual((os.readlink(at("dangling")), read_file(at("made"))),
                                         ("made", listed))),
            ("its mode and owner", mode_and_owner, "SUMS", mode_and_owner_kept),
            ("a file of two names keeps both",
             lambda at: os.link(at("SUMS"), at("second name")), "SUMS", both_names_kept),
            ("a FIFO is written into, never replaced", fifo, "fifo", fifo_written_into),
        ]
        for number, (what, make, name, check) in enumerate(cases):
            with self.subTest(what):
                folder = os.path.join(self.dir, "case%d" % number)
                at = lambda name, folder=folder: os.path.join(folder, name)  # noqa: E731
                self.write(at("SUMS"), OLD_LIST)
                make(at)
                result = run(["-o", name, "../tree"], folder)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                check(at)
                self.assertEqual(leftovers(folder), [])

    @applies(lambda: PLATFORM == "posix", "a private /dev is a Linux mount namespace")
    def test_dev_null_stays_a_device(self):
        # As root, in a mount namespace of its own with a /dev of its own, so that nothing
        # outside sees what the run does to /dev/null.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a private /dev")
        if subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode != 0:
            self.skipTest("no mount namespace of its own may be made here")
        script = ('mount -t tmpfs tmpfs /dev && mknod -m 666 /dev/null c 1 3 || exit 77\n'
                  '"$@"; status=$?; stat -c %F /dev/null; exit $status')
        words = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"] + TOOL
        for target in ("/dev/null", "/dev/../dev/null"):
            with self.subTest(target):
                result = run(["-o", target, "tree"], self.dir, command=words)
                if result.returncode == 77:
                    self.skipTest("no private /dev here: %r" % result.stderr)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"character special file\n", b""))

    @applies(lambda: PLATFORM == "posix", "strace follows the native program")
    def test_on_the_disk_before_its_name_and_its_folder_after(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        if subprocess.run(["strace", "-o", os.devnull, "true"], stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT).returncode != 0:
            self.skipTest("strace cannot follow a program here")
        os.makedirs(os.path.join(self.dir, "lists"))
        trace = os.path.join(self.dir, "trace")
        command = ["strace", "-f", "-qq", "-y", "-o", trace, "-e",
                   "trace=fsync,fdatasync,rename,renameat,renameat2"] + TOOL
        result = run(["-o", "lists/SUMS", "tree"], self.dir, command=command,
                     environment=no_leak_check())
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        with open(trace, encoding="utf-8", errors="replace") as f:
            calls = [re.sub(r"^\d+\s+", "", line) for line in f]
        lists = os.path.realpath(os.path.join(self.dir, "lists"))
        steps = []
        for call in calls:
            if re.match(r"f(data)?sync\(\d+<%s/\.sixsum-list-[0-9a-f]{8}\.tmp>\) = 0" %
                        re.escape(lists), call):
                steps.append("file on the disk")
            elif re.match(r"rename(at2?)?\(.*\.sixsum-list-[0-9a-f]{8}\.tmp\", .*SUMS\".*= 0",
                          call):
                steps.append("renamed")
            elif re.match(r"fsync\(\d+<%s>\) = 0" % re.escape(lists), call):
                steps.append("folder on the disk")
        self.assertEqual(steps, ["file on the disk", "renamed", "folder on the disk"], calls)


class ChoosingTest(TreeCase):
    """--exclude, --files-from and -x: which files below the paths a run lists."""

    def without(self, *dropped):
        """The tree's files less those named and those below a folder named."""
        return {n: d for n, d in self.files.items()
                if not any(n == x or n.startswith(x + "/") for x in dropped)}

    def test_exclude(self):
        windows = PLATFORM == "win32"
        bins = ("b dir/x y.bin", "big.bin")
        cases = [
            # (what, arguments, the files listed, below tree/)
            ("a name, at every depth", ["--exclude", "*.bin"], self.without(*bins)),
            ("a folder, never walked", ["--exclude", "nested"], self.without("b dir/nested")),
            ("a path: its last names", ["--exclude", "b dir/*.bin"], self.without(bins[0])),
            ("a path from the top", ["--exclude", "tree/big.bin"], self.without(bins[1])),
            ("repeated, shortened, with =",
             ["--excl=*.txt", "--exclude", "empty"],
             self.without("a.txt", "\u00fcn\u00efcode.txt", "empty", "b dir/nested/empty")),
            ("folders alone", ["--exclude", "empty/", "--exclude", "deeper/"],
             self.without("b dir/nested/deeper")),
            ("a class", ["--exclude", "[ab]*.*"], self.without("a.txt", "big.bin")),
            # Windows users type *.BIN for a.bin; POSIX tells the letters apart.
            ("letter case", ["--exclude", "*.BIN"],
             self.without(*bins) if windows else self.files),
        ]
        for what, options, listed in cases:
            with self.subTest(what):
                result = run(options + ["tree"], self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(result.stdout, self.expected_list(listed))
        # A path given is listed whatever the patterns say.
        result = run(["--exclude", "*.txt", "--exclude", "b dir", "tree/a.txt", "tree/b dir"],
                     self.dir)
        nested = {n[len("b dir/"):]: d for n, d in FILES.items() if n.startswith("b dir/")}
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(result.stdout, list_line(b"abc", "tree/a.txt") +
                         self.expected_list(nested, "tree/b dir/"))

    @applies(lambda: PLATFORM == "posix", "FIFOs and folder modes are POSIX's")
    def test_an_excluded_folder_is_never_read(self):
        # Read, it would warn of its FIFO, and fail on its closed folder (but for root,
        # whom no mode keeps out).
        self.write("tree/private/closed/inside", b"unseen")
        os.mkfifo(os.path.join(self.dir, "tree", "private", "fifo"))
        os.chmod(os.path.join(self.dir, "tree", "private", "closed"), 0)
        result = run(["tree"], self.dir)
        self.assertIn("sixsum-list: tree/private/fifo: " + NOT_REGULAR, stderr_lines(result))
        result = run(["--exclude", "private", "tree"], self.dir)
        self.assertEqual((result.returncode, result.stderr, result.stdout),
                         (0, b"", self.expected_list()))

    def test_files_from(self):
        windows = PLATFORM == "win32"
        a, empty = list_line(b"abc", "tree/a.txt"), list_line(b"", "tree/empty")
        nested = {n[len("b dir/"):]: d for n, d in FILES.items() if n.startswith("b dir/")}
        folder = self.expected_list(nested, "tree/b dir/")
        cases = [
            # (what, arguments, standard input, names in the file "names", status, errors,
            #  the list)
            ("a file: names, a folder walked", ["--files-from", "names"], None,
             b"tree/a.txt\ntree/b dir\n", 0, [], a + folder),
            ("the paths given first", ["--file-list", "names", "tree/empty"], None,
             b"tree/a.txt\n", 0, [], empty + a),
            ("standard input, empty lines, no last line end", ["--files-from", "-"],
             b"\ntree/a.txt\n\n\ntree/empty", None, 0, [], a + empty),
            ("a name missing among them", ["--files-from=names"], None,
             b"tree/nothing\ntree/a.txt\n", 1,
             ["sixsum-list: tree/nothing: " + MISSING], a),
            ("two files, in their order", ["--files-from", "names", "--files-from", "-"],
             b"tree/empty\n", b"tree/a.txt\n", 0, [], a + empty),
        ]
        if windows:
            cases.append(("CR LF line ends", ["--files-from", "names"], None,
                          b"tree/a.txt\r\ntree/empty\r\n", 0, [], a + empty))
        for what, options, stdin, names, status, errors, listed in cases:
            with self.subTest(what):
                if names is not None:
                    self.write("names", names)
                result = run(options, self.dir, input=stdin)
                self.assertEqual((result.returncode, stderr_lines(result), result.stdout),
                                 (status, errors, listed))

    def test_files_from_nul_ended(self):
        # The -z that ends the records ends the names read: a name may hold a line end.
        names = ["tree/a.txt", "tree/empty"]
        if PLATFORM == "posix":
            names.append("tree/line\nend")
        result = run(["-z", "--sha256", "--files-from", "-"], self.dir,
                     input=b"".join(os.fsencode(n) + b"\0" for n in names))
        expected = b"".join(os.fsencode("%s  %s" % (hashlib.sha256(
            self.files[n[len("tree/"):]]).hexdigest(), n)) + b"\0" for n in names)
        self.assertEqual((result.returncode, result.stderr, result.stdout), (0, b"", expected))

    def test_a_file_of_names_that_cannot_be_read(self):
        # One line, status 1, nothing listed, FILE as it was.
        self.write("SUMS", OLD_LIST)
        for names, reason in (("no-such-list", MISSING), ("tree", "Is a directory")):
            with self.subTest(names):
                result = run(["--files-from", names, "-o", "SUMS", "tree"], self.dir)
                self.assertEqual((result.returncode, stderr_lines(result), result.stdout),
                                 (1, ["sixsum-list: %s: %s" % (names, reason)], b""))
                self.assertEqual((read_file(os.path.join(self.dir, "SUMS")), leftovers(self.dir)),
                                 (OLD_LIST, []))

    @applies(lambda: PLATFORM == "posix", "a file system mounted in the tree is Linux's here")
    def test_one_file_system(self):
        # A tmpfs mounted inside the tree, in a mount namespace of the run's own.
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare to mount a file system")
        if subprocess.run(["unshare", "-m", "--propagation", "private", "true"],
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT).returncode != 0:
            self.skipTest("no mount namespace of its own may be made here")
        os.mkdir(os.path.join(self.dir, "tree", "mounted"))
        script = ('mount -t tmpfs tmpfs tree/mounted && printf in > tree/mounted/inside '
                  '|| exit 77\n"$@"')
        words = ["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh"] + TOOL
        inside = dict(self.files, **{"mounted/inside": b"in"})
        cases = [([], ["tree"], self.expected_list(inside)),
                 (["-x"], ["tree"], self.expected_list()),
                 (["--one-file-system"], ["tree", "tree/mounted"],
                  self.expected_list() + list_line(b"in", "tree/mounted/inside"))]
        for options, paths, expected in cases:
            with self.subTest(options=options, paths=paths):
                result = run(options + paths, self.dir, command=words)
                if result.returncode == 77:
                    self.skipTest("no file system may be mounted here: %r" % result.stderr)
                self.assertEqual((result.returncode, result.stderr, result.stdout),
                                 (0, b"", expected))


class TemporaryNameTest(TreeCase):
    """The temporary file: one short fixed pattern beside FILE, never listed by a walk."""

    def test_a_long_name_is_written(self):
        # 250 bytes of name: the longest the system allows is 255, so a temporary name made by
        # adding to FILE's would not fit.
        for name in ("L" * 250, "lists/" + "\u00e9" * 125):
            with self.subTest(length=len(os.fsencode(name))):
                os.makedirs(os.path.join(self.dir, "lists"), exist_ok=True)
                result = run(["-o", name, "tree"], self.dir)
                self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
                with open(os.path.join(self.dir, name), "rb") as f:
                    self.assertEqual(f.read(), self.expected_list())
                self.assertEqual(leftovers(self.dir) + leftovers(os.path.join(self.dir, "lists")),
                                 [])

    def test_no_walk_lists_a_temporary_file(self):
        # What a killed run leaves: the pattern, in the tree and below it. Names only like it
        # are listed.
        planted = ["tree/.sixsum-list-0123abcd.tmp", "tree/b dir/.sixsum-list-ffffffff.tmp"]
        alike = [".sixsum-list-0123abcg.tmp", ".sixsum-list-0123abc.tmp",
                 ".sixsum-list-0123abcd.tmp.bak", "sixsum-list-0123abcd.tmp"]
        for name in planted:
            self.write(name, b"a killed run's list")
        for name in alike:
            self.files[name] = b"listed"
            self.write("tree/" + name, b"listed")
        for args, where in ([["tree"], None], [["-o", "SUMS", "tree"], "SUMS"],
                            [["-o", "tree/SUMS", "tree"], "tree/SUMS"]):
            with self.subTest(args=args):
                result = run(args, self.dir)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                written = result.stdout
                if where is not None:
                    with open(os.path.join(self.dir, where), "rb") as f:
                        written = f.read()
                self.assertEqual(written, self.expected_list())
        # The manual page and the help name the pattern.
        result = run(["--help"], self.dir)
        self.assertIn(b".sixsum-list-XXXXXXXX.tmp", result.stdout)


class OutputFailureTest(TreeCase):
    """What the list cannot be written to: said in one line, status 1, never a report with
    frames; a problem with FILE is found before any file is read."""

    def before_the_walk(self):
        """The changes that make the run end with 97 should it open tree/a.txt: where the
        open hook is there, a FILE refused must be refused before the walk."""
        if OPEN_HOOK is None:
            return None
        return preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="tree/a.txt", SIXSUM_HOOK_OPEN="1",
                         SIXSUM_HOOK_RUN="exit 1")

    def test_a_file_that_cannot_be_written(self):
        os.makedirs(os.path.join(self.dir, "out"))
        cases = [
            ("no folder", "nodir/SUMS", MISSING, None),
            ("a folder", "out", "Is a directory", None),
            ("a file on the way", "tree/a.txt/SUMS", "Not a directory", None),
            ("a name too long", "N" * 300, TOO_LONG, None),
        ]
        if PLATFORM == "posix" and not under_coverage():
            # Root writes everywhere: these are run as nobody.
            os.makedirs(os.path.join(self.dir, "closed"))
            self.write("read-only", OLD_LIST)
            os.chmod(os.path.join(self.dir, "read-only"), 0o444)
            os.chmod(self.dir, 0o755)
            cases += [("a folder that refuses", "closed/SUMS", "Permission denied", as_nobody),
                      ("a file that refuses", "read-only", "Permission denied", as_nobody)]
        for what, name, reason, preexec in cases:
            with self.subTest(what):
                result = run(["-o", name, "tree"], self.dir, preexec_fn=preexec,
                             environment=self.before_the_walk())
                self.assertNotEqual(result.returncode, 97, "a file was read")
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertIn(stderr_lines(result),
                              [["sixsum-list: cannot write '%s': %s" % (escaped(name), text)]
                               for text in ([reason] if isinstance(reason, str) else reason)])
                self.assertEqual(leftovers(self.dir) + leftovers(os.path.join(self.dir, "tree")),
                                 [])
        if PLATFORM == "posix":
            self.assertEqual(self.read_only_list(), OLD_LIST)

    def read_only_list(self):
        with open(os.path.join(self.dir, "read-only"), "rb") as f:
            return f.read()

    def test_a_write_that_fails(self):
        self.write("SUMS", OLD_LIST)
        cases = [
            ("standard output closed", ["tree"], {"preexec_fn": lambda: os.close(1)},
             ["write error: Bad file descriptor"]),
        ]
        if PLATFORM == "posix":
            full = open("/dev/full", "wb")
            self.addCleanup(full.close)

            def small_files():
                # A file may not grow beyond a few bytes: the temporary file's writes fail
                # as on a full disk (SIGXFSZ is ignored).
                resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))

            cases += [
                ("standard output a full disk", ["tree"], {"stdout": full},
                 ["write error: No space left on device"]),
                ("FILE a full disk", ["-o", "/dev/full", "tree"], {},
                 ["cannot write '/dev/full': No space left on device"]),
                ("FILE's temporary file full", ["-o", "SUMS", "tree"],
                 {"preexec_fn": small_files},
                 ["cannot write 'SUMS': No space left on device", "SUMS left unchanged"]),
            ]
        for what, args, kwargs, lines in cases:
            with self.subTest(what):
                result = run(args, self.dir, **kwargs)
                self.assertEqual((result.returncode, stderr_lines(result)),
                                 (1, ["sixsum-list: " + line for line in lines]))
                self.assertEqual((read_file(os.path.join(self.dir, "SUMS")), leftovers(self.dir)),
                                 (OLD_LIST, []))
                if PLATFORM == "posix":
                    self.assertTrue(stat.S_ISCHR(os.stat("/dev/full").st_mode))

    def test_a_reader_that_has_gone(self):
        # Standard output a pipe whose reader has gone: the run ends as its peers end, by
        # SIGPIPE unless that is ignored. Windows has no such signal: its write fails.
        failed = (1, ["sixsum-list: write error: Broken pipe"])
        ignoring = ["sh", "-c", 'trap "" PIPE; exec "$@"', "sh"] + TOOL
        cases = [("SIGPIPE as the system leaves it", None,
                  (-signal.SIGPIPE, []) if PLATFORM == "posix" else failed)]
        if PLATFORM == "posix":
            cases.append(("SIGPIPE ignored", ignoring, failed))
        # Enough files for the list to be handed over before the walk's end (a block is
        # 64 KiB), the last never to be opened: its open would end the run with 97.
        for i in range(1200):
            self.write("tree/many/%04d" % i, b"%d" % i)
        hooked = None if OPEN_HOOK is None else preloaded(
            OPEN_HOOK, SIXSUM_HOOK_PATH="tree/many/1199", SIXSUM_HOOK_OPEN="1",
            SIXSUM_HOOK_RUN="exit 1")
        for what, command, expected in cases:
            with self.subTest(what):
                result = with_reader_gone(["-j", "1", "tree"], self.dir, command=command,
                                          environment=hooked)
                self.assertNotEqual(result.returncode, 97, "a file was read after the failure")
                self.assertEqual((result.returncode, stderr_lines(result)), expected)



# The list forms an update keeps: (what, the options that write it, the line of a file in it,
# the options given to the update, which agree with the list, and the paths it walks).
UPDATE_FORMS = [
    ("sixsum lines", [], list_line, [], ["tree"]),
    ("SHA-256 lines", ["--sha256"], lambda data, name: single_line("sha256", data, name),
     ["--sha256"], ["tree"]),
    ("MD5 lines in the BSD form", ["--tag", "--md5"],
     lambda data, name: single_line("md5", data, name, tag=True), [], ["tree/b dir"]),
    ("NUL-ended records", ["-z"], lambda data, name: expected_line(data, name) + b"\0", ["-z"],
     ["tree/b dir"]),
]
DROPPED = "no longer there, dropped"


def records_of(listed: bytes, end: bytes):
    """The records of a list, each with its end."""
    return [part + end for part in listed.split(end)[:-1]]


def in_upper_case(record: bytes) -> bytes:
    """The record with its sums in upper case, which a checker reads as the same sums."""
    return re.sub(rb"\b[0-9a-f]{8,}\b", lambda m: m.group().upper(), record)


class UpdateTest(TreeCase):
    """--update LIST: the lines of files still there kept as their bytes stand and those files
    never opened, the lines of files gone dropped and told, new files added after them; LIST
    replaced only by a run that ends with status 0."""

    def before_any_read(self):
        """The changes that make the run end with 97 should it open tree/a.txt."""
        if OPEN_HOOK is None:
            return None
        return preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="tree/a.txt", SIXSUM_HOOK_OPEN="1",
                         SIXSUM_HOOK_RUN="exit 1")

    def renew_tree(self):
        """The tree as setUp made it, and nothing else in the case's folder."""
        for name in os.listdir(self.dir):
            path = os.path.join(self.dir, name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        self.files = dict(FILES)
        if PLATFORM == "posix":
            self.files.update(POSIX_FILES)
        for name, data in self.files.items():
            self.write("tree/" + name, data)

    def make_list(self, options, line, name="SUMS"):
        result = run(options + ["-o", name, "tree"], self.dir)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        listed = read_file(os.path.join(self.dir, name))
        self.assertEqual(listed, b"".join(line(self.files[n], "tree/" + n)
                                          for n in walk_order(self.files)))
        return listed

    def test_each_form(self):
        gone = ["empty"] + (["cr\rname"] if PLATFORM == "posix" else [])
        added = {"b dir/new.txt": b"new"}
        if PLATFORM == "posix":
            added["b dir/new\nname"] = b"new, escaped"
        for what, options, line, agreeing, paths in UPDATE_FORMS:
            with self.subTest(what):
                self.renew_tree()
                end = b"\0" if "-z" in options else b"\n"
                listed = self.make_list(options, line)
                order = walk_order(self.files)
                records = dict(zip(order, records_of(listed, end)))
                # Edited by hand, its sums in upper case: kept as it stands, not written anew.
                records["Zebra"] = in_upper_case(records["Zebra"])
                sums = os.path.join(self.dir, "SUMS")
                with open(sums, "wb") as f:
                    f.write(b"".join(records[n] for n in order))
                # A file changed since: its line is kept, since the file is not read again.
                self.write("tree/a.txt", b"changed since the list was made")
                for name in gone:
                    os.remove(os.path.join(self.dir, "tree", name))
                for name, data in added.items():
                    self.write("tree/" + name, data)
                result = run(["--update", "SUMS"] + agreeing + paths, self.dir)
                self.assertEqual(
                    (result.returncode, result.stdout, stderr_lines(result)),
                    (0, b"", ["sixsum-list: %s: %s" % (escaped("tree/" + n), DROPPED)
                              for n in order if n in gone]))
                updated = b"".join(records[n] for n in order if n not in gone) + b"".join(
                    line(added[n], "tree/" + n) for n in walk_order(added))
                self.assertEqual(read_file(sums), updated)
                self.assertEqual(leftovers(self.dir), [])
                # A run that does not end well leaves LIST as it was, what it dropped included.
                os.remove(os.path.join(self.dir, "tree", "Zebra"))
                result = run(["-u", "SUMS"] + paths + ["nothing-here"], self.dir)
                self.assertEqual(
                    (result.returncode, result.stdout, stderr_lines(result)),
                    (1, b"", ["sixsum-list: tree/Zebra: " + DROPPED,
                              "sixsum-list: nothing-here: " + MISSING,
                              "sixsum-list: SUMS left unchanged"]))
                self.assertEqual((read_file(sums), leftovers(self.dir)), (updated, []))

    def test_list_is_never_listed_and_o_writes_elsewhere(self):
        listed = self.make_list([], list_line, name="tree/SUMS")
        self.write("tree/new", b"new")
        added = list_line(b"new", "tree/new")
        # -o FILE takes the updated list; LIST stays, and is not listed either.
        result = run(["-u", "tree/SUMS", "-o", "OUT", "tree"], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(read_file(os.path.join(self.dir, "OUT")), listed + added)
        self.assertEqual(read_file(os.path.join(self.dir, "tree/SUMS")), listed)
        result = run(["-u", "tree/SUMS", "tree"], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(read_file(os.path.join(self.dir, "tree/SUMS")), listed + added)
        self.assertEqual(leftovers(self.dir) + leftovers(os.path.join(self.dir, "tree")), [])

    def test_a_list_with_no_line_takes_the_options_form(self):
        self.write("SUMS", b"")
        result = run(["-u", "SUMS", "--sha256", "tree"], self.dir)
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(read_file(os.path.join(self.dir, "SUMS")), b"".join(
            single_line("sha256", self.files[n], "tree/" + n) for n in walk_order(self.files)))

    def test_lists_refused(self):
        listed = self.make_list([], list_line)
        md5 = hashlib.md5(b"abc").hexdigest()
        self.write("BAD", listed + b"not a line of any list\n")
        self.write("ONE-SPACE", ("%s tree/a.txt\n" % md5).encode())
        self.write("MIXED", ("%s  tree/a.txt\n" % md5).encode() + listed)
        try_help = "Try 'sixsum-list --help' for more information."
        cases = [
            ("LIST missing", ["-u", "NOPE"],
             ["cannot update 'NOPE': " + MISSING]),
            ("LIST a folder", ["-u", "tree/b dir"],
             ["cannot update 'tree/b dir': Is a directory"]),
            ("a malformed line", ["-u", "BAD"],
             ["cannot update 'BAD': line %d is improperly formatted" % (len(self.files) + 1)]),
            ("one-space lines", ["-u", "ONE-SPACE"],
             ["cannot update 'ONE-SPACE': line 1 is in a form sixsum-list does not write"]),
            ("two forms", ["-u", "MIXED"],
             ["cannot update 'MIXED': line 2 is not in the form of line 1"]),
            ("another sum asked", ["-u", "SUMS", "--sha256"],
             ["--sha256 does not match 'SUMS', a list of sixsum lines", try_help]),
            ("-z asked of a list of lines", ["-u", "SUMS", "-z"],
             ["-z does not match 'SUMS', a list of sixsum lines", try_help]),
            ("an empty name", ["--update="], ["the name of the list to update is empty",
                                              try_help]),
        ]
        before = {name: read_file(os.path.join(self.dir, name))
                  for name in ("SUMS", "BAD", "ONE-SPACE", "MIXED")}
        for what, args, lines in cases:
            with self.subTest(what):
                result = run(args + ["tree"], self.dir, environment=self.before_any_read())
                self.assertNotEqual(result.returncode, 97, "a file was read")
                self.assertEqual((result.returncode, result.stdout, stderr_lines(result)),
                                 (1, b"", ["sixsum-list: " + lines[0]] + lines[1:]))
                self.assertFalse(os.path.lexists(os.path.join(self.dir, "NOPE")))
                for name, bytes_before in before.items():
                    self.assertEqual(read_file(os.path.join(self.dir, name)), bytes_before)
                self.assertEqual(leftovers(self.dir), [])

    @applies(lambda: PLATFORM == "posix", "strace follows the native program")
    def test_only_the_added_files_are_opened(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        if subprocess.run(["strace", "-o", os.devnull, "true"], stderr=subprocess.DEVNULL,
                          timeout=TIMEOUT).returncode != 0:
            self.skipTest("strace cannot follow a program here")
        trace = os.path.join(self.dir, "trace")
        for what, options, line, agreeing, paths in UPDATE_FORMS:
            with self.subTest(what):
                self.renew_tree()
                self.make_list(options, line)
                self.write("tree/b dir/new.txt", b"new")
                command = ["strace", "-f", "-qq", "-o", trace, "-e", "trace=open,openat"] + TOOL
                result = run(["-u", "SUMS"] + paths, self.dir, command=command,
                             environment=no_leak_check())
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                with open(trace, "rb") as f:
                    opened = {os.fsdecode(m.group(1)) for m in re.finditer(
                        rb'open(?:at)?\([^"]*"((?:[^"\\]|\\.)*)", (O_[A-Z_|]+)', f.read())
                        if b"O_DIRECTORY" not in m.group(2)}
                self.assertEqual(sorted(p for p in opened if p.startswith("tree/")),
                                 ["tree/b dir/new.txt"])


def main():
    global TOOL, SIXSUM, CHECK, PLATFORM, OPEN_HOOK, COUNTED
    args = parse_arguments("--sixsum", "--check")
    TOOL, SIXSUM, CHECK = args.tool, args.sixsum, args.check
    PLATFORM, OPEN_HOOK, COUNTED = args.platform, args.open_hook, args.counted
    run_suite(__name__)


if __name__ == "__main__":
    main()
