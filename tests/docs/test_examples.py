#!/usr/bin/env python3
"""Runs the examples of README.md and of the manual page against the built tool, so that
neither can go stale.

    tests/docs/test_examples.py --tool build/release/sixsum --source-dir .

Marked examples only; README.md marks one with an HTML comment on the line before its code
block, the manual page with a roff comment before its .EX:

    <!-- example: session -->     .\\" example: session
    <!-- example: script -->      .\\" example: script

A session is commands after "$ " and what they print (standard output and error together),
compared exactly. Its last output line ending in "$" is output without a line end, followed
by the prompt; text after "  <- " is a note; frames outside our own sources ("  from " lines
not naming src/...) depend on the machine and are left out of the comparison.

A script is run with sh twice. In a folder of sample files, with a published SHA-256 in
$published (in upper case, to prove either case is accepted), it must exit 0, print no
MISMATCH and no FAILED, and every line of sixsum it produced, on standard output or in the
file it wrote, must be the true line of its file (from Python's hashlib and zlib). Then in
the same folder with a sixsum whose file vanishes just before it is opened (a real failure
of the real tool), it must exit with a status other than 0: recipes carry failures.

A script that runs sixsum-list is run a second time in a folder that also holds a link to
nowhere, a file that cannot be listed: it too must then exit with a status other than 0.

A script that checks with sixsum-check is also run on failing inputs: a listed file that is
missing, no published sum, a wrong sum on a last line without a line end, a wrong sum in a
list with CR LF line ends, and an empty list must each end with a status other than 0; the
same lists without the wrong sum (no last line end, CR LF) must pass, every file OK.
"""

import argparse
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from e2e_support import run_suite  # noqa: E402

ARGS = None
TIMEOUT = 60
SAMPLES = {
    "image.iso": bytes(range(256)) * 64,
    "file": b"abc",
    "notes.txt": b"",
    "with space.bin": b"\x00\xff" * 1000,
    "sub/deep.bin": b"deep\n" * 10,
}
# What the sample recipes write; never themselves checksummed.
OUTPUTS = {"SUMS", "SUMS0"}


def line_of(data, path):
    sums = ["%08x" % zlib.adler32(data), "%08x" % zlib.crc32(data)]
    sums += [hashlib.new(n, data).hexdigest() for n in ("md5", "sha1", "sha256", "sha512")]
    return " ".join(sums) + " " + path


def readme_examples(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    for i, line in enumerate(lines):
        marker = re.fullmatch(r"<!-- example: (session|script) -->", line.strip())
        if not marker:
            continue
        fence = lines[i + 1].strip()
        assert fence.startswith("```"), "%s:%d: no code block after the marker" % (path, i + 1)
        end = next(j for j in range(i + 2, len(lines)) if lines[j].strip() == "```")
        indent = len(lines[i + 1]) - len(lines[i + 1].lstrip())
        body = "\n".join(l[indent:] for l in lines[i + 2:end])
        found.append(("README.md:%d" % (i + 1), marker.group(1), body))
    return found


def roff_text(line):
    """The text a roff line of an .EX block shows."""
    for escape, text in [("\\-", "-"), ("\\(aq", "'"), ("\\e", "\\"), ("\\fI", ""),
                         ("\\fP", ""), ("\\fB", ""), ("\\fR", ""), ("\\&", "")]:
        line = line.replace(escape, text)
    return line


def manual_examples(path):
    document = os.path.relpath(path, ARGS.source_dir)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    found = []
    for i, line in enumerate(lines):
        marker = re.fullmatch(r'\.\\" example: (session|script)', line.strip())
        if not marker:
            continue
        start = next(j for j in range(i + 1, len(lines)) if lines[j] == ".EX")
        end = next(j for j in range(start, len(lines)) if lines[j] == ".EE")
        body = "\n".join(roff_text(l) for l in lines[start + 1:end])
        found.append(("%s:%d" % (document, i + 1), marker.group(1), body))
    return found


def make_samples(folder):
    """Writes the samples and a published SHA256SUMS; returns every file's content."""
    for name, data in SAMPLES.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    published = ""
    for name in ["image.iso", "with space.bin"]:
        digest = hashlib.sha256(SAMPLES[name]).hexdigest()
        published += "%s  %s\n" % (digest.upper() if name == "image.iso" else digest, name)
    with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
        f.write(published)
    return dict(SAMPLES, SHA256SUMS=published.encode())


def tool_folder(scratch, vanishing):
    """A folder for PATH whose sixsum is the tool, or the tool after its file is removed, and
    whose sixsum-check is the checker."""
    folder = os.path.join(scratch, "vanishing" if vanishing else "bin")
    os.makedirs(folder)
    for name, program in [("sixsum-check", ARGS.check_tool), ("sixsum-list", ARGS.list_tool)]:
        wrapper = os.path.join(folder, name)
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nexec \'%s\' "$@"\n' % program)
        os.chmod(wrapper, 0o755)
    target = os.path.join(folder, "sixsum")
    if vanishing:
        with open(target, "w") as f:
            f.write('#!/bin/sh\nrm -f -- "$1"\nexec %s "$@"\n' % " ".join(
                "'%s'" % w for w in ARGS.tool_words))
        os.chmod(target, 0o755)
    else:
        with open(target, "w") as f:
            f.write('#!/bin/sh\nexec %s "$@"\n' % " ".join("'%s'" % w for w in ARGS.tool_words))
        os.chmod(target, 0o755)
        # The crash probe, built beside the tool, for the sample crash report.
        probe = os.path.join(os.path.dirname(ARGS.tool_words[-1]), "sixsum_crash_probe")
        if os.path.exists(probe):
            os.symlink(probe, os.path.join(folder, "sixsum_crash_probe"))
    return folder


