#!/usr/bin/env python3
"""Tests the packages as a user receives them: the .deb and the .tar.gz of the native build,
and the ZIP of the Windows build, each unpacked into a temporary folder.

    tests/package/test_packages.py --native build/release/packages [--windows build/mingw/packages]

Make the packages first with scripts/package.sh. Expected checksums come from Python's zlib
and hashlib. The Windows ZIP's sixsum.exe runs under Wine from the unpacked folder alone.
"""

import argparse
import contextlib
import glob
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import expected_line, run_suite  # noqa: E402

ARGS = None

# What the packages hold, below their prefix: nothing more, nothing less.
DEB_FILES = [
    "bin/sixsum",
    "bin/sixsum-check",
    "bin/sixsum-list",
    "share/doc/sixsum/README.md",
    "share/doc/sixsum/changelog.gz",
    "share/doc/sixsum/copyright",
    "share/lintian/overrides/sixsum",
    "share/man/man1/sixsum-check.1.gz",
    "share/man/man1/sixsum-list.1.gz",
    "share/man/man1/sixsum.1.gz",
]
# Unpacked anywhere, the tarball carries the licence texts Debian keeps in common-licenses.
TARBALL_FILES = sorted(
    [f for f in DEB_FILES if "lintian" not in f] + ["share/doc/sixsum/LICENSE"] +
    ["share/doc/sixsum/licenses/" + t for t in ["Apache-2.0", "GPL-2", "GPL-3", "LGPL-2.1",
                                                "LGPL-3"]])
WINDOWS_FILES = [
    "LICENSE.txt",
    "README.txt",
    "THIRD-PARTY-NOTICES.txt",
    "licenses/common-licenses/Artistic",
    "licenses/common-licenses/GFDL-1.2",
    "licenses/common-licenses/GPL",
    "licenses/common-licenses/GPL-2",
    "licenses/common-licenses/GPL-3",
    "licenses/common-licenses/LGPL",
    "licenses/common-licenses/LGPL-2",
    "licenses/common-licenses/LGPL-2.1",
    "licenses/gcc/copyright",
    "licenses/mingw-w64/copyright",
    "licenses/openssl/LICENSE.txt",
    "licenses/winpthreads/COPYING",
    "licenses/xxhash/copyright",
    "licenses/zlib/LICENSE",
    "licenses/zlib/README",
    "sixsum-check.exe",
    "sixsum-list.exe",
    "sixsum.exe",
]
SAMPLE = bytes(range(256)) * 300 + b"tail"


def one(folder, pattern):
    found = glob.glob(os.path.join(folder, pattern))
    if len(found) != 1:
        raise AssertionError("expected one %s in %s, found %s" % (pattern, folder, found))
    return found[0]


@contextlib.contextmanager
def unpacked_windows_zip():
    """The Windows ZIP unpacked into a scratch folder: gives the folder and the ZIP's top
    folder in it, both gone afterwards."""
    archive = one(ARGS.windows, "sixsum-*-win64.zip")
    with tempfile.TemporaryDirectory() as scratch:
        with zipfile.ZipFile(archive) as z:
            z.extractall(scratch)
        (top,) = os.listdir(scratch)
        yield scratch, os.path.join(scratch, top)


def files_below(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names)


def missing_common_licenses(root, notices, texts):
    """The licence texts that the notice files point to in Debian's common-licenses and
    that the texts folder, both below root, lacks."""
    named = set()
    for notice in notices:
        with open(os.path.join(root, notice), encoding="utf-8", errors="replace") as f:
            named |= set(re.findall(r"/usr/share/common-licenses/([A-Za-z0-9.+-]*[A-Za-z0-9+-])",
                                    f.read()))
    return sorted(n for n in named if not os.path.isfile(os.path.join(root, texts, n)))


