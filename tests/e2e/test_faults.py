#!/usr/bin/env python3
"""Fault cases: what reaches each stream, and the status, when input or output goes wrong.

Each group is a table of cases run through one loop. Expected checksums come from Python's
zlib and hashlib only.

    test_faults.py --tool build/release/sixsum --platform posix
    test_faults.py --tool "wine build/mingw/sixsum.exe" --platform win32
"""

import ctypes
import errno
import os
import pty
import re
import resource
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from e2e_support import (TIMEOUT, FailureAssertions, Screen, applies, assert_no_finding,
                         changed_report, escaped, expected_line, FRAME_LINE, parse_arguments,
                         preloaded, run, run_on_terminal, run_suite, under_valgrind)

TOOL = []
PLATFORM = "posix"
OPEN_HOOK = None  # the library that acts between two passes of a native run
NOBODY = 65534

OPENING = "Unhandled exception: Error opening file with mode 'r': '%s': %s"
NOT_FOUND = "No such file or directory (File::NotFoundError)"

posix_only = applies(lambda: PLATFORM == "posix", "a POSIX matter")


class FaultTestCase(FailureAssertions, unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-faults-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def make_file(self, name, data: bytes) -> bytes:
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        with open(path, "wb") as f:
            f.write(data)
        return path


class Input(FaultTestCase):
    @posix_only
    def test_read_failures(self):
        # Each fails at the level of the whole run: the exact first line, nothing on
        # standard output, status 1. (A crypto-library failure cannot be provoked from
        # outside: the tool reads no OpenSSL configuration; the digest unit tests cover it.)
        unreadable = self.make_file("unreadable", b"secret")
        os.chmod(unreadable, 0o600)

        open_to_all = tempfile.mkdtemp(dir=self.dir)
        os.chmod(open_to_all, 0o777)

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        cases = [
            # (A coverage build's counts of this run go where that user may write them.)
            ("a file the user may not read", [unreadable],
             {"preexec_fn": as_nobody, "environment": {"GCOV_PREFIX": open_to_all}},
             OPENING % (unreadable.decode(), "Permission denied (File::AccessDeniedError)")),
            ("a read that fails after the open", ["/proc/self/mem"], {},
             "Unhandled exception: Error reading file (/proc/self/mem): The request could "
             "not be performed because of an I/O device error. (IO::Error)"),
        ]
        for name, args, kwargs, first_line in cases:
            with self.subTest(name):
                self.assert_failure(run(args, **kwargs), first_line)

    @posix_only
    def test_read_failure_names_an_odd_path_escaped(self):
        # A line end and an escape sequence in the name would split the first line and
        # reach the terminal if the path were written as it stands.
        odd = os.path.join(os.fsencode(self.dir), b"new\nline\x1b[31mred")
        os.symlink("/proc/self/mem", odd)
        result = run([odd])
        self.assert_failure(
            result,
            "Unhandled exception: Error reading file (%s): The request could not be performed "
            "because of an I/O device error. (IO::Error)" % escaped(odd))
        self.assertIn(b"new\\nline\\e[31mred", result.stderr)

    def test_odd_paths(self):
        # None of these exists: each is named back escaped, and nothing crashes.
        names = [b"trailing space ", b"trailing dot.", b"     ", b"new\nline",
                 bytes(range(1, 32)) + b"\x7f", b"bad \xff\xfe utf-8 \xc3(", b"x" * 255]
        for name in names:
            with self.subTest(name):
                path = os.path.join(os.fsencode(self.dir), name)
                shown = path
                if PLATFORM == "win32":
                    path = os.fsencode(self.dir_win()) + b"\\" + name
                    # Wine hands the program its arguments in UTF-16, each byte that is no
                    # UTF-8 turned into U+FFFD.
                    shown = path.decode("utf-8", "replace").encode()
                result = run([path])
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.returncode, 1)
                first = result.stderr.decode("utf-8").split("\n")[0]
                self.assertTrue(first.startswith(
                    "Unhandled exception: Error opening file with mode 'r': '%s': "
                    % escaped(shown)), first)
                for line in result.stderr.decode("utf-8").split("\n")[1:-1]:
                    self.assertRegex(line, FRAME_LINE)

    @posix_only
    def test_no_opened_file_takes_a_standard_descriptor(self):
        # Started with standard descriptors closed, the tool reads a terminal of ours that
        # nothing has been typed on yet: while it waits for the typing, each closed
        # descriptor must be taken by a placeholder and the terminal must sit above 2, where
        # nothing meant for a standard stream reaches it.
        for closed in ([0], [1], [2], [0, 1, 2]):
            if under_valgrind(TOOL) and 2 in closed:
                continue
            with self.subTest(closed=closed):
                controller, terminal = pty.openpty()
                name = os.ttyname(terminal)
                os.close(terminal)
                process = subprocess.Popen(
                    TOOL + [name], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL, start_new_session=True,
                    preexec_fn=lambda: [os.close(n) for n in closed])
                try:
                    where = self.wait_for_descriptors_naming(process, name)
                    standard = {n: os.readlink("/proc/%d/fd/%d" % (process.pid, n))
                                for n in (0, 1, 2)}
                    # The same typing for each of the six passes, each ended by the end of
                    # input.
                    os.write(controller, b"bytes\n\x04" * 6)
                    status = process.wait(timeout=TIMEOUT)
                    assert_no_finding(status)
                    # Without a standard output the line has nowhere to go: that fails.
                    self.assertEqual(status, 1 if 1 in closed else 0)
                finally:
                    os.close(controller)
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertTrue(min(where) > 2, where)
                for n in closed:
                    self.assertEqual(standard[n], "/memfd:sixsum: closed standard stream "
                                                  "(deleted)")

    @posix_only
    def test_closed_standard_descriptors_without_dev_null(self):
        # /dev/null cannot be opened (read-only here, in a mount namespace of the run's own):
        # a closed standard descriptor must still be held, so that the run ends as it does
        # with /dev/null there.
        path = self.make_file("f", b"data").decode()
        read_only = self.make_file("read-only", b"")
        script = ('mount --bind "$1" /dev/null && mount -o remount,bind,ro /dev/null && '
                  'shift && exec "$@"')
        probe = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", read_only,
                                "sh", "-c", "! true > /dev/null 2>&1"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        if probe.returncode != 0:
            self.skipTest("needs a mount namespace (unshare -m): %s"
                          % probe.stderr.decode(errors="replace").strip())
        no_stdout = "Unhandled exception: _get_osfhandle returned -2 (RuntimeError)"
        cases = [([0], 0, None), ([1], 1, no_stdout), ([0, 1], 1, no_stdout)]
        for closed, status, first_line in cases:
            with self.subTest(closed=closed):
                result = run(
                    [path], command=["unshare", "-m", "sh", "-c", script, "sh", read_only] + TOOL,
                    preexec_fn=lambda: [os.close(n) for n in closed])
                self.assertEqual(result.returncode, status, result.stderr)
                if first_line is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.stderr.decode().split("\n")[0], first_line)

    @posix_only
    def test_a_closed_standard_stream_named_as_the_file(self):
        # The placeholder that holds a closed descriptor's number has no content of any file:
        # naming it through /dev/stdin and the like fails, while /dev/null itself still gives
        # the empty content's line.
        empty_line = expected_line(b"", "/dev/null")
        bad = "Unhandled exception: Error opening file with mode 'r': '%s': Bad file descriptor " \
              "(File::Error)"
        cases = [("/dev/stdin", [0]), ("/proc/self/fd/0", [0]), ("/dev/fd/0", [0, 1]),
                 ("/dev/stderr", [2]), ("/dev/null", [0]), ("/dev/null", [0, 2])]
        for path, closed in cases:
            if under_valgrind(TOOL) and 2 in closed:
                continue
            with self.subTest(path=path, closed=closed):
                result = run([path], preexec_fn=lambda: [os.close(n) for n in closed])
                if path == "/dev/null":
                    self.assertEqual((result.returncode, result.stdout), (0, empty_line))
                elif 2 in closed:
                    # No report can be seen; the status still says it failed.
                    self.assertEqual((result.returncode, result.stdout), (1, b""))
                elif 1 in closed:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode().split("\n")[0], bad % path)
                else:
                    self.assert_failure(result, bad % path)

    @applies(lambda: OPEN_HOOK is not None, "failing a read on purpose needs the open hook of "
                                            "the native build")
    def test_a_read_that_fails_is_a_failure(self):
        # The third read after every open fails: a failing driver, a refusal of the read by a
        # security module or file system. Only an interrupted read is tried again.
        path = self.make_file("f", os.urandom(5 * 32768)).decode()
        reading = "Unhandled exception: Error reading file (%s): %%s (IO::Error)" % path
        device = "The request could not be performed because of an I/O device error."
        refused = "A required privilege is not held by the client."
        cases = [("EPIPE", errno.EPIPE, reading % device), ("EIO", errno.EIO, reading % device),
                 ("EACCES", errno.EACCES, reading % refused),
                 ("EPERM", errno.EPERM, reading % refused), ("EINTR", errno.EINTR, None)]
        for name, code, first_line in cases:
            with self.subTest(name):
                hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH=path, SIXSUM_HOOK_READ_AT="3",
                                   SIXSUM_HOOK_READ_ERRNO=str(code))
                result = run([path], environment=hooked)
                if first_line is None:
                    with open(path, "rb") as f:
                        self.assertEqual((result.returncode, result.stdout, result.stderr),
                                         (0, expected_line(f.read(), path), b""))
                else:
                    self.assert_failure(result, first_line)

    def wait_for_descriptors_naming(self, process, target):
        # The terminal shows in the tool's descriptor table once its open is done; the tool
        # then waits in its first read until something is typed.
        table = "/proc/%d/fd" % process.pid
        while process.poll() is None:
            found = []
            for name in os.listdir(table):
                try:
                    if os.readlink(os.path.join(table, name)) == target:
                        found.append(int(name))
                except FileNotFoundError:
                    pass
            if found:
                return found
            time.sleep(0.01)
        self.fail("the tool ended before it opened the terminal")

    def test_a_path_of_forty_thousand_bytes(self):
        # Too long a name is Windows' code 206, which the C runtime counts as not found.
        # A Windows command line holds 32767 characters at most, so there the path is as
        # long as one can be passed.
        if PLATFORM == "posix":
            path = self.dir + "/" + "/".join(["d" * 200] * 200)
            self.assertGreaterEqual(len(path), 40000)
        else:
            path = self.dir_win() + "\\" + "\\".join(["d" * 200] * 150)
            self.assertGreaterEqual(len(path), 30000)
        self.assert_failure(run([path]), OPENING % (escaped(path), NOT_FOUND))

    def dir_win(self):
        return windows_path(self.dir)


