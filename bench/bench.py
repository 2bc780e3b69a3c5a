#!/usr/bin/env python3
"""Measures the tool: start-up time, throughput and peak memory.

    bench/bench.py build/release/sixsum [--size-mib 256] [--runs 3] [--stderr-terminal]

Reports, for an empty file and a large one, the best wall time of several runs, the
throughput over the six passes (six times the file size per second) and the peak resident
memory of the tool, which must not grow with the file. Nothing here is asserted: these are
numbers to compare between changes.

Standard output goes to /dev/null. Standard error is this script's own, or with
--stderr-terminal a pseudo-terminal, where a run that lasts more than a second draws its
progress status line (what the terminal receives is read and dropped).
"""

import argparse
import os
import pty
import tempfile
import threading
import time


def drain(controller):
    while True:
        try:
            if not os.read(controller, 65536):
                return
        except OSError:  # every holder of the terminal has closed it
            return


def measure(tool, path, runs, stderr_terminal=False):
    best = None
    peak_kib = 0
    for _ in range(runs):
        controller = terminal = reader = None
        if stderr_terminal:
            controller, terminal = pty.openpty()
            reader = threading.Thread(target=drain, args=(controller,))
            reader.start()
        start = time.perf_counter()
        pid = os.fork()
        if pid == 0:
            fd = os.open(os.devnull, os.O_WRONLY)
            os.dup2(fd, 1)
            if terminal is not None:
                os.dup2(terminal, 2)
            os.execv(tool, [tool, path])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
        if terminal is not None:
            os.close(terminal)
            reader.join()
            os.close(controller)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit("the tool failed on %s" % path)
        best = elapsed if best is None else min(best, elapsed)
        peak_kib = max(peak_kib, usage.ru_maxrss)
    return best, peak_kib


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--stderr-terminal", action="store_true",
                        help="standard error on a pseudo-terminal (the progress status shows)")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory(prefix="sixsum-bench-") as scratch:
        empty = os.path.join(scratch, "empty")
        open(empty, "wb").close()
        large = os.path.join(scratch, "large")
        with open(large, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(args.size_mib):
                f.write(block)
        for label, path, size in [("empty file", empty, 0),
                                  ("%d MiB" % args.size_mib, large, args.size_mib << 20)]:
            seconds, peak_kib = measure(tool, path, args.runs, args.stderr_terminal)
            line = "%-10s best %.3f s, peak RSS %d KiB" % (label, seconds, peak_kib)
            if size:
                line += ", %.0f MiB/s over six passes" % (6 * size / seconds / (1 << 20))
            print(line)


if __name__ == "__main__":
    main()