class PackageChecks:
    """Shared by the native packages: run the tool and read the manual page."""

    def check_tool(self, tool):
        with tempfile.TemporaryDirectory() as scratch:
            sample = os.path.join(scratch, "sample file.bin")
            with open(sample, "wb") as f:
                f.write(SAMPLE)
            result = subprocess.run([tool, sample], capture_output=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout, expected_line(SAMPLE, sample))
            self.assertEqual(result.stderr, b"")

    def check_checker(self, checker):
        """The installed sixsum-check: a list of a good and a bad file, verdicts and status."""
        with tempfile.TemporaryDirectory() as scratch:
            with open(os.path.join(scratch, "good.bin"), "wb") as f:
                f.write(SAMPLE)
            with open(os.path.join(scratch, "bad.bin"), "wb") as f:
                f.write(b"not the sample")
            good = expected_line(SAMPLE, "good.bin") + b"\n"
            sha = hashlib.sha256(SAMPLE).hexdigest().encode()
            for listed, verdicts, status in [
                    (good + sha + b"  good.bin\n", b"good.bin: OK\ngood.bin: OK\n", 0),
                    (good + sha + b"  bad.bin\n", b"good.bin: OK\nbad.bin: FAILED\n", 1)]:
                with open(os.path.join(scratch, "SUMS"), "wb") as f:
                    f.write(listed)
                result = subprocess.run([checker, "SUMS"], cwd=scratch, capture_output=True)
                self.assertEqual((result.returncode, result.stdout), (status, verdicts),
                                 result.stderr)

    def check_lister(self, lister, checker):
        """The installed sixsum-list: a folder recorded, then checked by sixsum-check."""
        with tempfile.TemporaryDirectory() as scratch:
            os.makedirs(os.path.join(scratch, "folder", "inner"))
            for name, data in [("one.bin", SAMPLE), ("inner/two", b"two")]:
                with open(os.path.join(scratch, "folder", name), "wb") as f:
                    f.write(data)
            result = subprocess.run([lister, "-o", "SUMS", "folder"], cwd=scratch,
                                    capture_output=True)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            with open(os.path.join(scratch, "SUMS"), "rb") as f:
                self.assertEqual(f.read(), expected_line(b"two", "folder/inner/two") + b"\n" +
                                 expected_line(SAMPLE, "folder/one.bin") + b"\n")
            result = subprocess.run([checker, "SUMS"], cwd=scratch, capture_output=True)
            self.assertEqual((result.returncode, result.stdout),
                             (0, b"folder/inner/two: OK\nfolder/one.bin: OK\n"), result.stderr)

    def check_manual(self, page):
        with gzip.open(page, "rb") as f:
            source = f.read()
        lint = subprocess.run(["groff", "-ww", "-z", "-t", "-man"], input=source,
                              capture_output=True)
        lint = subprocess.CompletedProcess(lint.args, lint.returncode, lint.stdout,
                                           lint.stderr.decode())
        self.assertEqual((lint.returncode, lint.stderr), (0, ""))
        shown = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING=""))
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        for heading in ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "ENVIRONMENT",
                        "EXAMPLES"]:
            self.assertRegex(shown.stdout, re.compile("^%s$" % heading, re.M))
        self.assertNotIn("@", shown.stdout.split("\n")[-2], "the version was filled in")