class ChangingFile(FaultTestCase):
    def test_no_line_describes_bytes_of_two_files(self):
        # The path is switched between two files of different sizes while runs go on: each
        # run writes the line of one of them, or fails as changed, and nothing else.
        a, b = os.urandom(300_000), os.urandom(200_000)
        path = self.make_file("switched", a)
        tool_path = path.decode() if PLATFORM == "posix" else self.dir_win() + "\\switched"
        self.make_file("a", a)
        self.make_file("b", b)
        stop = threading.Event()

        def switch():
            # Often enough to land between and within passes, not so often as to take the
            # machine from the runs.
            while not stop.wait(0.002):
                for name in ("b", "a"):
                    tmp = os.path.join(self.dir, "next")
                    shutil.copyfile(os.path.join(self.dir, name), tmp)
                    os.replace(tmp, path)

        switcher = threading.Thread(target=switch)
        switcher.start()
        try:
            # Fewer under valgrind, where each run is many times slower: memcheck looks for
            # what the code does with memory, which a few runs show as well as many.
            runs = 6 if PLATFORM != "posix" or under_valgrind(TOOL) else 20
            outcomes = [run([tool_path]) for _ in range(runs)]
        finally:
            stop.set()
            switcher.join()
        allowed = {expected_line(a, tool_path), expected_line(b, tool_path)}
        for result in outcomes:
            if result.returncode == 0:
                self.assertIn(result.stdout, allowed)
                self.assertEqual(result.stderr, b"")
            else:
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                first = result.stderr.decode().split("\n")[0]
                # A switch can also fall between the removal of one name and the next.
                self.assertTrue(first == changed_report(tool_path) or
                                first.startswith("Unhandled exception: Error opening file"),
                                first)

    def dir_win(self):
        return windows_path(self.dir)


