#!/usr/bin/env python3
"""Many runs in a row on small files: every line must be right, and no run may keep a
descriptor open past its pass. Not part of CI (it takes minutes).

    tests/soak.py build/release/sixsum [RUNS]

Each run gets a descriptor limit of 4: the three standard streams and one more, so a pass
that left its file open would make the next pass fail with "Too many open files". At the end
this script's own descriptor count must be what it was at the start.
"""

import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from e2e_support import expected_line  # noqa: E402


def one_free_descriptor():
    resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))


def main():
    tool = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    fds_before = len(os.listdir("/proc/self/fd"))
    wrong = 0
    with tempfile.TemporaryDirectory() as directory:
        files = []
        for i in range(16):
            data = os.urandom(i * 977)
            path = os.path.join(directory, "f%02d" % i)
            with open(path, "wb") as f:
                f.write(data)
            files.append((path, expected_line(data, path)))
        for n in range(runs):
            path, line = files[n % len(files)]
            result = subprocess.run([tool, path], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    preexec_fn=one_free_descriptor, timeout=60)
            if result.returncode != 0 or result.stdout != line or result.stderr:
                wrong += 1
                print("run %d: status %d, %r" % (n, result.returncode, result.stderr[:200]))
    fds_after = len(os.listdir("/proc/self/fd"))
    print("%d runs, %d wrong, descriptors of this script %d before and %d after"
          % (runs, wrong, fds_before, fds_after))
    sys.exit(0 if wrong == 0 and fds_before == fds_after else 1)


if __name__ == "__main__":
    main()