def run_sh(script, cwd, path_folder, published=None):
    env = dict(os.environ, PATH=path_folder + os.pathsep + os.environ["PATH"], LC_ALL="C")
    env.pop("published", None)
    if published is not None:
        env["published"] = published
    return subprocess.run(["sh", "-c", script], cwd=cwd, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL, timeout=TIMEOUT)


def sha256_records(text):
    """Lines as sha256sum writes them: (sum, path)."""
    return re.findall(r"^([0-9a-f]{64})  (.+)$", text, re.M)


def sixsum_records(text):
    """Records that look like lines of sixsum: six hex fields of the right widths, a path."""
    shape = re.compile(r"^[0-9a-f]{8} [0-9a-f]{8} [0-9a-f]{32} [0-9a-f]{40} [0-9a-f]{64} "
                       r"[0-9a-f]{128} ")
    return [r for r in re.split(r"[\n\0]", text) if shape.match(r)]


class Examples(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.examples = (readme_examples(os.path.join(ARGS.source_dir, "README.md")) +
                        manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum.1")) +
                        manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum-check.1")) +
                        manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum-list.1")))

    def test_each_document_has_examples_of_both_kinds(self):
        for document in ["README.md", "man/sixsum.1", "man/sixsum-check.1", "man/sixsum-list.1"]:
            kinds = {kind for where, kind, _ in self.examples if where.startswith(document)}
            self.assertEqual(kinds, {"session", "script"}, document)

    def test_sessions_show_what_the_tool_prints(self):
        for where, kind, body in self.examples:
            if kind != "session":
                continue
            with self.subTest(where=where), tempfile.TemporaryDirectory() as scratch:
                self.check_session(body, scratch)

    def check_session(self, body, scratch):
        bin_folder = tool_folder(scratch, vanishing=False)
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        steps = []
        for line in body.split("\n"):
            if line.startswith("$ "):
                steps.append([line[2:], []])
            else:
                self.assertTrue(steps, "output before the first command: %r" % line)
                steps[-1][1].append(line)
        for command, shown in steps:
            cwd = work
            if command.startswith("build/release/sixsum"):  # as started from the source tree
                command = "sixsum" + command[len("build/release/sixsum"):]
                cwd = ARGS.source_dir
            result = run_sh(command + " 2>&1", cwd, bin_folder)
            actual = result.stdout.decode("utf-8", "replace")
            expected = "\n".join(re.sub(r"\s+<- .*$", "", l) for l in shown)
            if expected.endswith("$"):
                expected = expected[:-1]  # the prompt follows: no line end
            elif expected:
                expected += "\n"
            self.assertEqual(self.comparable(actual), self.comparable(expected), command)

    @staticmethod
    def comparable(text):
        """Our own frames by their shape: each frame's file and function, in their order, but
        not what changes from run to run or with an edit elsewhere in the file: a crash
        frame's address, its line, and how often a recursion repeated its frame (it depends
        on the stack's size)."""
        kept = []
        for line in text.split("\n"):
            if line.startswith("  from ") and not line.startswith("  from src"):
                continue
            line = re.sub(r"^(  from src/\S+):\d+ in '", r"\1:N in '", line)
            crash_frame = re.match(r"\[0x[0-9a-f]+\] (.*)$", line)
            if crash_frame:
                if not re.search(r" at (?:src|tests)/", line):
                    continue
                line = re.sub(r":\d+( \(\d+ times\))?$",
                              lambda m: ":N" + (" (N times)" if m.group(1) else ""),
                              "[0x...] " + crash_frame.group(1))
            kept.append(line)
        return "\n".join(kept)

    def test_scripts_give_true_lines_and_carry_failures(self):
        published = hashlib.sha256(SAMPLES["image.iso"]).hexdigest().upper()
        for where, kind, body in self.examples:
            if kind != "script":
                continue
            with self.subTest(where=where), tempfile.TemporaryDirectory() as scratch:
                good = os.path.join(scratch, "good")
                contents = make_samples(good)
                tools = tool_folder(scratch, vanishing=False)
                result = run_sh(body, good, tools, published)
                out = result.stdout.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotRegex(out, "MISMATCH|FAILED")
                records = sixsum_records(out)
                single = sha256_records(out)
                for name in OUTPUTS | {"SHA256SUMS"}:
                    if os.path.exists(os.path.join(good, name)):
                        with open(os.path.join(good, name), encoding="utf-8") as f:
                            text = f.read()
                        records += sixsum_records(text)
                        single += sha256_records(text)
                for record in records:
                    path = record.split(" ", 6)[6]
                    name = os.path.normpath(path)
                    self.assertTrue(name in contents, "a line for no sample: " + record)
                    self.assertEqual(record, line_of(contents[name], path))
                for digest, path in single:
                    name = os.path.normpath(path)
                    self.assertTrue(name in contents, "a line for no sample: " + path)
                    self.assertEqual(digest, hashlib.sha256(contents[name]).hexdigest(), path)

                if USES_LIST.search(body):
                    bad = os.path.join(scratch, "unlistable")
                    make_samples(bad)
                    # A link to itself: a file that cannot be opened (a dangling link is
                    # only skipped with a warning, as a FIFO is).
                    os.symlink("loop", os.path.join(bad, "sub", "loop"))
                    result = run_sh(body, bad, tools, published)
                    self.assertNotEqual(result.returncode, 0,
                                        "a file sixsum-list could not list was lost:\n" + body)

                if not USES_SIXSUM.search(body):
                    continue  # a check alone: its failures are the next test's
                bad = os.path.join(scratch, "bad")
                make_samples(bad)
                result = run_sh(body, bad, tool_folder(scratch, vanishing=True), published)
                self.assertNotEqual(result.returncode, 0,
                                    "a failure of sixsum was lost:\n" + body)


# A script that runs sixsum itself, not only sixsum-check.
USES_SIXSUM = re.compile(r"\bsixsum\b(?!-)")
# A script that records with sixsum-list.
USES_LIST = re.compile(r"\bsixsum-list\b")
LISTED = ["image.iso", "with space.bin"]


def published_list(line_end="\n", wrong=None, last_end=True):
    """SHA256SUMS for the listed samples; wrong names one whose sum is off."""
    lines = []
    for name in LISTED:
        digest = "0" * 64 if name == wrong else hashlib.sha256(SAMPLES[name]).hexdigest()
        lines.append("%s  %s" % (digest, name))
    text = line_end.join(lines)
    return text + line_end if last_end else text


# (what, SHA256SUMS or None to keep it, $published or None to leave it unset, files to
# remove, whether the check must pass)
TRUE_SUM = hashlib.sha256(SAMPLES["image.iso"]).hexdigest()
FAILING_INPUTS = [
    ("a listed file missing", None, TRUE_SUM, LISTED, False),
    ("no sum", "  image.iso\n  with space.bin\n", None, [], False),
    ("a wrong sum on a last line without line end",
     published_list(wrong="with space.bin", last_end=False), "0" * 64, [], False),
    ("a wrong sum in a CR LF list", published_list("\r\n", wrong="image.iso"), "0" * 64, [],
     False),
    ("an empty list", "", "", [], False),
    ("no last line end", published_list(last_end=False), TRUE_SUM, [], True),
    ("CR LF line ends", published_list("\r\n"), TRUE_SUM.upper() + "\r", [], True),
]


class CheckRecipes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scripts = [
            (where, body) for where, kind, body in
            readme_examples(os.path.join(ARGS.source_dir, "README.md")) +
            manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum.1")) +
            manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum-check.1")) +
            manual_examples(os.path.join(ARGS.source_dir, "man", "sixsum-list.1"))
            if kind == "script" and "sixsum-check" in body and not USES_SIXSUM.search(body)
            and not USES_LIST.search(body)]

    def test_there_are_check_recipes(self):
        self.assertGreaterEqual(len(self.scripts), 3)

    def test_check_recipes_fail_on_failing_inputs(self):
        for where, body in self.scripts:
            for what, listed, published, removed, passes in FAILING_INPUTS:
                if passes and "$published" in body and published.endswith("\r"):
                    published = published[:-1]  # a value pasted with its CR is no sum
                with self.subTest(where=where, input=what), \
                        tempfile.TemporaryDirectory() as scratch:
                    folder = os.path.join(scratch, "work")
                    make_samples(folder)
                    if listed is not None:
                        with open(os.path.join(folder, "SHA256SUMS"), "w", newline="") as f:
                            f.write(listed)
                    for name in removed:
                        os.remove(os.path.join(folder, name))
                    result = run_sh(body, folder, tool_folder(scratch, vanishing=False),
                                    published)
                    out = result.stdout.decode("utf-8", "replace")
                    if passes:
                        self.assertEqual(result.returncode, 0, out + result.stderr.decode())
                        self.assertNotRegex(out, "FAILED")
                    else:
                        self.assertNotEqual(result.returncode, 0, out)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, help="the built sixsum")
    parser.add_argument("--check-tool", required=True, help="the built sixsum-check")
    parser.add_argument("--list-tool", required=True, help="the built sixsum-list")
    parser.add_argument("--source-dir", required=True)
    ARGS = parser.parse_args()
    ARGS.check_tool = os.path.abspath(ARGS.check_tool)
    ARGS.list_tool = os.path.abspath(ARGS.list_tool)
    ARGS.tool_words = [os.path.abspath(ARGS.tool)]
    ARGS.source_dir = os.path.abspath(ARGS.source_dir)
    run_suite(__name__)


if __name__ == "__main__":
    main()