class ContentCheck(FaultTestCase):
    """Six fields over one content: whatever changes between two passes, no line describes it.

    The native cases act exactly between two passes through the open hook, which runs a
    command just before the Nth open of the path; nothing here waits for a moment to come.
    """

    def run_between(self, path: str, before_open: int, command: str, timeout=TIMEOUT):
        """Runs the tool on path; command runs just before the path's open number before_open."""
        hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH=path, SIXSUM_HOOK_OPEN=str(before_open),
                           SIXSUM_HOOK_RUN=command)
        result = run([path], environment=hooked, timeout=timeout)
        self.assertNotEqual(result.returncode, 97, "the command between the passes failed")
        return result

    @applies(lambda: OPEN_HOOK is not None, "acting between two passes needs the open hook "
                                            "of the native build")
    def test_a_rewrite_with_its_times_put_back(self):
        # Same size, same inode, the last-write time set back to what it was: only the change
        # time and the bytes themselves tell.
        old, new = b"A" * 70_000, b"B" * 70_000
        path = self.make_file("f", old).decode()
        self.make_file("new", new)
        reference = self.make_file("times", b"")
        before = os.stat(path)
        os.utime(reference, ns=(before.st_atime_ns, before.st_mtime_ns))
        for before_open in (2, 4, 6):
            with self.subTest(before_open=before_open):
                self.make_file("f", old)
                os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
                result = self.run_between(path, before_open, "cat %s/new > %s && touch -r %s %s" % (
                    self.dir, path, reference.decode(), path))
                self.assert_failure(result, changed_report(path))
                after = os.stat(path)
                self.assertEqual((after.st_ino, after.st_size, after.st_mtime_ns),
                                 (before.st_ino, before.st_size, before.st_mtime_ns))

    @applies(lambda: OPEN_HOOK is not None, "acting between two passes needs the open hook "
                                            "of the native build")
    def test_a_path_swapped_for_what_never_ends(self):
        # A FIFO whose writer stays idle would block the next pass's first read; /dev/zero
        # would never end. Both are refused at their open.
        path = os.path.join(self.dir, "f")
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        idle_writer = os.open(fifo, os.O_RDWR)
        try:
            for name, command in [("fifo", "mv %s %s" % (fifo, path)),
                                  ("/dev/zero", "ln -sf /dev/zero %s" % path)]:
                with self.subTest(swapped_for=name):
                    if os.path.lexists(path):
                        os.remove(path)  # the FIFO of the case before
                    self.make_file("f", b"data")
                    self.assert_failure(self.run_between(path, 2, command, timeout=60),
                                        changed_report(path))
        finally:
            os.close(idle_writer)

    @applies(lambda: OPEN_HOOK is not None, "acting between two passes needs the open hook "
                                            "of the native build")
    def test_a_block_device_written_between_passes(self):
        if os.geteuid() != 0 or shutil.which("losetup") is None:
            self.skipTest("a loop device needs root and losetup")
        image = self.make_file("image", os.urandom(256 * 1024)).decode()
        attached = subprocess.run(["losetup", "--find", "--show", image], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        if attached.returncode != 0:
            self.skipTest("no loop device here: " + attached.stderr.decode().strip())
        device = attached.stdout.decode().strip()
        try:
            result = self.run_between(
                device, 4, "dd if=/dev/urandom of=%s bs=4096 count=1 conv=notrunc,fsync "
                           "status=none" % device)
            self.assert_failure(result, changed_report(device))
        finally:
            subprocess.run(["losetup", "--detach", device], timeout=TIMEOUT)

    @applies(lambda: OPEN_HOOK is not None, "acting between two passes needs the open hook "
                                            "of the native build")
    def test_a_pair_made_to_collide_under_the_public_secret(self):
        # Whoever knows the fingerprint's secret can make two contents it cannot tell apart;
        # the one it uses is drawn for each run, so a pair made for the public one is told
        # apart like any other change.
        secret = xxh3_public_secret()
        if secret is None or len(secret) != 192:
            self.skipTest("no xxHash header to read the public secret from")
        a, b = colliding_pair(secret)
        self.assertNotEqual(a, b)
        reference = xxh3_128_public(a)
        if reference is None:
            self.skipTest("no xxHash library to confirm the pair with")
        self.assertEqual(reference, xxh3_128_public(b), "the pair must collide")
        path = self.make_file("f", a).decode()
        self.make_file("b", b)
        for before_open in (2, 6):
            with self.subTest(before_open=before_open):
                self.make_file("f", a)
                # Written in place: same file, same size.
                result = self.run_between(path, before_open,
                                          "cat %s/b 1<> %s" % (self.dir, path))
                self.assert_failure(result, changed_report(path))

    @applies(lambda: OPEN_HOOK is not None, "acting between two passes needs the open hook "
                                            "of the native build")
    def test_a_change_of_metadata_alone_gives_the_line(self):
        # The bytes are the judge: a change of times, links, names or permissions that leaves
        # them as they were is no change of the content.
        data = os.urandom(100_000)
        path = self.make_file("f", data).decode()
        commands = [
            ("chmod to the same mode", "chmod 644 %(p)s"),
            ("chmod to another mode", "chmod 600 %(p)s"),
            ("chown to the same owner", "chown %d:%d %%(p)s" % (os.getuid(), os.getgid())),
            ("a new hard link", "ln -f %(p)s %(p)s.link"),
            ("access time moved", "touch -a -d 2001-01-01 %(p)s"),
            ("last-write time moved", "touch -m -d 2001-01-01 %(p)s"),
            ("renamed away and back", "mv %(p)s %(p)s.away && mv %(p)s.away %(p)s"),
            ("an extended attribute", "python3 -c 'import os,sys; "
                                      "os.setxattr(sys.argv[1], \"user.sixsum\", b\"1\")' %(p)s"),
        ]
        for name, command in commands:
            with self.subTest(name):
                os.chmod(path, 0o644)
                if name == "an extended attribute":
                    try:
                        os.setxattr(path, "user.probe", b"1")
                    except OSError as e:
                        self.skipTest("no user extended attributes here: %s" % e)
                for before_open in (2, 5):
                    result = self.run_between(path, before_open, command % {"p": path})
                    self.assertEqual((result.returncode, result.stdout, result.stderr),
                                     (0, expected_line(data, path), b""))

    def test_a_pseudo_file_whose_text_changes_with_every_read(self):
        # The system gives it no size and no times that change; every read is a new text.
        path = "/proc/sys/kernel/random/uuid"
        if not os.path.exists(path):
            self.skipTest("no " + path + " on this machine")
        tool_path = path if PLATFORM == "posix" else "Z:" + path.replace("/", "\\")
        self.assert_failure(run([tool_path]), changed_report(tool_path))

    @applies(lambda: PLATFORM == "posix", "a terminal stands for the console on POSIX only")
    def test_typed_input_must_be_the_same_six_times(self):
        # Everything is typed before the tool reads: the terminal keeps it, and each pass
        # reads up to the end-of-input key (^D).
        same = [b"typed\n"] * 6
        # Bytes that are no UTF-8 are hashed as typed; one just before the end-of-input key
        # (a line ended by ^D rather than a line end, so a second ^D ends the input) must not
        # hold the end back.
        odd = b"caf\xe9 \xff ab\xc3"
        cases = [("the same six times", same, b"typed\n"),
                 ("bytes that are no UTF-8", [odd + b"\x04"] * 6, odd),
                 ("one typing differs", same[:3] + [b"typeD\n"] + same[4:], None),
                 ("a later typing is empty", same[:5] + [b""], None)]
        for name, typings, content in cases:
            with self.subTest(name):
                status, shown = run_on_terminal(TOOL + ["/dev/tty"], timeout=30,
                                                typing=b"".join(t + b"\x04" for t in typings))
                lines = Screen(shown).lines()
                if content is not None:
                    self.assertEqual(status, 0)
                    # Typing without a line end leaves its echo on the line the result follows.
                    expected = expected_line(content, "/dev/tty").decode()
                    self.assertTrue(lines[-1].endswith(expected), lines[-1])
                else:
                    self.assertEqual(status, 1)
                    self.assertIn(changed_report("/dev/tty"), lines)


def xxh3_public_secret() -> bytes:
    """XXH3's default secret, as the library's header publishes it."""
    header = "/usr/include/xxhash.h"
    if not os.path.exists(header):
        return None
    with open(header) as f:
        text = f.read()
    body = re.search(r"XXH3_kSecret\[XXH_SECRET_DEFAULT_SIZE\]\s*=\s*\{(.*?)\}", text, re.S)
    return bytes(int(v, 16) for v in re.findall(r"0x([0-9a-fA-F]{2})", body.group(1)))


def xxh3_128_public(data: bytes):
    """XXH3-128 under the default secret, from the system's xxHash library; None without it."""
    try:
        library = ctypes.CDLL("libxxhash.so.0")
    except OSError:
        return None

    class Hash128(ctypes.Structure):
        _fields_ = [("low", ctypes.c_uint64), ("high", ctypes.c_uint64)]

    library.XXH3_128bits.restype = Hash128
    library.XXH3_128bits.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
    value = library.XXH3_128bits(data, len(data))
    return value.low, value.high


def colliding_pair(secret: bytes, size=64 * 1024):
    """Two contents of one size, different in two words, with one XXH3 value under secret.

    Each 64-byte stripe of a long input adds to its accumulators, per 8-byte lane, the lane
    itself (to the neighbour) and the product of the two halves of lane XOR secret. Making the
    low half of lane 0 equal to the secret's in two stripes of one block zeroes both products;
    the high halves then only add up, so moving one up by d and the other down by d leaves
    every accumulator as it was.
    """
    base = bytearray(os.urandom(size))
    low_0 = struct.unpack_from("<I", secret, 0)[0]   # stripe 0 consumes the secret from 0
    low_1 = struct.unpack_from("<I", secret, 8)[0]   # stripe 1 from 8
    high_0, high_1, d = struct.unpack("<III", os.urandom(12))
    d |= 1
    a, b = bytearray(base), bytearray(base)
    struct.pack_into("<II", a, 0, low_0, high_0)
    struct.pack_into("<II", a, 64, low_1, high_1)
    struct.pack_into("<II", b, 0, low_0, (high_0 + d) & 0xFFFFFFFF)
    struct.pack_into("<II", b, 64, low_1, (high_1 - d) & 0xFFFFFFFF)
    return bytes(a), bytes(b)


class Output(FaultTestCase):
    """Standard output and error closed, full, to a gone reader, or to a file."""

    TARGETS = ["file", "closed", "full", "gone"]

    def open_target(self, target, fd_number, files):
        if target == "file":
            f = tempfile.TemporaryFile(dir=self.dir)
            files.append(f)
            return f.fileno(), f
        if target == "full":
            f = open("/dev/full", "wb")
            files.append(f)
            return f.fileno(), None
        if target == "gone":
            read_end, write_end = os.pipe()
            os.close(read_end)
            files.append(os.fdopen(write_end, "wb"))
            return write_end, None
        return None, None  # closed: see preexec

    def test_every_combination_on_success_and_failure(self):
        data = b"some bytes"
        good = self.make_file("good", data).decode()
        missing = os.path.join(self.dir, "missing")
        targets = self.TARGETS
        error_targets = [t for t in targets if not (under_valgrind(TOOL) and t == "closed")]
        if PLATFORM == "win32":
            good, missing = windows_path(good), windows_path(self.dir) + "\\missing"
            # Wine's loader puts files of its own on closed descriptors 1 and 2 (its working
            # directory, its server's socket), so a closed stream cannot be set up this way;
            # test_windows.py starts the tool with no handle instead.
            targets = error_targets = [t for t in targets if t != "closed"]
        pairs = [(out, err) for out in targets for err in error_targets]
        if under_valgrind(TOOL):
            # Memcheck looks for what the code does with memory, not for the verdicts, which
            # the full table checks in every other build: each target on each stream once,
            # on success and on failure, is every path the streams take.
            pairs = [(out, error_targets[i % len(error_targets)])
                     for i, out in enumerate(targets)]
        for ok in (True, False):
            for out, err in pairs:
                with self.subTest(ok=ok, stdout=out, stderr=err):
                    self.check(ok, out, err, good if ok else missing, data)

    def check(self, ok, out, err, path, data):
        files = []
        try:
            out_fd, out_file = self.open_target(out, 1, files)
            err_fd, err_file = self.open_target(err, 2, files)
            closing = [n for n, t in ((1, out), (2, err)) if t == "closed"]

            def close_them():
                for n in closing:
                    os.close(n)
            result = run([path], stdout=out_fd if out_fd is not None else None,
                         stderr=err_fd if err_fd is not None else None,
                         preexec_fn=close_them)
            written = err_written = b""
            if out_file is not None:
                out_file.seek(0)
                written = out_file.read()
            if err_file is not None:
                err_file.seek(0)
                err_written = err_file.read()
        finally:
            for f in files:
                f.close()

        # What the rules say. A failed run writes nothing to standard output. A line that
        # cannot be written is a failure, except to a reader that is gone, which wants
        # nothing more. The report goes to standard error when it can.
        line_fails = ok and out in ("closed", "full")
        status = 1 if (not ok or line_fails) else 0
        self.assertEqual(result.returncode, status)
        self.assertEqual(written, expected_line(data, path) if ok and out == "file" else b"")
        if err == "file":
            if status == 0:
                self.assertEqual(err_written, b"")
            else:
                first = err_written.decode().split("\n")[0]
                if not ok:
                    self.assertEqual(first, OPENING % (escaped(path), NOT_FOUND))
                elif out == "closed":
                    self.assertEqual(
                        first, "Unhandled exception: _get_osfhandle returned -2 (RuntimeError)")
                else:
                    # The text of a full disk is the system's own (Wine words it its way).
                    disk_full = (r"There is not enough space on the disk\." if PLATFORM == "posix"
                                 else r".+")
                    self.assertRegex(first, r"^Unhandled exception: Error writing file "
                                            r"\(#<IO::FileDescriptor:0x[0-9a-f]+>\): " +
                                            disk_full + r" \(IO::Error\)$")

    @applies(lambda: PLATFORM == "posix", "ulimit -f is a POSIX matter")
    @applies(lambda: not under_valgrind(TOOL), "valgrind itself is stopped by the limit")
    def test_a_file_size_limit_is_a_write_failure(self):
        path = self.make_file("f", b"data").decode()
        for limit in (0, 100):
            with self.subTest(limit=limit):
                with tempfile.TemporaryFile(dir=self.dir) as out:
                    result = run([path], stdout=out, preexec_fn=lambda: resource.setrlimit(
                        resource.RLIMIT_FSIZE, (limit, limit)))
                    out.seek(0)
                    written = out.read()
                self.assertEqual(result.returncode, 1, "not killed by SIGXFSZ")
                self.assertEqual(written, expected_line(b"data", path)[:limit])
                self.assertRegex(result.stderr.decode().split("\n")[0],
                                 r"^Unhandled exception: Error writing file \(.+\): There is "
                                 r"not enough space on the disk\. \(IO::Error\)$")


WIN_PATHS = {}


def windows_path(path):
    if path not in WIN_PATHS:
        winepath = shutil.which("winepath")
        WIN_PATHS[path] = run([path], command=[winepath, "-w"],
                              check=True).stdout.decode().strip()
    return WIN_PATHS[path]


def main():
    global TOOL, PLATFORM, OPEN_HOOK
    args = parse_arguments()
    TOOL, PLATFORM, OPEN_HOOK = args.tool, args.platform, args.open_hook
    run_suite(__name__)


if __name__ == "__main__":
    main()