class DebianPackage(unittest.TestCase, PackageChecks):
    @classmethod
    def setUpClass(cls):
        cls.deb = one(ARGS.native, "sixsum_*_amd64.deb")
        cls.root = tempfile.mkdtemp(prefix="sixsum-deb-")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_lists_exactly_the_expected_files(self):
        listing = subprocess.run(["dpkg", "-c", self.deb], check=True, capture_output=True,
                                 text=True).stdout
        files = sorted(line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                       if not line.startswith("d"))
        self.assertEqual(files, DEB_FILES)

    def test_installed_tool_writes_the_line(self):
        self.check_tool(os.path.join(self.root, "usr/bin/sixsum"))

    def test_installed_checker_checks_a_list(self):
        self.check_checker(os.path.join(self.root, "usr/bin/sixsum-check"))

    def test_installed_lister_records_a_folder(self):
        self.check_lister(os.path.join(self.root, "usr/bin/sixsum-list"),
                          os.path.join(self.root, "usr/bin/sixsum-check"))

    def test_installed_manual_pages_render_cleanly(self):
        for page in ["sixsum.1.gz", "sixsum-check.1.gz", "sixsum-list.1.gz"]:
            with self.subTest(page):
                self.check_manual(os.path.join(self.root, "usr/share/man/man1", page))

    def test_depends_names_the_packages_of_the_shared_libraries_loaded(self):
        # Every shared library the tool needs must come from a package in Depends, and
        # Depends must name nothing else (libcrypto and zlib are linked in).
        needed = []
        for tool in ["usr/bin/sixsum", "usr/bin/sixsum-check", "usr/bin/sixsum-list"]:
            dynamic = subprocess.run(["readelf", "-d", os.path.join(self.root, tool)],
                                     check=True, capture_output=True, text=True).stdout
            needed += re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
        owners = set()
        for library in needed:
            path = subprocess.run(["ldconfig", "-p"], check=True, capture_output=True,
                                  text=True).stdout
            match = re.search(r"^\s*%s \(.*x86-64.*\) => (\S+)$" % re.escape(library), path,
                              re.M)
            self.assertIsNotNone(match, library)
            owner = subprocess.run(["dpkg", "-S", os.path.realpath(match.group(1))],
                                   capture_output=True, text=True)
            if owner.returncode != 0:  # merged /usr: dpkg knows the /lib path
                owner = subprocess.run(["dpkg", "-S", match.group(1)], check=True,
                                       capture_output=True, text=True)
            owners.add(owner.stdout.split(":")[0])
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        named = {part.strip().split()[0] for part in depends.split(",") if part.strip()}
        self.assertEqual(named, owners, depends)
        self.assertFalse(any(n.startswith(("libssl", "zlib1g")) for n in named), depends)


    def test_lintian_reports_nothing_but_the_reasoned_overrides(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        result = subprocess.run(["lintian", "--pedantic", "--fail-on", "error,warning",
                                 self.deb], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "", "lintian has something to say")
        # Every override is preceded by the comment that gives its reason.
        with open(os.path.join(self.root, "usr/share/lintian/overrides/sixsum")) as f:
            lines = f.read().split("\n")
        overrides = [i for i, l in enumerate(lines) if l.startswith("sixsum: ")]
        self.assertTrue(overrides)
        for i in overrides:
            above = i - 1
            while above >= 0 and lines[above].startswith("sixsum: "):
                above -= 1
            self.assertTrue(above >= 0 and lines[above].startswith("# "), lines[i])

    def test_hardened_as_the_distribution_asks(self):
        if shutil.which("hardening-check") is None:
            self.skipTest("hardening-check (devscripts) is not installed")
        tool = os.path.join(self.root, "usr/bin/sixsum")
        for program in [tool, os.path.join(self.root, "usr/bin/sixsum-check"),
                        os.path.join(self.root, "usr/bin/sixsum-list")]:
            report = subprocess.run(["hardening-check", program], capture_output=True,
                                    text=True).stdout
            for check in ["Position Independent Executable", "Stack protected",
                          "Fortify Source functions", "Read-only relocations",
                          "Immediate binding"]:
                self.assertRegex(report, re.compile(r"^ %s: yes" % check, re.M), report)
        # hardening-check finds stack-clash probes only in functions that allocate on the
        # stack at run time (none here), and Intel CET's mark only when every linked object
        # has it (Debian's static libraries do not): what it cannot see, the compiler's
        # record of each of our own translation units shows.
        info = subprocess.run(["readelf", "--debug-dump=info", tool], capture_output=True,
                              text=True).stdout
        ours, producer = [], None
        for line in info.split("\n"):
            field = re.search(r"DW_AT_(producer|name)\s*:(?: \([^)]*\):)? (.*)$", line)
            if field and field.group(1) == "producer":
                producer = field.group(2)
            elif field and producer is not None:  # the unit's name follows its producer
                if field.group(2).startswith("src/"):
                    ours.append((producer, field.group(2)))
                producer = None
        self.assertGreater(len(ours), 20, "our sources, recorded as src/...")
        for producer, name in ours:
            for flag in ["-fstack-protector-strong", "-fstack-clash-protection",
                         "-fcf-protection=full", "-fPI"]:
                self.assertIn(flag, producer, name)

    def test_changelog_and_copyright(self):
        doc = os.path.join(self.root, "usr/share/doc/sixsum")
        version = subprocess.run(["dpkg-deb", "-f", self.deb, "Version"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        with gzip.open(os.path.join(doc, "changelog.gz"), "rt") as f:
            changelog = f.read()
        self.assertTrue(changelog.startswith("sixsum (%s) " % version))
        # The changelog claims only what the binary shows: CET marks are a property note.
        notes = subprocess.run(["readelf", "-n", os.path.join(self.root, "usr/bin/sixsum")],
                               capture_output=True, text=True).stdout
        if "CET" in changelog:
            self.assertRegex(notes, r"x86 feature: .*IBT", "the changelog claims CET marks")
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        # A paragraph for each library linked into the tool, and a licence text for each
        # licence they name.
        for part in ["openssl", "zlib", "elfutils", "bzip2", "xz-utils", "gcc", "glibc"]:
            self.assertIn("\nFiles: %s/*\n" % part, copyright)
        paragraphs = copyright.split("\n\n")
        named = {l[len("License: "):] for p in paragraphs if p.startswith("Files: ")
                 for l in p.split("\n") if l.startswith("License: ")}
        texts = {p.split("\n")[0][len("License: "):] for p in paragraphs
                 if p.startswith("License: ") and "\n " in p}
        for licence in named:
            for single in licence.split(" or "):
                self.assertIn(single, texts, licence)


class Tarball(unittest.TestCase, PackageChecks):
    def test_holds_the_same_files_and_a_working_tool(self):
        tarball = one(ARGS.native, "sixsum-*-linux-x86_64.tar.gz")
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run(["tar", "-xzf", tarball, "-C", scratch], check=True)
            (top,) = os.listdir(scratch)
            root = os.path.join(scratch, top)
            self.assertEqual(files_below(root), TARBALL_FILES)
            self.assertEqual(missing_common_licenses(root, ["share/doc/sixsum/copyright"],
                                                     "share/doc/sixsum/licenses"), [])
            self.check_tool(os.path.join(root, "bin/sixsum"))
            self.check_checker(os.path.join(root, "bin/sixsum-check"))
            self.check_lister(os.path.join(root, "bin/sixsum-list"),
                              os.path.join(root, "bin/sixsum-check"))


class Checksums(unittest.TestCase):
    def test_sha256sums_cover_every_package(self):
        for folder in [ARGS.native] + ([ARGS.windows] if ARGS.windows else []):
            with open(os.path.join(folder, "SHA256SUMS")) as f:
                listed = dict(reversed(line.split()) for line in f if line.strip())
            packages = sorted(n for n in os.listdir(folder) if n != "SHA256SUMS")
            self.assertEqual(sorted(listed), packages)
            for name, digest in listed.items():
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)


class WindowsZip(unittest.TestCase):
    def test_unzipped_exe_runs_alone_under_wine(self):
        with unpacked_windows_zip() as (scratch, root):
            self.assertEqual(files_below(root), WINDOWS_FILES)
            notices = [f for f in WINDOWS_FILES if f.startswith("licenses/") and
                       not f.startswith("licenses/common-licenses/")]
            self.assertEqual(missing_common_licenses(root, notices, "licenses/common-licenses"),
                             [])
            with open(os.path.join(scratch, "sample.bin"), "wb") as f:
                f.write(SAMPLE)
            # Run from the unpacked folder: a DLL it needed would have to lie beside it.
            result = subprocess.run(
                ["wine", os.path.join(root, "sixsum.exe"), "..\\sample.bin"],
                cwd=root, capture_output=True, env=dict(os.environ, WINEDEBUG="-all"))
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, expected_line(SAMPLE, "..\\sample.bin"), b""))
            with open(os.path.join(scratch, "SUMS"), "wb") as f:
                f.write(expected_line(SAMPLE, "..\\sample.bin") + b"\r\n")
            result = subprocess.run(
                ["wine", os.path.join(root, "sixsum-check.exe"), "..\\SUMS"],
                cwd=root, capture_output=True, env=dict(os.environ, WINEDEBUG="-all"))
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, b"..\\sample.bin: OK\n", b""))
            result = subprocess.run(
                ["wine", os.path.join(root, "sixsum-list.exe"), "../sample.bin"],
                cwd=root, capture_output=True, env=dict(os.environ, WINEDEBUG="-all"))
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (0, expected_line(SAMPLE, "../sample.bin") + b"\n", b""))

    def test_readme_checks_a_published_sum_in_command_prompt(self):
        # The README's Command Prompt recipe, as a .cmd file run by Wine's cmd from the
        # unpacked folder, with the published value in upper case, then a wrong one, none at
        # all, and a file that is missing. (PowerShell is not at hand.)
        with unpacked_windows_zip() as (scratch, root):
            with open(os.path.join(root, "README.txt"), encoding="utf-8") as f:
                text = f.read().replace("\r\n", "\n")
            block = text.split("Command Prompt (no space between the name and the |):\n\n")[1]
            recipe = [l[4:] for l in block.split("\n\n")[0].split("\n")]
            self.assertEqual(len(recipe), 1, recipe)
            with open(os.path.join(root, "image.iso"), "wb") as f:
                f.write(SAMPLE)
            true_sum = hashlib.sha256(SAMPLE).hexdigest().upper()
            warning = "sixsum-check: WARNING: "
            # name, published sum, verdicts, what standard error shows
            cases = [
                ("image.iso", true_sum, ["image.iso: OK"], []),
                ("image.iso", "0" * 64, ["image.iso: FAILED"],
                 [warning + "1 computed checksum did NOT match"]),
                ("image.iso", "", [],
                 ["sixsum-check: standard input: 1: improperly formatted line",
                  "sixsum-check: standard input: no properly formatted checksum lines found"]),
                ("missing.iso", true_sum, ["missing.iso: FAILED open or read"],
                 ["sixsum-check: missing.iso: No such file or directory",
                  warning + "1 listed file could not be read"]),
            ]
            for name, published, verdict, errors in cases:
                with self.subTest(name=name, published=published):
                    script = "@echo off\r\n" + "\r\n".join(
                        l.replace("image.iso", name)
                         .replace("PASTE THE PUBLISHED SHA-256 HERE", published)
                        for l in recipe) + "\r\nexit /b %ERRORLEVEL%\r\n"
                    with open(os.path.join(root, "check.cmd"), "w", newline="") as f:
                        f.write(script)
                    result = subprocess.run(["wine", "cmd", "/c", "check.cmd"], cwd=root,
                                            capture_output=True, stdin=subprocess.DEVNULL,
                                            env=dict(os.environ, WINEDEBUG="-all"))
                    self.assertEqual((result.stdout.decode().splitlines(),
                                      result.stderr.decode().splitlines(), result.returncode),
                                     (verdict, errors, 0 if verdict == ["image.iso: OK"] else 1))

    def test_exe_is_placed_at_random_and_runs_no_data(self):
        with unpacked_windows_zip() as (_, root):
            flags = pe_dll_characteristics(os.path.join(root, "sixsum.exe"))
        for name, bit in [("HIGH_ENTROPY_VA", 0x20), ("DYNAMIC_BASE", 0x40),
                          ("NX_COMPAT", 0x100)]:
            self.assertTrue(flags & bit, "%s not set in 0x%04x" % (name, flags))


def pe_dll_characteristics(path):
    """The DllCharacteristics field of a PE32+ image's optional header."""
    with open(path, "rb") as f:
        image = f.read(4096)
    pe = int.from_bytes(image[0x3C:0x40], "little")
    assert image[pe:pe + 4] == b"PE\0\0", "not a PE image"
    optional = pe + 24
    assert image[optional:optional + 2] == b"\x0b\x02", "not PE32+"
    return int.from_bytes(image[optional + 70:optional + 72], "little")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True, help="folder with the .deb and .tar.gz")
    parser.add_argument("--windows", help="folder with the Windows ZIP")
    ARGS = parser.parse_args()
    if ARGS.windows and "WINEPREFIX" not in os.environ:
        # Never the user's ~/.wine, whose server other programs share (tests/wine_server.sh).
        parser.error("set WINEPREFIX to the Windows tests' prefix (scripts/test-all.sh: "
                     "build/mingw/wine-prefix), with its server started")
    if not ARGS.windows:
        WindowsZip.__unittest_skip__ = True
        WindowsZip.__unittest_skip_why__ = "no --windows packages given"
    run_suite(__name__)


if __name__ == "__main__":
    main()
