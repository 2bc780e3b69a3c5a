#!/usr/bin/env python3
"""End-to-end tests of the list checker: a table of lists, each with the verdicts, the
warnings and the exit status written out.

Sums come from Python's zlib and hashlib, never from the tools' own code. For lists that
sha256sum can read (SHA-256 lines of the GNU and BSD forms) the verdicts and the status are
also compared with `sha256sum -c --strict` run on the same list, when coreutils is there.
The command that runs the checker is a parameter, so the same table drives the native
program and the Windows executable under Wine:

    test_check.py --tool build/release/sixsum-check --platform posix
    test_check.py --tool "wine build/mingw/sixsum-check.exe" --platform win32
"""

import hashlib
import itertools
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import unittest
from dataclasses import dataclass, field

from e2e_support import (TIMEOUT, MappedWriter, Screen, applies, expected_line, parse_arguments,
                         preloaded, run, run_on_terminal, run_suite, under_valgrind)

TOOL = []
PLATFORM = "posix"
OPEN_HOOK = None  # the library that acts between two passes of a native run
SANITIZED = False  # a runtime of the build's own that no address-space limit suits
REFERENCE = shutil.which("sha256sum")
MAX_LINE = 256 * 1024  # kMaxListLine

FILES = {
    "a": b"abc",
    "b": b"the second file\n",
    "empty": b"",
    "with space": b"x" * 70_000,
    "big": bytes(range(256)) * 400,  # more than three of the tool's 32 KiB chunks
    "-": b"dash",  # a list never reads standard input for it
    "\U0001F600": b"smile",
}


# Names only a POSIX system can hold (Windows drops a name's trailing blanks).
POSIX_FILES = {"new\nline": b"nl", "back\\slash": b"bs", "ta\tb": b"tab", "cr\r": b"cr",
               " ": b"blank"}


def sha(name, algorithm="sha256"):
    return hashlib.new(algorithm, FILES.get(name, POSIX_FILES.get(name))).hexdigest()


def sixsum(name):
    """The line sixsum writes for the file, without a line end."""
    return expected_line(FILES[name], name)


def sixsum_renamed(name, new_name):
    """The file's sixsum line naming another file."""
    return sixsum(name)[:-len(name)] + new_name.encode()


def sixsum_with(name, field_index, value):
    """The file's sixsum line with one field replaced."""
    fields = sixsum(name).split(b" ", 6)
    fields[field_index] = value.encode()
    return b" ".join(fields)


def gnu(name, algorithm="sha256", marker=" "):
    return ("%s %s%s" % (sha(name, algorithm), marker, name)).encode()


TAGS = {"md5": "MD5", "sha1": "SHA1", "sha224": "SHA224", "sha256": "SHA256",
        "sha384": "SHA384", "sha512": "SHA512", "blake2b": "BLAKE2b"}
# As openssl dgst names them (OpenSSL 3), and the older names it still reads.
OPENSSL_TAGS = {"md5": "MD5", "sha1": "SHA1", "sha224": "SHA2-224", "sha256": "SHA2-256",
                "sha384": "SHA2-384", "sha512": "SHA2-512", "blake2b": "BLAKE2B-512"}


def bsd(name, algorithm="sha256"):
    return ("%s (%s) = %s" % (TAGS[algorithm], name, sha(name, algorithm))).encode()


def openssl(name, algorithm="sha256"):
    return ("%s(%s)= %s" % (OPENSSL_TAGS[algorithm], name, sha(name, algorithm))).encode()


def clear_signed(*body, end=b"\n"):
    """A clear-signed message around the lines (the signature is not a real one)."""
    escaped = [b"- " + line if line.startswith(b"-") else line for line in body]
    return lines(b"-----BEGIN PGP SIGNED MESSAGE-----", b"Hash: SHA256", b"", *escaped,
                 b"-----BEGIN PGP SIGNATURE-----", b"", b"iQEzBAEBCAAdFiEE",
                 b"=AbCd", b"-----END PGP SIGNATURE-----", end=end)


CLEAR_SIGNED_NOTE = ('sixsum-check: list: the OpenPGP signature was not verified '
                     '(gpg --verify "list" verifies it)')


def lines(*items, end=b"\n"):
    return b"".join(item + end for item in items)


def warning(text):
    return "sixsum-check: WARNING: " + text


def no_entry(first_bad=None):
    """What a list without one well-formed line gives on standard error."""
    named = ["sixsum-check: list: %d: improperly formatted line" % first_bad] if first_bad else []
    return named + ["sixsum-check: list: no properly formatted checksum lines found"]


# A list that cannot be opened is told as every open failure of the program is.
# A list that cannot be read, in the peers' words (sha256sum: NAME: REASON).
LIST_NOT_FOUND = "sixsum-check: %s: No such file or directory"
LIST_IS_FOLDER = "sixsum-check: %s: Is a directory"
# A listed file that cannot be read, in the words of sha256sum -c.
NOT_FOUND = "sixsum-check: %s: No such file or directory"
IS_DIRECTORY = "sixsum-check: %s: Is a directory"
DENIED = "sixsum-check: %s: Permission denied"
NOT_DIRECTORY = "sixsum-check: %s: Not a directory"
NOT_REGULAR = "sixsum-check: %s: not a regular file"
# Windows' own text, which the POSIX build gives for the same failure.
TOO_LONG = "sixsum-check: %s: File name too long"  # the system's words on Linux
COULD_NOT_READ = "1 listed file could not be read"
# As sha256sum -c --ignore-missing ends a list in which no file it read matched.
NONE_VERIFIED = "sixsum-check: list: no file was verified"
ZERO = "0" * 64


@dataclass
class Case:
    name: str
    list: bytes
    stdout: list
    stderr: list
    status: int
    options: list = field(default_factory=list)
    # sha256sum -c --strict reads the same list the same way: compare verdicts and status.
    reference: bool = False
    posix_only: bool = False  # a name Windows cannot hold
    blake2b: bool = False  # needs BLAKE2b in the build's libcrypto
    win32_only: bool = False  # a name only Windows gives a meaning (a device)
    # Standard error where the Windows build words a failure otherwise.
    win32_stderr: list = None


CASES = [
    # GNU lines, as sha256sum writes them.
    Case("gnu, all match", lines(gnu("a"), gnu("b")), ["a: OK", "b: OK"], [], 0,
         reference=True),
    Case("gnu, binary marker", lines(gnu("a", marker="*")), ["a: OK"], [], 0, reference=True),
    Case("gnu, one space only", lines(("%s a" % sha("a")).encode()), ["a: OK"], [], 0,
         reference=True),
    Case("gnu, upper-case sum", lines(gnu("a").upper().replace(b"  A", b"  a")), ["a: OK"], [],
         0, reference=True),
    Case("gnu, empty file and a name with a space", lines(gnu("empty"), gnu("with space")),
         ["empty: OK", "with space: OK"], [], 0, reference=True),
    Case("gnu, leading blanks, empty lines and comments",
         lines(b"# made by hand", b"", b"  " + gnu("a"), b"", gnu("b")),
         ["a: OK", "b: OK"], [], 0, reference=True),
    Case("gnu, an indented comment", lines(gnu("a"), b" # note"), ["a: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, a line of blanks alone", lines(gnu("a"), b" \t"), ["a: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, one mismatch", lines(("%s  a" % sha("b")).encode(), gnu("b")),
         ["a: FAILED", "b: OK"], [warning("1 computed checksum did NOT match")], 1,
         reference=True),
    Case("gnu, two mismatches", lines(("%s  a" % ZERO).encode(), ("%s  b" % ZERO).encode()),
         ["a: FAILED", "b: FAILED"], [warning("2 computed checksums did NOT match")], 1,
         reference=True),
    Case("gnu, missing file", lines(gnu("a"), ("%s  missing" % ZERO).encode()),
         ["a: OK", "missing: FAILED open or read"],
         [NOT_FOUND % "missing", warning("1 listed file could not be read")], 1,
         reference=True),
    Case("gnu, missing file ignored", lines(("%s  missing" % ZERO).encode(), gnu("a")),
         ["a: OK"], [], 0, options=["--ignore-missing"], reference=True),
    Case("gnu, only missing files ignored", lines(("%s  missing" % ZERO).encode()), [],
         ["sixsum-check: list: no file was verified"], 1, options=["--ignore-missing"],
         reference=True),
    Case("gnu, a directory", lines(("%s  dir" % ZERO).encode()), ["dir: FAILED open or read"],
         [IS_DIRECTORY % "dir", warning("1 listed file could not be read")], 1, reference=True),
    Case("gnu, last line without line end", gnu("a") + b"\n" + gnu("b"), ["a: OK", "b: OK"],
         [], 0, reference=True),
    Case("gnu, CRLF line ends", lines(gnu("a"), gnu("b"), end=b"\r\n"), ["a: OK", "b: OK"],
         [], 0, reference=True),
    Case("gnu, improperly formatted line", lines(gnu("a"), b"not a sum", gnu("b")),
         ["a: OK", "b: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, sum one digit short", lines(gnu("a")[1:]), [],
         no_entry(1), 1, reference=True),
    # sha256sum takes the second space for the name here.
    Case("gnu, no name", lines(sha("a").encode() + b" "), [], no_entry(1), 1),
    # As md5sum lists them: a name of blanks is a file's name.
    Case("gnu, a name of blanks", lines(gnu(" "), gnu(" ", marker="*"), gnu("a")),
         [" : OK", " : OK", "a: OK"], [], 0, reference=True, posix_only=True),
    Case("gnu, line longer than any valid one", lines(gnu("a"), b"f" * (MAX_LINE + 10), gnu("b")),
         ["a: OK", "b: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, longest line kept whole", lines(b"#" + b"x" * (MAX_LINE - 1), gnu("a")),
         ["a: OK"], [], 0, reference=True),
    Case("gnu, unknown escape", lines(b"\\" + gnu("a").replace(b"  a", b"  \\ta")), [],
         no_entry(1), 1),
    Case("gnu, quiet", lines(gnu("a"), ("%s  b" % ZERO).encode()), ["b: FAILED"],
         [warning("1 computed checksum did NOT match")], 1, options=["--quiet"],
         reference=True),
    Case("gnu, quiet and all match", lines(gnu("a"), gnu("b")), [], [], 0,
         options=["--quiet"], reference=True),
    Case("gnu, status", lines(gnu("a"), ("%s  b" % ZERO).encode()), [], [], 1,
         options=["--status"], reference=True),
    Case("gnu, status and all match", lines(gnu("a")), [], [], 0, options=["--status"],
         reference=True),
    # Lists without an entry.
    Case("empty list", b"", [], ["sixsum-check: list: no properly formatted checksum lines found"],
         1, reference=True),
    Case("only comments and empty lines", lines(b"# nothing", b"", b"#"), [],
         ["sixsum-check: list: no properly formatted checksum lines found"], 1, reference=True),
    # It starts with a zero byte: NUL-ended records, of which the first is empty.
    Case("binary junk", bytes(range(256)) * 3, [],
         no_entry(2), 1),
    # BSD lines.
    Case("bsd, all match", lines(bsd("a"), bsd("with space")), ["a: OK", "with space: OK"], [], 0,
         reference=True),
    Case("bsd, mismatch", lines(("SHA256 (a) = %s" % ZERO).encode()), ["a: FAILED"],
         [warning("1 computed checksum did NOT match")], 1, reference=True),
    Case("bsd, sum of the wrong length", lines(("SHA256 (a) = %s" % sha("a", "md5")).encode()),
         [], no_entry(1), 1,
         reference=True),
    Case("bsd, every digest", lines(*(bsd("a", algorithm) for algorithm in TAGS)),
         ["a: OK"] * len(TAGS), [], 0, blake2b=True),
    Case("openssl dgst, every digest", lines(*(openssl(name, algorithm)
                                                for name in ("a", "with space")
                                                for algorithm in OPENSSL_TAGS)),
         ["a: OK"] * len(OPENSSL_TAGS) + ["with space: OK"] * len(OPENSSL_TAGS), [], 0, blake2b=True),
    Case("openssl dgst, mismatch", lines(b"SHA2-256(a)= " + ZERO.encode()), ["a: FAILED"],
         [warning("1 computed checksum did NOT match")], 1),
] + [
    Case("gnu, %s" % algorithm, lines(gnu("a", algorithm), gnu("b", algorithm)),
         ["a: OK", "b: OK"], [], 0, reference=algorithm == "sha256",
         blake2b=algorithm == "blake2b")
    for algorithm in ("md5", "sha1", "sha224", "sha256", "sha384", "sha512", "blake2b")
] + [
    # 128 digits are SHA-512 or BLAKE2b-512: each file matches one of them.
    Case("gnu, sha512 and blake2b sums of 128 digits", lines(gnu("a", "sha512"),
                                                             gnu("b", "blake2b")),
         ["a: OK", "b: OK"], [], 0, blake2b=True),
    Case("gnu, 128 digits matching neither", lines(("%s  a" % ("0" * 128)).encode()),
         ["a: FAILED"], [warning("1 computed checksum did NOT match")], 1, blake2b=True),
    Case("bsd, blake2b tag is blake2b only", lines(("BLAKE2b (a) = %s" % sha("a", "sha512"))
                                                  .encode()),
         ["a: FAILED"], [warning("1 computed checksum did NOT match")], 1, blake2b=True),
    Case("unknown algorithm named", lines(gnu("a"), bsd("b"),
                                          b"TIGER (a) = " + b"0" * 48),
         ["a: OK", "b: OK"], ["sixsum-check: list: 3: unknown algorithm TIGER"], 1),
    Case("unknown algorithm, openssl form", lines(b"SM3(a)= " + b"0" * 64), [],
         ["sixsum-check: list: 1: unknown algorithm SM3",
          "sixsum-check: list: no properly formatted checksum lines found"], 1),
    # The first untagged line fixes the sum's length and the separator, as sha256sum -c does.
    Case("gnu, a second length after the first", lines(gnu("a", "sha256"), gnu("b", "md5")),
         ["a: OK"], ["sixsum-check: list: 2: improperly formatted line",
                     warning("1 line is improperly formatted")], 1),
    Case("gnu, damaged sha256 sum is no md5 line",
         lines(sha("a")[:32].encode() + b" " + sha("a")[32:].encode() + b"  a"), [],
         no_entry(1), 1, options=["--ignore-missing"], reference=True),
    Case("gnu, damaged sum after a good line",
         lines(gnu("b", "md5"), sha("a")[:32].encode() + b" " + sha("a")[32:].encode() + b"  a"),
         ["b: OK"], ["sixsum-check: list: 2: improperly formatted line",
                     warning("1 line is improperly formatted")], 1, options=["--ignore-missing"]),
    Case("gnu, one space then two", lines(gnu("a", marker=""), gnu("b")),
         ["a: OK", " b: FAILED open or read"],
         [NOT_FOUND % " b", warning("1 listed file could not be read")], 1, reference=True),
    Case("gnu, two spaces then one", lines(gnu("a"), gnu("b", marker="")), ["a: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, binary mark then one space", lines(gnu("a", marker="*"), gnu("b", marker="")),
         ["a: OK"], ["sixsum-check: list: 2: improperly formatted line",
                     warning("1 line is improperly formatted")], 1, reference=True),
    Case("gnu, one space then a binary mark", lines(gnu("b", marker=""), gnu("a", marker="*")),
         ["b: OK", "*a: FAILED open or read"],
         [NOT_FOUND % "*a", warning("1 listed file could not be read")], 1, reference=True,
         posix_only=True),
    Case("gnu, a name - is the file named -", lines(gnu("-")), ["-: OK"], [], 0),
    # Encodings Windows tools write.
    Case("utf-8 byte-order mark", b"\xef\xbb\xbf" + lines(gnu("a"), gnu("b")),
         ["a: OK", "b: OK"], [], 0),
    Case("utf-16le with its mark", b"\xff\xfe" + lines(gnu("a"), bsd("with space"),
                                                     end=b"\r\n").decode().encode("utf-16-le"),
         ["a: OK", "with space: OK"], [], 0),
    Case("utf-16be with its mark", b"\xfe\xff" + lines(gnu("a"), sixsum("b"))
         .decode().encode("utf-16-be"), ["a: OK", "b: OK"], [], 0),
    Case("utf-16le, a name outside the basic plane", b"\xff\xfe" + lines(
        gnu("\U0001F600"))
         .decode().encode("utf-16-le"), ["\U0001F600: OK"], [], 0),
    Case("utf-16le, a mismatch still fails", b"\xff\xfe" + lines(("%s  a" % ZERO).encode())
         .decode().encode("utf-16-le"), ["a: FAILED"],
         [warning("1 computed checksum did NOT match")], 1),
    # OpenPGP clear-signed lists: the armour skipped, the signature not verified.
    Case("clear-signed list", clear_signed(gnu("a"), gnu("b")), ["a: OK", "b: OK"],
         [CLEAR_SIGNED_NOTE], 0),
    Case("clear-signed list, dash-escaped lines and CRLF",
         clear_signed(gnu("a"), end=b"\r\n").replace(gnu("a"), b"- " + gnu("a")),
         ["a: OK"], [CLEAR_SIGNED_NOTE], 0),
    Case("clear-signed list, a mismatch", clear_signed(("%s  a" % ZERO).encode()), ["a: FAILED"],
         [CLEAR_SIGNED_NOTE, warning("1 computed checksum did NOT match")], 1),
    Case("clear-signed list, the signature never ends",
         clear_signed(gnu("a")).replace(b"-----END PGP SIGNATURE-----\n", b"") +
         lines(("%s  b" % ZERO).encode()), ["a: OK"],
         [CLEAR_SIGNED_NOTE, "sixsum-check: list: 9: improperly formatted line",
          warning("1 line is improperly formatted")], 1),
    # What follows the signature was not signed: never checked, and the run fails.
    Case("clear-signed list, a line appended after the signature",
         clear_signed(gnu("a")) + lines(b"", gnu("b")), ["a: OK"],
         [CLEAR_SIGNED_NOTE, "sixsum-check: list: 11: improperly formatted line",
          warning("1 line is improperly formatted")], 1),
    # Lists joined with cat: a NUL-ended record then lines, whose lines are entries.
    Case("a NUL-ended record, then lines", gnu("a") + b"\0" + lines(
        *(("%s  b" % ZERO).encode() for _ in range(1000))), ["a: OK"],
         ["sixsum-check: list: 2: improperly formatted line",
          warning("1 line is improperly formatted")], 1, options=["--ignore-missing"]),
    Case("lines, then a NUL-ended record", lines(("%s  b" % ZERO).encode(), gnu("a")) +
         gnu("a") + b"\0", [],
         no_entry(1), 1, options=["--ignore-missing"]),
    Case("a comment in a NUL-ended list ends at its line end",
         b"# made by hand\n" + ("%s  b" % ZERO).encode() + b"\0" + gnu("a") + b"\0",
         ["b: FAILED", "a: OK"], [warning("1 computed checksum did NOT match")], 1),

    Case("md5 sum given for a sha256 file name", lines(("%s  a" % sha("b", "md5")).encode()),
         ["a: FAILED"], [warning("1 computed checksum did NOT match")], 1),
    # sixsum lines: all six checked.
    Case("sixsum, all match", lines(sixsum("a"), sixsum("empty"), sixsum("with space"),
                                    sixsum("big")),
         ["a: OK", "empty: OK", "with space: OK", "big: OK"], [], 0),
    Case("sixsum, CRLF and no last line end", sixsum("a") + b"\r\n" + sixsum("b") + b"\r\n" +
         sixsum("big"), ["a: OK", "b: OK", "big: OK"], [], 0),
    Case("sixsum, upper-case fields", lines(sixsum("b").upper().replace(b" B", b" b")),
         ["b: OK"], [], 0),
    Case("sixsum, missing file", lines(sixsum_renamed("a", "missing")),
         ["missing: FAILED open or read"],
         [NOT_FOUND % "missing", warning("1 listed file could not be read")], 1),
    Case("sixsum, a field short", lines(sixsum_with("a", 3, sha("a", "sha1")[1:])), [],
         no_entry(1), 1),
    Case("sixsum and gnu mixed", lines(sixsum("a"), gnu("b"), bsd("big", "md5")),
         ["a: OK", "b: OK", "big: OK"], [], 0),
] + [
    # Each of the six fields wrong on its own fails the file.
    Case("sixsum, field %d wrong" % (index + 1),
         lines(sixsum_with("big", index, "0" * len(sixsum("big").split(b" ")[index]))),
         ["big: FAILED"], [warning("1 computed checksum did NOT match")], 1)
    for index in range(6)
] + [
    # Names only POSIX file systems hold: shown escaped, as sixsum's messages show paths.
    # Verdicts name files as sha256sum -c does: a name with a line end gets a leading
    # backslash and its backslashes doubled; a backslash alone changes nothing. A control
    # character is never written raw, where sha256sum would: the name is escaped the same way.
    Case("gnu, escaped name with a line end",
         lines(b"\\" + ("%s  new\\nline" % hashlib.sha256(b"nl").hexdigest()).encode()),
         ["\\new\\nline: OK"], [], 0, posix_only=True, reference=True),
    Case("gnu, escaped backslash", lines(b"\\" + ("%s  back\\\\slash" %
                                                   hashlib.sha256(b"bs").hexdigest()).encode()),
         ["back\\slash: OK"], [], 0, posix_only=True, reference=True),
    Case("sixsum, a tab in the name", lines(expected_line(b"tab", "ta\tb")), ["\\ta\\tb: OK"],
         [], 0, posix_only=True),
    Case("bsd, escaped name", lines(b"\\SHA256 (back\\\\slash) = " +
                                    hashlib.sha256(b"bs").hexdigest().encode()),
         ["back\\slash: OK"], [], 0, posix_only=True),
    Case("sixsum, NUL-ended records with a line end and a carriage return in names",
         lines(expected_line(b"nl", "new\nline"), expected_line(b"cr", "cr\r"), end=b"\0"),
         ["\\new\\nline: OK", "\\cr\\r: OK"], [], 0, posix_only=True),
]

# Lists written by hand or by someone hostile: every line gets a verdict or counts as
# improperly formatted, and names reach the terminal escaped.
HOSTILE = b"\x1b[31m\xff../x"
CASES += [
    Case("sixsum, NUL-ended records", lines(sixsum("a"), sixsum("with space"), end=b"\0"),
         ["a: OK", "with space: OK"], [], 0),
    Case("gnu, NUL-ended records", lines(gnu("a"), gnu("b"), end=b"\0"), ["a: OK", "b: OK"],
         [], 0),
    # Past the first line's longest length without a zero byte, the list is one of lines;
    # a zero byte then is in no name.
    Case("a zero byte inside a line", lines(b"#" + b"x" * (MAX_LINE - 1), gnu("a"),
                                            gnu("b") + b"\0x"), ["a: OK"],
         ["sixsum-check: list: 3: improperly formatted line",
          warning("1 line is improperly formatted")], 1),
    Case("a name with an escape sequence, a byte that is no UTF-8 and ../",
         lines(("%s  " % ZERO).encode() + HOSTILE), ["\\\\e[31m\\xFF../x: FAILED open or read"],
         [NOT_FOUND % "\\\\e[31m\\xFF../x", warning("1 listed file could not be read")], 1,
         posix_only=True),
    Case("a name of 40 000 bytes", lines(("%s  " % ZERO).encode() + b"n" * 40_000),
         ["n" * 40_000 + ": FAILED open or read"],
         [TOO_LONG % ("n" * 40_000), warning("1 listed file could not be read")], 1,
         posix_only=True),
]

# Missing means missing: --ignore-missing passes over a name that does not exist, and over
# nothing else. A name that cannot be opened for another reason is a file left unchecked.
def too_long(name):
    """The system's words for a name too long: Linux's, Windows' own, or Wine's."""
    return re.compile(re.escape("sixsum-check: %s: " % name) +
                      r"(File name too long|The filename or extension is too long\.|"
                      r"File name is too long\.)$")


LONG_NAME = "n" * 5000
LONG_COMPONENT = "c" * 300 + "/x"
CASES += [
    Case("a name of 5 000 bytes, missing files ignored",
         lines(("%s  %s" % (ZERO, LONG_NAME)).encode()), [LONG_NAME + ": FAILED open or read"],
         [too_long(LONG_NAME), warning(COULD_NOT_READ), NONE_VERIFIED], 1,
         options=["--ignore-missing"],
         reference=True),
    Case("a name part of 300 bytes, missing files ignored",
         lines(("%s  %s" % (ZERO, LONG_COMPONENT)).encode()),
         [LONG_COMPONENT + ": FAILED open or read"],
         [too_long(LONG_COMPONENT), warning(COULD_NOT_READ), NONE_VERIFIED], 1,
         options=["--ignore-missing"],
         reference=True),
    Case("a name through a file, missing files ignored", lines(("%s  a/x" % ZERO).encode()),
         ["a/x: FAILED open or read"],
         [NOT_DIRECTORY % "a/x", warning(COULD_NOT_READ), NONE_VERIFIED], 1,
         options=["--ignore-missing"], reference=True),
    Case("a missing folder on the way, missing files ignored",
         lines(("%s  nowhere/x" % ZERO).encode(), gnu("a")), ["a: OK"], [], 0,
         options=["--ignore-missing"], reference=True),
    Case("a name with a line end that does not exist",
         lines(b"\\" + ("%s  no\\nline" % ZERO).encode()), ["\\no\\nline: FAILED open or read"],
         [NOT_FOUND % "\\no\\nline", warning(COULD_NOT_READ)], 1, posix_only=True,
         reference=True),
    # Windows holds no line end in a name: the name is invalid there, not missing.
    Case("a name with a line end, missing files ignored",
         lines(b"\\" + ("%s  no\\nline" % ZERO).encode()), ["\\no\\nline: FAILED open or read"],
         # The system's text: Windows' own, or Wine's.
         [re.compile(r"sixsum-check: \\no\\nline: (The filename, directory name, or volume "
                     r"label syntax is incorrect|Invalid name)\."), warning(COULD_NOT_READ),
          NONE_VERIFIED], 1,
         options=["--ignore-missing"], win32_only=True),
    # Only files and block devices are read: a device or a FIFO is refused before a read.
    Case("the null device", lines(("%s  NUL" % ZERO).encode()), ["NUL: FAILED open or read"],
         [NOT_REGULAR % "NUL", warning(COULD_NOT_READ)], 1, win32_only=True),
]



def text_lines(data: bytes):
    return data.decode("utf-8", "replace").split("\n")[:-1] if data else []


class CheckTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sixsum-check-e2e-")
        files = dict(FILES)
        if PLATFORM == "posix":
            files.update(POSIX_FILES)
        for name, data in files.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(self.dir, "dir"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write_list(self, data: bytes, name="list"):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)
        return name

    def assert_run(self, result, stdout, stderr, status):
        """stderr's lines are texts, or patterns for a text the system words."""
        self.assertEqual(text_lines(result.stdout), stdout)
        shown = text_lines(result.stderr)
        self.assertEqual(len(shown), len(stderr), shown)
        for line, expected in zip(shown, stderr):
            if isinstance(expected, re.Pattern):
                self.assertRegex(line, expected)
            else:
                self.assertEqual(line, expected)
        self.assertEqual(result.returncode, status)
        self.assertTrue(result.stdout == b"" or result.stdout.endswith(b"\n"))


_BLAKE2B = []


def blake2b_available(directory):
    """Whether the build's libcrypto has BLAKE2b (the Windows build's may be built without
    it): asked of the tool itself, once."""
    if not _BLAKE2B:
        listed = os.path.join(directory, "blake2b-probe")
        with open(listed, "wb") as f:
            f.write(lines(b"BLAKE2b (a) = " + b"0" * 128))
        result = run(["blake2b-probe"], directory)
        _BLAKE2B.append(b"Unsupported digest algorithm" not in result.stderr)
    return _BLAKE2B[0]


class ListTable(CheckTestCase):
    def test_cases(self):
        skipped = []
        for case in CASES:
            if case.posix_only and PLATFORM != "posix":
                continue
            if case.win32_only and PLATFORM != "win32":
                continue
            if case.blake2b and not blake2b_available(self.dir):
                skipped.append(case.name)
                continue
            stderr = case.stderr
            if PLATFORM == "win32" and case.win32_stderr is not None:
                stderr = case.win32_stderr
            with self.subTest(case.name):
                listed = self.write_list(case.list)
                self.assert_run(run(case.options + [listed], self.dir),
                                case.stdout, stderr, case.status)
        if skipped:
            self.skipTest("no BLAKE2b in this build's libcrypto: " + "; ".join(skipped))

    @applies(lambda: REFERENCE is not None, "needs coreutils' sha256sum")
    def test_verdicts_and_status_as_sha256sum(self):
        # --strict: an improperly formatted line fails the check, as it always does here.
        for case in CASES:
            if not case.reference or case.win32_only:
                continue
            with self.subTest(case.name):
                listed = self.write_list(case.list)
                ours = run(case.options + [listed], self.dir)
                theirs = subprocess.run([REFERENCE, "-c", "--strict"] + case.options + [listed],
                                        cwd=self.dir, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=TIMEOUT)
                self.assertEqual(text_lines(ours.stdout), text_lines(theirs.stdout))
                self.assertEqual(ours.returncode, theirs.returncode)


class Lists(CheckTestCase):
    @applies(lambda: PLATFORM == "posix" and not SANITIZED and not under_valgrind(TOOL),
             "an address-space limit needs the native build without a runtime of its own")
    def test_a_giant_line_reads_in_bounded_memory(self):
        # A list of a gigabyte whose first line is one giant run of bytes, then a good line,
        # read from a pipe under an address-space limit of a quarter of that: a checker that
        # held the line whole could not go on.
        limit = 256 << 20

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        process = subprocess.Popen(TOOL + ["-"], cwd=self.dir, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=limited)
        block = b"f" * (1 << 20)

        def feed():
            try:
                for _ in range(1024):
                    process.stdin.write(block)
                process.stdin.write(b"\n" + gnu("a") + b"\n")
            except BrokenPipeError:
                pass  # the checker gave up reading: what it wrote says why
            finally:
                try:
                    process.stdin.close()
                except BrokenPipeError:
                    pass
        feeder = threading.Thread(target=feed)
        feeder.start()
        stdout, stderr = process.stdout.read(), process.stderr.read()
        feeder.join()
        status = process.wait(timeout=TIMEOUT)
        self.assertEqual((status, stdout.decode(), stderr.decode().split("\n")[0]),
                         (1, "a: OK\n",
                          "sixsum-check: standard input: 1: improperly formatted line"))

    def test_list_from_standard_input(self):
        for args in ([], ["-"]):
            with self.subTest(args=args):
                self.assert_run(run(args, self.dir, input=lines(gnu("a"), sixsum("b"))),
                                ["a: OK", "b: OK"], [], 0)

    def test_no_list_and_nothing_on_standard_input(self):
        self.assert_run(run([], self.dir), [],
                        ["sixsum-check: standard input: no properly formatted checksum lines "
                         "found"], 1)

    def test_several_lists_each_must_pass(self):
        good = self.write_list(lines(gnu("a")), "good")
        bad = self.write_list(lines(("%s  b" % ZERO).encode()), "bad")
        self.assert_run(run([good, good], self.dir), ["a: OK", "a: OK"], [], 0)
        self.assert_run(run([good, bad], self.dir), ["a: OK", "b: FAILED"],
                        [warning("1 computed checksum did NOT match")], 1)
        empty = self.write_list(b"", "empty-list")
        self.assert_run(run([good, empty], self.dir), ["a: OK"],
                        ["sixsum-check: empty-list: no properly formatted checksum lines found"],
                        1)

    def test_a_list_that_cannot_be_read(self):
        good = self.write_list(lines(gnu("a")), "good")
        self.assert_run(run(["no-such-list", good], self.dir), ["a: OK"],
                        [LIST_NOT_FOUND % "no-such-list"], 1)
        self.assert_run(run(["dir"], self.dir), [], [LIST_IS_FOLDER % "dir"], 1)
        # The words are sha256sum's where it says the same thing.
        theirs = subprocess.run(["sha256sum", "-c", "no-such-list"], executable=REFERENCE,
                                cwd=self.dir, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(text_lines(theirs.stderr),
                         [(LIST_NOT_FOUND % "no-such-list").replace("sixsum-check", "sha256sum")])

    @applies(lambda: PLATFORM == "posix", "closes a descriptor before the program starts")
    def test_standard_input_closed(self):
        result = run(["-"], self.dir, stdin=None, preexec_fn=lambda: os.close(0))
        self.assertEqual((text_lines(result.stdout), text_lines(result.stderr), result.returncode),
                         ([], ["sixsum-check: standard input: Bad file descriptor"], 1))

    def test_options_after_lists_and_after_double_dash(self):
        good = self.write_list(lines(gnu("a")), "good")
        self.assert_run(run([good, "--quiet"], self.dir), [], [], 0)
        self.write_list(lines(gnu("b")), "--quiet")
        self.assert_run(run(["--", "--quiet"], self.dir), ["b: OK"], [], 0)


# The lists the peers write, made here with the peers themselves: each tool's command, and
# whether sha256sum -c reads its list too.
PEER_LISTS = [
    (["b2sum"], False),  # the tools whose lists need BLAKE2b: b2sum and -blake2b512
    (["b2sum", "--tag"], False),
    (["sha224sum"], False),
    (["sha224sum", "--tag"], False),
    (["sha384sum"], False),
    (["sha384sum", "--tag"], False),
    (["sha512sum"], False),
    (["sha256sum", "--tag"], True),
    (["openssl", "dgst", "-sha256"], False),
    (["openssl", "sha256"], False),
    (["openssl", "dgst", "-md5"], False),
    (["openssl", "dgst", "-blake2b512"], False),
    (["openssl", "dgst", "-sha384"], False),
]


class PeerLists(CheckTestCase):
    def test_lists_the_peers_write(self):
        names = ["a", "b", "empty", "with space"]
        skipped = []
        for command, reference in PEER_LISTS:
            with self.subTest(" ".join(command)):
                if shutil.which(command[0]) is None:
                    skipped.append(command[0])
                    continue
                if ("b2sum" in command or "-blake2b512" in command) and \
                        not blake2b_available(self.dir):
                    skipped.append(" ".join(command) + " (no BLAKE2b in libcrypto)")
                    continue
                made = subprocess.run(command + names, cwd=self.dir, stdout=subprocess.PIPE,
                                      check=True, timeout=TIMEOUT).stdout
                listed = self.write_list(made)
                self.assert_run(run([listed], self.dir), [n + ": OK" for n in names], [], 0)
                if command == ["sha512sum"] and not blake2b_available(self.dir):
                    # 128 digits matching no SHA-512 might be BLAKE2b's: unreadable there.
                    skipped.append("sha512sum with a changed file (no BLAKE2b in libcrypto)")
                    continue
                # A file changed after the list was made is FAILED, the others still OK.
                with open(os.path.join(self.dir, "b"), "ab") as f:
                    f.write(b"!")
                try:
                    self.assert_run(run([listed], self.dir),
                                    ["a: OK", "b: FAILED", "empty: OK", "with space: OK"],
                                    [warning("1 computed checksum did NOT match")], 1)
                finally:
                    with open(os.path.join(self.dir, "b"), "wb") as f:
                        f.write(FILES["b"])
                if reference and REFERENCE is not None:
                    theirs = subprocess.run([REFERENCE, "-c", "--strict", listed], cwd=self.dir,
                                            stdout=subprocess.PIPE, timeout=TIMEOUT)
                    self.assertEqual(theirs.returncode, 0)
        if skipped:
            self.skipTest("not here: " + ", ".join(sorted(set(skipped))))


class AnsiCodePage(CheckTestCase):
    """A line that is not UTF-8 is read in the ANSI code page on Windows (Windows-1252 where
    Wine runs in an English or Western European locale); elsewhere its bytes are the name."""

    def test_a_line_that_is_not_utf8(self):
        with open(os.path.join(self.dir, "caf\u00e9"), "wb") as f:
            f.write(b"coffee")
        listed = self.write_list(lines(hashlib.sha256(b"coffee").hexdigest().encode() +
                                       b"  caf\xe9"))
        result = run([listed], self.dir)
        if PLATFORM == "win32":
            self.assert_run(result, ["caf\u00e9: OK"], [], 0)
        else:
            # A byte that is no UTF-8 is escaped, and the name marked as escaped.
            self.assert_run(result, ["\\caf\\xE9: FAILED open or read"],
                            [NOT_FOUND % "\\caf\\xE9", warning("1 listed file could not be read")],
                            1)


class WhatIsRead(CheckTestCase):
    """Only files and block devices are read; whatever else a name gives is told apart."""

    # A run that waited on a FIFO or read /dev/zero would not end within this.
    QUICK = 20

    @applies(lambda: PLATFORM == "posix", "FIFOs and /dev/zero are POSIX's")
    def test_fifo_and_character_devices_are_refused_at_once(self):
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        # Held open for writing and never written: a reader of it would wait for ever.
        holder = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            listed = self.write_list(lines(("%s  fifo" % ZERO).encode(),
                                           ("%s  /dev/zero" % ZERO).encode(),
                                           expected_line(b"", "/dev/zero"),
                                           ("%s  /dev/null" % sha("empty")).encode()))
            result = run([listed], self.dir, timeout=self.QUICK)
        finally:
            os.close(holder)
        self.assert_run(result, [name + ": FAILED open or read"
                                 for name in ("fifo", "/dev/zero", "/dev/zero", "/dev/null")],
                        [NOT_REGULAR % name for name in ("fifo", "/dev/zero", "/dev/zero",
                                                         "/dev/null")] +
                        [warning("4 listed files could not be read")], 1)

    @applies(lambda: PLATFORM == "posix", "loop devices are Linux's")
    def test_a_block_device_is_read(self):
        losetup = shutil.which("losetup") or shutil.which("losetup", path="/sbin:/usr/sbin")
        if losetup is None:
            self.skipTest("needs losetup to attach a disk image")
        data = bytes(range(256)) * 256  # whole 512-byte sectors
        image = os.path.join(self.dir, "image")
        with open(image, "wb") as f:
            f.write(data)
        attached = subprocess.run([losetup, "--find", "--show", image], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        if attached.returncode != 0:
            self.skipTest("no loop device can be attached here: "
                          + attached.stderr.decode(errors="replace").strip())
        device = attached.stdout.decode().strip()
        try:
            if not os.access(device, os.R_OK):
                self.skipTest("the loop device %s cannot be read" % device)
            listed = self.write_list(lines(("%s  %s" % (hashlib.sha256(data).hexdigest(),
                                                        device)).encode(),
                                           expected_line(data, device)))
            self.assert_run(run([listed], self.dir, timeout=self.QUICK),
                            [device + ": OK", device + ": OK"], [], 0)
        finally:
            subprocess.run([losetup, "--detach", device], timeout=TIMEOUT)

    @applies(lambda: PLATFORM == "posix", "file modes are POSIX's")
    def test_permission_denied(self):
        locked = os.path.join(self.dir, "locked")
        with open(locked, "wb") as f:
            f.write(b"x")
        os.chmod(locked, 0)
        listed = self.write_list(lines(("%s  locked" % ZERO).encode()))
        as_user = None
        if os.geteuid() == 0:
            # Root reads every file: the checker runs as nobody, who may read the list only.
            nobody = 65534
            os.chmod(self.dir, 0o755)
            os.chmod(os.path.join(self.dir, listed), 0o644)
            if not os.access(TOOL[0], os.X_OK):
                self.skipTest("the tool cannot be run as another user")

            def as_user():
                os.setgid(nobody)
                os.setuid(nobody)
        self.assert_run(run(["--ignore-missing", listed], self.dir, preexec_fn=as_user),
                        ["locked: FAILED open or read"],
                        [DENIED % "locked", warning(COULD_NOT_READ), NONE_VERIFIED], 1)


class AsTheirPeers(CheckTestCase):
    @applies(lambda: PLATFORM == "posix" and REFERENCE is not None,
             "names with a line end are POSIX's; needs coreutils' sha256sum")
    def test_names_shown_byte_for_byte_as_sha256sum_shows_them(self):
        names = ["back\\slash", "new\nline", "both\\and\nline", "plain"]
        for name in names:
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(name.encode())
        written = subprocess.run([REFERENCE, "--"] + names, cwd=self.dir,
                                 stdout=subprocess.PIPE, check=True, timeout=TIMEOUT).stdout
        # A mismatch and a missing file with the same kinds of names.
        written += b"\\%s  wrong\\\\one\\nline\n" % ZERO.encode()
        os.rename(os.path.join(self.dir, "new\nline"), os.path.join(self.dir, "wrong\\one\nline"))
        listed = self.write_list(written)
        ours = run([listed], self.dir)
        theirs = subprocess.run([REFERENCE, "-c", listed], cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(ours.stdout, theirs.stdout)
        self.assertIn(b"\\new\\nline: FAILED open or read\n", ours.stdout)
        self.assertEqual(ours.returncode, theirs.returncode)


class WriteErrors(CheckTestCase):
    """Verdicts that cannot be written end the run with one message and status 1."""

    @applies(lambda: PLATFORM == "posix" and os.path.exists("/dev/full"), "needs /dev/full")
    def test_standard_output_full(self):
        listed = self.write_list(lines(gnu("a"), gnu("b")))
        with open("/dev/full", "wb") as full:
            result = run([listed], self.dir, stdout=full)
        self.assertEqual((text_lines(result.stderr), result.returncode),
                         (["sixsum-check: write error: No space left on device"], 1))

    @applies(lambda: PLATFORM == "posix", "SIGPIPE is a POSIX signal")
    def test_a_reader_that_has_gone(self):
        # As the peers end: by SIGPIPE where it has its default action, else a write error.
        listed = self.write_list(lines(gnu("a"), gnu("b")))
        ignoring = lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        for name, kwargs, expected in [
                ("SIGPIPE as the system leaves it", {}, (-signal.SIGPIPE, [])),
                ("SIGPIPE ignored", {"preexec_fn": ignoring},
                 (1, ["sixsum-check: write error: Broken pipe"]))]:
            with self.subTest(name):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    result = run([listed], self.dir, stdout=writer, **kwargs)
                finally:
                    os.close(writer)
                self.assertEqual((result.returncode, text_lines(result.stderr)), expected)

    @applies(lambda: PLATFORM == "posix", "closes a descriptor before the program starts")
    def test_standard_output_closed(self):
        listed = self.write_list(lines(gnu("a")))
        result = run([listed], self.dir, stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual((text_lines(result.stderr), result.returncode),
                         (["sixsum-check: write error: Bad file descriptor"], 1))
        # With nothing to write, nothing fails.
        result = run(["--status", listed], self.dir, stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual((result.stderr, result.returncode), (b"", 0))


class Summary(CheckTestCase):
    """On a terminal the check ends with one line of what every list gave and the time; a
    standard error that is no terminal stays as sha256sum -c leaves it (the tables above)."""

    @applies(lambda: PLATFORM == "posix", "a terminal of a POSIX system")
    def test_one_line_after_the_verdicts_on_a_terminal(self):
        good = self.write_list(lines(gnu("a"), gnu("b")), "good")
        mixed = self.write_list(lines(gnu("a"), *(("%s  %s" % (ZERO, name)).encode()
                                                  for name in ("b", "nowhere", "dir"))), "mixed")
        cases = [([good], r"2 files OK in \d+:\d\d"),
                 ([good, mixed], r"1 FAILED, 1 missing, 1 unreadable, 3 OK in \d+:\d\d"),
                 (["--quiet", good], r"2 files OK in \d+:\d\d")]
        for args, summary in cases:
            with self.subTest(args):
                status, shown = run_on_terminal(TOOL + args, cwd=self.dir)
                screen = Screen(shown).lines()
                self.assertRegex(screen[-1], "^sixsum-check: " + summary + "$")
                self.assertEqual(status, 0 if args[-1] == good else 1)
        # --status writes nothing, on a terminal too.
        status, shown = run_on_terminal(TOOL + ["--status", mixed], cwd=self.dir)
        self.assertEqual((status, Screen(shown).lines()), (1, []))


class Options(CheckTestCase):
    def test_unknown_option(self):
        unknown = "unrecognized option '%s'"
        for option, words in [("--bogus", unknown), ("-x", "invalid option -- 'x'"),
                              ("-cx", "invalid option -- 'x'"), ("--QUIET", unknown),
                              ("--quiet=yes", "option '--quiet' doesn't allow an argument"),
                              ("--st", "option '--st' is ambiguous; possibilities: "
                                       "'--status' '--strict'")]:
            with self.subTest(option):
                self.assert_run(run([option, "list"], self.dir), [],
                                ["sixsum-check: " + (words.replace("%s", option)),
                                 "Try 'sixsum-check --help' for more information."], 1)

    def test_the_options_sha256sum_users_type(self):
        # As scripts written for sha256sum -c type them: -c, --check and --strict change
        # nothing, -w names every improperly formatted line, and a long option may be cut
        # short where no other shares the start.
        listed = self.write_list(lines(gnu("a"), b"junk", gnu("b"), b"more junk"))
        first = "sixsum-check: list: 2: improperly formatted line"
        every = [first, "sixsum-check: list: 4: improperly formatted line"]
        warned = [warning("2 lines are improperly formatted")]
        for options, errors in [([], [first]), (["-c"], [first]), (["--check", "--strict"], [first]),
                                (["-c", "--stri"], [first]), (["-w"], every), (["-cw"], every),
                                (["--warn"], every), (["--qui", "--wa"], every),
                                # The last of --quiet, --status and --warn counts.
                                (["--wa", "--qui"], [first])]:
            with self.subTest(options):
                verdicts = [] if options[-1:] == ["--qui"] else ["a: OK", "b: OK"]
                self.assert_run(run(options + [listed], self.dir), verdicts, errors + warned, 1)
        self.assert_run(run(["--stat", listed], self.dir), [], [], 1)
        # Lines in a row, each named with -w, the first alone without it; all counted.
        listed = self.write_list(lines(gnu("a"), b"x", b"  ", b"y", gnu("b"), b"z"))
        named = ["sixsum-check: list: %d: improperly formatted line" % n for n in (2, 3, 4, 6)]
        for options, errors in [([], named[:1]), (["-w"], named)]:
            with self.subTest(options, in_a_row=True):
                self.assert_run(run(options + [listed], self.dir), ["a: OK", "b: OK"],
                                errors + [warning("4 lines are improperly formatted")], 1)

    def test_unknown_option_name_is_escaped(self):
        self.assert_run(run(["--\x1b[31m"], self.dir), [],
                        ["sixsum-check: unrecognized option '--\\e[31m'",
                         "Try 'sixsum-check --help' for more information."], 1)

    def test_help(self):
        result = run(["--help"], self.dir)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        shown = result.stdout.decode()
        self.assertTrue(shown.startswith("Usage: sixsum-check [OPTION]... [LIST]...\n"), shown)
        for option in ("--quiet", "--status", "--ignore-missing", "--audit", "--help",
                       "--version"):
            self.assertIn(option, shown)

    def test_version(self):
        self.assert_run(run(["--version"], self.dir), ["sixsum-check 1.0.0"], [], 0)


class NamedLists(CheckTestCase):
    """b2sum's and sha512sum's lines look alike: a list named for one (B2SUMS, *.b2,
    SHA512SUMS, *.sha512) is read with its engine alone, the other tried only for a line
    that does not match, so that either kind of line still passes wherever it stands."""

    def test_the_list_name_says_which_and_either_line_passes(self):
        if not blake2b_available(self.dir):
            self.skipTest("this build's libcrypto has no BLAKE2b")
        b2 = gnu("a", "blake2b")
        sha512 = gnu("b", "sha512")
        damaged = ("%s  a" % ("0" * 128)).encode()
        for name in ("B2SUMS", "sums.b2", "SHA512SUMS", "sums.sha512", "list"):
            with self.subTest(name):
                listed = self.write_list(lines(b2, sha512, damaged), name)
                self.assert_run(run([listed], self.dir), ["a: OK", "b: OK", "a: FAILED"],
                                [warning("1 computed checksum did NOT match")], 1)


class Jobs(CheckTestCase):
    def test_same_verdicts_whatever_the_workers(self):
        # A large file first (its engines on threads of their own with several workers),
        # then many small ones that finish before it, with mismatches, missing files, a
        # folder, a malformed line and an unknown tag among them: every verdict and every
        # report in the list's order.
        large = bytes((i * 13 + i // 997) & 0xFF for i in range(3 * 1024 * 1024))
        with open(os.path.join(self.dir, "large"), "wb") as f:
            f.write(large)
        items = [expected_line(large, "large")]
        stdout, stderr = ["large: OK"], []
        for i in range(60):
            name = "small%02d" % i
            data = b"%d" % i
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(data)
            digest = hashlib.sha256(data).hexdigest()
            if i % 7 == 3:
                items.append(("%s  %s" % (ZERO, name)).encode())
                stdout.append(name + ": FAILED")
            elif i % 11 == 5:
                items.append(("%s  gone%02d" % (digest, i)).encode())
                stdout.append("gone%02d: FAILED open or read" % i)
                stderr.append((i, NOT_FOUND % ("gone%02d" % i)))
            elif i == 20:
                items.append(("%s  dir" % digest).encode())
                stdout.append("dir: FAILED open or read")
                stderr.append((i, IS_DIRECTORY % "dir"))
            else:
                items.append(("%s  %s" % (digest, name)).encode())
                stdout.append(name + ": OK")
        # Lines 31 and 32, after the small files 0 to 28.
        items[30:30] = [b"not a line", b"TIGER (x) = " + b"0" * 48]
        stderr.append((28.5, "sixsum-check: list: 31: improperly formatted line"))
        stderr.append((28.6, "sixsum-check: list: 32: unknown algorithm TIGER"))
        listed = self.write_list(lines(*items))
        failed = sum(1 for line in stdout if line.endswith(": FAILED"))
        unread = sum(1 for line in stdout if line.endswith("open or read"))
        first = run(["-j", "1", listed], self.dir)
        self.assert_run(first, stdout, [text for _, text in sorted(stderr)] + [
            warning("1 line is improperly formatted"),
            warning("%d listed files could not be read" % unread),
            warning("%d computed checksums did NOT match" % failed)], 1)
        for jobs in ("2", "8"):
            with self.subTest(jobs=jobs):
                again = run(["-j", jobs, listed], self.dir)
                self.assertEqual((again.stdout, again.stderr, again.returncode),
                                 (first.stdout, first.stderr, first.returncode))

    def test_job_counts(self):
        listed = self.write_list(lines(gnu("a"), gnu("b")))
        for spelling in (["-j", "3"], ["-j3"], ["--jobs=3"], ["--jobs", "3"], ["-j", "1024"]):
            with self.subTest(spelling):
                self.assert_run(run(spelling + [listed], self.dir), ["a: OK", "b: OK"], [], 0)
        hint = "Try 'sixsum-check --help' for more information."
        for spelling, text in [(["-j", "0"], "invalid number of jobs: '0'"),
                               (["-jx"], "invalid number of jobs: 'x'"),
                               (["-j", "1025"], "invalid number of jobs: '1025'"),
                               (["-j", "-1"], "invalid number of jobs: '-1'")]:
            with self.subTest(spelling):
                self.assert_run(run(spelling + [listed], self.dir), [],
                                ["sixsum-check: " + text, hint], 1)
        self.assert_run(run([listed, "-j"], self.dir), [],
                        ["sixsum-check: option requires an argument -- 'j'", hint], 1)


class OneContent(CheckTestCase):
    """Each file is read once, its chunks fed to every engine its line needs, and its facts
    at the open and after the read must agree: a file written while it is read, its bytes
    or only its facts, is FAILED, never OK."""

    def run_during_read(self, listed, path, command, options=()):
        # The command runs just before the second read of the file: after the open (the
        # first read took the whole file), before the read that finds its end.
        hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH=path, SIXSUM_HOOK_RUN_AT_READ="2",
                           SIXSUM_HOOK_RUN=command)
        result = run(list(options) + [listed], self.dir, environment=hooked)
        self.assertNotEqual(result.returncode, 97, "the command during the read failed")
        return result

    @applies(lambda: OPEN_HOOK is not None, "writing a file in the middle of its read needs "
                                            "the open hook of the native build")
    def test_a_file_written_while_it_is_read_fails(self):
        commands = [
            ("same size, bytes changed",
             "printf X | dd of=big bs=1 seek=5000 conv=notrunc 2>/dev/null"),
            ("bytes put back as they were", "cp big copy && cp copy big"),
            ("metadata only", "chmod 600 big"),
            ("grown", "printf more >> big"),
            # Still open, read to its end: moved away is no missing file.
            ("moved away", "mv big big.moved"),
        ]
        kinds = [("sixsum", sixsum("big")), ("sha256", gnu("big")),
                 ("sha512 or blake2b", gnu("big", "sha512")),
                 ("tagged sha384", bsd("big", "sha384"))]
        for (what, command), (kind, line) in itertools.product(commands, kinds):
            with self.subTest(what, kind=kind):
                for stale in ("big.moved", "copy"):
                    if os.path.exists(os.path.join(self.dir, stale)):
                        os.remove(os.path.join(self.dir, stale))
                with open(os.path.join(self.dir, "big"), "wb") as f:
                    f.write(FILES["big"])
                os.chmod(os.path.join(self.dir, "big"), 0o644)
                listed = self.write_list(lines(line))
                result = self.run_during_read(listed, "big", command,
                                              options=["--ignore-missing"])
                self.assert_run(result, ["big: FAILED"],
                                ["sixsum-check: big: changed while it was read",
                                 warning("1 computed checksum did NOT match"), NONE_VERIFIED],
                                1)


class StillBeingWritten(CheckTestCase):
    """A match needs one read (a torn read cannot give a recorded sum); a mismatch is read
    again, so that a file being written is told apart from a corrupt one. The writer holds
    the file mapped from before the open and stores a version just before the second read
    (after the first chunk): neither its size nor its times move."""

    CHUNK = 256 * 1024  # the tool's reads (kOneReadChunk)
    LISTED = bytes((i * 31 + i // 509) & 0xFF for i in range(CHUNK * 3 + 1000))
    FOUND = LISTED.translate(bytes((i + 1) & 0xFF for i in range(256)))  # the file at the open
    OTHER = LISTED.translate(bytes((i + 2) & 0xFF for i in range(256)))

    @applies(lambda: OPEN_HOOK is not None, "a store in the middle of a read needs the open "
                                            "hook of the native build")
    def test_a_mismatch_is_read_again(self):
        changed = ["sixsum-check: large: changed while it was read",
                   warning("1 computed checksum did NOT match")]
        mismatched = [warning("1 computed checksum did NOT match")]
        cases = [
            # what is stored mid-read, options, verdict, reports, status
            ("still being written", self.OTHER, [], "large: FAILED", changed, 1),
            ("written to what was listed", self.LISTED, [], "large: OK", [], 0),
            ("corrupt, and stays so", self.FOUND, [], "large: FAILED", mismatched, 1),
            ("--read-once", self.OTHER, ["--read-once"], "large: FAILED", mismatched, 1),
        ]
        kinds = [("sixsum", expected_line(self.LISTED, "large")),
                 ("sha256", ("%s  large" % hashlib.sha256(self.LISTED).hexdigest()).encode())]
        for (what, stored, options, verdict, reports, status), (kind, line) in \
                itertools.product(cases, kinds):
            with self.subTest(what, kind=kind):
                path = os.path.join(self.dir, "large")
                with open(path, "wb") as f:
                    f.write(self.FOUND)
                new = os.path.join(self.dir, "stored")
                with open(new, "wb") as f:
                    f.write(stored)
                listed = self.write_list(lines(line))
                control = tempfile.mkdtemp(dir=self.dir)
                with MappedWriter(path, control) as writer:
                    hooked = preloaded(OPEN_HOOK, SIXSUM_HOOK_PATH="large",
                                       SIXSUM_HOOK_RUN_AT_READ="2",
                                       SIXSUM_HOOK_RUN=writer.command(new))
                    result = run(options + ["-j", "1", listed], self.dir, environment=hooked)
                self.assertNotEqual(result.returncode, 97, "the writer's order failed")
                self.assert_run(result, [verdict], reports, status)


# The folder audited: what it held when its list was made, and what happened to it since.
AUDIT_BEFORE = {
    "changed": b"first words\n",
    "deleted": b"gone for good\n",
    "kept": b"the same\n",
    "sub/renamed": b"moved, not changed\n",
}


def audit_line(form, data, name):
    if form == "sixsum":
        return expected_line(data, name)
    return (hashlib.sha256(data).hexdigest() + "  " + name).encode()


class AuditTable(CheckTestCase):
    """--audit: after the verdicts, each file under the folder no entry names is NEW, or MOVED
    from the missing entry whose sums it carries (which then has no FAILED line); the list
    itself, inside the folder, is never new."""

    def make_tree(self, form, separator="/", listed_top="tree"):
        """The tree as listed, then changed; the list as tree/SUMS. Names in the list are
        listed_top, the separator, then the path below."""
        top = os.path.join(self.dir, "tree")
        shutil.rmtree(top, ignore_errors=True)  # the subtest before may have failed inside
        for name, data in AUDIT_BEFORE.items():
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            with open(os.path.join(top, name), "wb") as f:
                f.write(data)
        listing = b"".join(
            audit_line(form, data, listed_top + separator + name.replace("/", separator)) + b"\n"
            for name, data in AUDIT_BEFORE.items())
        with open(os.path.join(top, "SUMS"), "wb") as f:
            f.write(listing)
        return top

    def change_tree(self, top):
        with open(os.path.join(top, "changed"), "wb") as f:
            f.write(b"other words\n")
        os.remove(os.path.join(top, "deleted"))
        with open(os.path.join(top, "sub", "added"), "wb") as f:
            f.write(b"brand new\n")
        os.makedirs(os.path.join(top, "sub", "deep"))
        os.rename(os.path.join(top, "sub", "renamed"), os.path.join(top, "sub", "deep", "moved"))

    def test_changed_deleted_added_renamed(self):
        cases = [("sixsum", "/"), ("sha256", "/")]
        if PLATFORM == "win32":
            cases += [("sixsum", "\\"), ("sha256", "\\")]
        for form, separator in cases:
            with self.subTest(form=form, separator=separator):
                top = self.make_tree(form, separator)
                self.change_tree(top)

                def listed(name):
                    return "tree" + separator + name.replace("/", separator)

                self.assert_run(
                    run(["--audit", "tree", "tree/SUMS"], self.dir),
                    [listed("changed") + ": FAILED",
                     listed("kept") + ": OK",
                     "tree/sub/added: NEW",
                     "tree/sub/deep/moved: MOVED from " + listed("sub/renamed"),
                     listed("deleted") + ": FAILED open or read"],
                    [warning("1 computed checksum did NOT match"),
                     NOT_FOUND % listed("deleted"),
                     "sixsum-check: audit: 1 new, 1 moved, 1 missing"], 1)

    def test_untouched_tree_passes(self):
        for form in ("sixsum", "sha256"):
            with self.subTest(form=form):
                top = self.make_tree(form)
                self.assert_run(
                    run(["--audit", "tree", "tree/SUMS"], self.dir),
                    ["tree/changed: OK", "tree/deleted: OK", "tree/kept: OK",
                     "tree/sub/renamed: OK"],
                    ["sixsum-check: audit: 0 new, 0 moved, 0 missing"], 0)

    def test_folder_spelled_otherwise(self):
        # "./tree/" and "tree" name the same files; the walk's paths are shown as walked.
        top = self.make_tree("sixsum")
        self.change_tree(top)
        self.assert_run(
            run(["--quiet", "--audit", "./tree/", "tree/SUMS"], self.dir),
            ["tree/changed: FAILED", "./tree/sub/added: NEW",
             "./tree/sub/deep/moved: MOVED from tree/sub/renamed",
             "tree/deleted: FAILED open or read"],
            [warning("1 computed checksum did NOT match"), NOT_FOUND % "tree/deleted",
             "sixsum-check: audit: 1 new, 1 moved, 1 missing"], 1)

    def test_one_match_per_missing_entry(self):
        # Two copies of the renamed file: the first in walk order moved, the other new. A
        # folder given twice (or inside another) tells each file once.
        top = self.make_tree("sha256")
        os.rename(os.path.join(top, "sub", "renamed"), os.path.join(top, "a-copy"))
        shutil.copy(os.path.join(top, "a-copy"), os.path.join(top, "sub", "b-copy"))
        self.assert_run(
            run(["--audit", "tree", "--audit", "tree/sub", "tree/SUMS"], self.dir),
            ["tree/changed: OK", "tree/deleted: OK", "tree/kept: OK",
             "tree/a-copy: MOVED from tree/sub/renamed", "tree/sub/b-copy: NEW"],
            ["sixsum-check: audit: 1 new, 1 moved, 0 missing"], 1)

    def test_status_alone(self):
        top = self.make_tree("sixsum")
        with open(os.path.join(top, "sub", "added"), "wb") as f:
            f.write(b"brand new\n")
        self.assert_run(run(["--status", "--audit", "tree", "tree/SUMS"], self.dir), [], [], 1)

    @applies(lambda: PLATFORM == "win32", "letter case tells names apart on POSIX")
    def test_letter_case_ignored_on_windows(self):
        top = self.make_tree("sha256", listed_top="TREE")
        self.assert_run(
            run(["--audit", "tree", "tree/SUMS"], self.dir),
            ["TREE/changed: OK", "TREE/deleted: OK", "TREE/kept: OK", "TREE/sub/renamed: OK"],
            ["sixsum-check: audit: 0 new, 0 moved, 0 missing"], 0)

    def test_an_exact_name_first_then_letter_case_aside(self):
        # A name no entry gives exactly is paired, letter case aside (on Windows), only with
        # an entry no name met gives exactly: a.jpg added beside a listed A.jpg is new,
        # whichever of the two the walk meets first.
        for listed, added in (("A.jpg", "a.jpg"), ("a.jpg", "A.jpg")):
            with self.subTest(listed=listed, added=added):
                photos = os.path.join(self.dir, "tree", "photos")
                shutil.rmtree(os.path.dirname(photos), ignore_errors=True)
                os.makedirs(photos)
                for name, data in ((listed, b"listed\n"), (added, b"added\n")):
                    with open(os.path.join(photos, name), "wb") as f:
                        f.write(data)
                if len(os.listdir(photos)) < 2:
                    self.skipTest("this file system does not tell names apart by letter case")
                self.write_list(audit_line("sha256", b"listed\n", "tree/photos/" + listed) + b"\n")
                self.assert_run(run(["--audit", "tree", "list"], self.dir),
                                ["tree/photos/%s: OK" % listed, "tree/photos/%s: NEW" % added],
                                ["sixsum-check: audit: 1 new, 0 moved, 0 missing"], 1)

    @applies(lambda: PLATFORM == "posix", "links, FIFOs, sockets and devices made by the suite "
             "are POSIX's")
    def test_what_is_no_file_is_not_audited(self):
        # Told and counted; the run fails on it only with --strict.
        def unix_socket(path):
            with socket.socket(socket.AF_UNIX) as bound:
                bound.bind(path)

        rows = [("FIFO", os.mkfifo),
                ("socket", unix_socket),
                # As /dev/null is; only where the suite may make device nodes (root).
                ("device", lambda path: os.mknod(path, 0o600 | stat.S_IFCHR, os.makedev(1, 3))),
                ("link to a folder", lambda path: os.symlink("sub", path)),
                ("dangling link", lambda path: os.symlink("nowhere", path))]
        skipped = []
        for why, make in rows:
            for strict in (False, True):
                with self.subTest(why=why, strict=strict):
                    top = self.make_tree("sixsum")
                    odd = os.path.join(top, "odd")
                    if os.path.lexists(odd):
                        os.remove(odd)
                    try:
                        make(odd)
                    except OSError as error:
                        skipped.append("%s (%s)" % (why, error.strerror))
                        break
                    self.assert_run(
                        run((["--strict"] if strict else []) + ["--audit", "tree", "tree/SUMS"],
                            self.dir),
                        ["tree/changed: OK", "tree/deleted: OK", "tree/kept: OK",
                         "tree/sub/renamed: OK"],
                        ["sixsum-check: tree/odd: not audited (%s)" % why,
                         "sixsum-check: audit: 0 new, 0 moved, 0 missing, 1 not audited"],
                        1 if strict else 0)
        if skipped:
            self.skipTest("cannot be made here: " + "; ".join(skipped))

    def test_what_is_excluded_is_never_new(self):
        # Files and a folder added, left out by name and by path; the folder's FIFO would
        # be not audited, were it walked. The entries under the patterns are still checked.
        top = self.make_tree("sixsum")
        for name in ("scratch.tmp", "sub/notes.TMP", "cache/x", "sub/added"):
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            with open(os.path.join(top, name), "wb") as f:
                f.write(b"added\n")
        if PLATFORM == "posix":
            os.mkfifo(os.path.join(top, "cache", "fifo"))
        windows = PLATFORM == "win32"
        cases = [
            (["--exclude", "*.tmp", "--exclude", "cache", "--exclude", "kept"],
             ["tree/sub/added: NEW"] + ([] if windows else ["tree/sub/notes.TMP: NEW"]),
             1 if windows else 2),
            (["--exclude=sub/added", "--exclude", "tree/cache/", "--exclude", "*.[tT][mM][pP]"],
             [], 0),
        ]
        for options, new, count in cases:
            with self.subTest(options=options):
                self.assert_run(
                    run(["--audit", "tree"] + options + ["tree/SUMS"], self.dir),
                    ["tree/changed: OK", "tree/deleted: OK", "tree/kept: OK",
                     "tree/sub/renamed: OK"] + new,
                    ["sixsum-check: audit: %d new, 0 moved, 0 missing" % count],
                    1 if count else 0)

    def test_options_refused(self):
        for args, text in ((["--audit"], "option '--audit' requires an argument"),
                           (["--audit", "tree", "--ignore-missing", "list"],
                            "--audit and --ignore-missing cannot be used together"),
                           (["--exclude", "*.tmp", "list"], "--exclude needs --audit"),
                           (["--audit", "tree", "--exclude=", "list"],
                            "the pattern of --exclude is empty")):
            with self.subTest(args=args):
                self.assert_run(run(args, self.dir), [],
                                ["sixsum-check: " + text,
                                 "Try 'sixsum-check --help' for more information."], 1)

    def test_folder_that_cannot_be_walked(self):
        self.write_list(lines(sixsum("a")))
        self.assert_run(run(["--audit", "nowhere", "list"], self.dir), ["a: OK"],
                        [NOT_FOUND % "nowhere",
                         "sixsum-check: audit: 0 new, 0 moved, 0 missing"], 1)


def main():
    global TOOL, PLATFORM, OPEN_HOOK, SANITIZED
    args = parse_arguments()
    TOOL, PLATFORM, OPEN_HOOK = args.tool, args.platform, args.open_hook
    # Neither the sanitizers' reservations nor the counts' write-out fit under a memory limit.
    SANITIZED = args.sanitized or args.counted
    run_suite(__name__)


if __name__ == "__main__":
    main()