#!/usr/bin/env python3
"""Measures sixsum against the limit its libraries set and against the tools people use.

    bench/setup.sh                      # once, as root: hyperfine, GNU time, peers, gnuplot
    cmake --preset release && cmake --build --preset release
    python3 bench/bench.py              # add --windows build/mingw/sixsum.exe for Wine

It prints a table, writes it to results.md and draws results.png in the build tree (bench/
beside the tool), so that a run leaves the source tree as it was; --update-readme writes the
tracked bench/results.md and bench/results.png that README.md shows instead. An interrupted
run (Ctrl-C, SIGTERM, SIGHUP) removes its work files before it ends. All ratios
are taken within one run of this script, so they hold better than the absolute times on a
busy machine. Nothing here is a test: the targets are checked and reported, never asserted.

What is measured, on a page-cached file of --size-mib MiB (256 by default):
- the compute limit: for each algorithm the file size divided by its best single-core speed
  at 32768-byte blocks (`openssl speed -evp` for the digests, bench/limits.cpp for zlib's
  checksums), plus one 32 KiB read pass over the cached file per algorithm;
- the content fingerprint's share of each pass (its speed from bench/limits.cpp): the price
  of checking that every pass read the same bytes, which the limit does not include;
- sixsum's best time (hyperfine) as a ratio to that limit, and its time per pass (from the
  times of its six opens, recorded by strace) against each algorithm's share of the limit;
- the peers on the same file: rhash (when installed) with the five algorithms it shares with sixsum, the four
  `openssl dgst` runs and the four coreutils *sum runs;
- start-up: sixsum and sha256sum on an empty file, in pairs, the median of the ratios;
- peak resident memory (GNU time) of the tool alone, on an empty and a 1 GiB file;
- sixsum-check on a SHA256SUMS of 1,000 small files (against sha256sum -c, and rhash -c when
  installed) and on a SHA256SUMS of the big file (against the SHA-256 limit);
- the jobs of many files: sixsum-check on a sixsum line of a 128 MiB file (against sixsum's
  own run) and on every installed package's md5sums list, run from / (against md5sum -c and
  rhash -c); sixsum-list on 5,000 files of 1-20 KiB (against find -exec sha256sum and
  rhash -r) and on three 128 MiB files (against sha256sum; again with the page cache dropped
  before each run, where the bench may drop it), and its peak memory on the 5,000 files;
  sixsum-check on 20 MB of improperly formatted lines (against sha256sum -c); sixsum-check --audit of a folder of 40,000 small files renamed since its list
  was made (every entry missing, every file moved), against hashdeep -a (when installed) on
  the same rename; a companion not built has its rows skipped. --only-jobs measures these alone;
- the Windows build under Wine against the native build on the same file, when given, and
  sixsum-list.exe --sha256 -j 1 on the 5,000 files against a minimal reader of the same tree
  (bench/min_reader.c, built as bench/sixsum-bench-reader.exe beside the Windows build),
  also with --only-jobs.
"""

import argparse
import contextlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
CHUNK = 32768
HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
PASSES = ["Adler-32", "CRC-32", "MD5", "SHA-1", "SHA-256", "SHA-512"]
OPENSSL_NAMES = {"MD5": "md5", "SHA-1": "sha1", "SHA-256": "sha256", "SHA-512": "sha512"}

TARGET_THROUGHPUT = 1.05
TARGET_WINE = 1.15
# The position-independent build with libcrypto's EVP interface starts in about 1.6 times
# sha256sum's time and peaks at about 4.4 MiB; these bars keep both from growing.
TARGET_STARTUP = 1.7
TARGET_RSS_KIB = 4.5 * 1024
TARGET_RSS_GROWTH_KIB = 1024
TARGET_CHECK_SMALL = 1.2  # sixsum-check / sha256sum -c, a list of many small files
TARGET_CHECK_BIG = 1.05  # against the SHA-256 limit, and against sixsum on a sixsum line
SMALL_FILES = 1000
SMALL_SIZE = 4096
# The jobs of many files: one read feeding six engines, on every core.
TARGET_CHECK_LINE = 0.6  # sixsum-check of a sixsum line / sixsum's own six passes
TARGET_CHECK_MD5SUMS = 0.7  # sixsum-check / md5sum -c, the installed packages' lists
TARGET_LIST = 1.0  # sixsum-list, six sums / sha256sum, one sum
TARGET_LIST_RSS_KIB = 32 * 1024
# sixsum-list.exe on many small files under Wine / a minimal reader of the same tree: what
# the lister asks of the system per file beyond opening and reading it.
TARGET_LIST_WINE = 1.5
MID_SIZE = 128 * MIB
TREE_FILES = 5000
TREE_SMALLEST = 1024
TREE_LARGEST = 20 * 1024
# The audit of a renamed folder: each file met is looked up by its sums among every missing
# entry, so the audit costs what reading the files costs, as hashdeep's does.
AUDIT_FILES = 40000
AUDIT_SMALLEST = 1024
AUDIT_LARGEST = 4 * 1024
TARGET_AUDIT = 1.0  # sixsum-check --audit, six sums / hashdeep -a, three
# A list of lines that are no list lines: each is told apart as sha256sum -c tells it.
MALFORMED_BYTES = 20 * 1000 * 1000
TARGET_MALFORMED = 2.0  # sixsum-check / sha256sum -c, the same list
DROP_CACHES = "/proc/sys/vm/drop_caches"


def need(program):
    path = shutil.which(program)
    if path is None:
        sys.exit("bench: %s is missing; run bench/setup.sh as root first" % program)
    return path


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, capture_output=True, **kwargs).stdout


def make_file(path, size):
    # Random bytes, so that no layer below can take a short cut; one random MiB repeated.
    block = os.urandom(MIB)
    with open(path, "wb") as f:
        for _ in range(size // MIB):
            f.write(block)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 22):
            pass


def openssl_speed(name, repetitions=3):
    """Best bytes per second of libcrypto's EVP digest at 32768-byte blocks."""
    best = 0.0
    for _ in range(repetitions):
        out = run(["openssl", "speed", "-bytes", str(CHUNK), "-seconds", "1", "-evp", name],
                  stdin=subprocess.DEVNULL)
        line = [l for l in out.splitlines() if l.strip()][-1].split()
        best = max(best, float(line[-1].rstrip("k")) * 1000.0)
    return best


def hyperfine(commands, runs, workdir, cwd=None, failing=False, prepare=None):
    """Best and median seconds of each named command (hyperfine, no shell), run in cwd
    (default: workdir); failing: the commands end with a status other than 0 by design;
    prepare: a shell command run before each run (no warm-up run then)."""
    out = os.path.join(workdir, "hyperfine.json")
    argv = ["hyperfine", "-N", "--style", "none", "--runs", str(runs),
            "--export-json", out] + (["--ignore-failure"] if failing else [])
    argv += ["--prepare", prepare] if prepare else ["--warmup", "1"]
    for name, command in commands:
        argv += ["--command-name", name, command]
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, cwd=cwd or workdir)
    with open(out) as f:
        results = json.load(f)["results"]
    return {r["command"]: (min(r["times"]), statistics.median(r["times"])) for r in results}


def pass_times(tool, path, repetitions):
    """Seconds of each of the tool's six passes, from the times of its opens of the file."""
    best = [float("inf")] * 6
    for _ in range(repetitions):
        with tempfile.NamedTemporaryFile("r", suffix=".strace") as log:
            subprocess.run(["strace", "--seccomp-bpf", "-f", "-ttt", "-e", "trace=openat,exit_group",
                            "-o", log.name, tool, path], check=True, stdout=subprocess.DEVNULL)
            opens, end = [], None
            for line in log:
                fields = line.split()
                # "PID SECONDS.MICROS call(...)": -f puts the process number first.
                stamp = float(fields[1] if "." not in fields[0] else fields[0])
                if "openat(" in line and '"%s"' % path in line:
                    opens.append(stamp)
                elif "exit_group(" in line:
                    end = stamp
        if len(opens) != 6 or end is None:
            sys.exit("bench: expected six opens of the file in the strace log")
        bounds = opens + [end]
        for i in range(6):
            best[i] = min(best[i], bounds[i + 1] - bounds[i])
    return best


def timed(argv):
    """Wall seconds of one run, output discarded."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def startup_pairs(tool, empty, pairs):
    """Medians of the tool's and sha256sum's times on an empty file and of their ratio,
    each pair run back to back (alternating which goes first) so both see the same load."""
    peer = shutil.which("sha256sum")
    ours, theirs, ratios = [], [], []
    for i in range(pairs):
        if i % 2 == 0:
            a = timed([tool, empty])
            b = timed([peer, empty])
        else:
            b = timed([peer, empty])
            a = timed([tool, empty])
        ours.append(a)
        theirs.append(b)
        ratios.append(a / b)
    return statistics.median(ours), statistics.median(theirs), statistics.median(ratios)


@contextlib.contextmanager
def wine_session(windows, workdir):
    """Runs Windows programs in workdir under one Wine server, kept up for the session;
    gives the function that times one run (its words, output discarded)."""
    env = dict(os.environ, WINEDEBUG="-all")
    # A prefix of the benchmark's own beside the Windows build, created once and kept: a
    # prefix still booting (its first run starts Wine's services in the background) would
    # be measured instead of the tool, and the server of a prefix someone else uses is not
    # the benchmark's to start and stop.
    env["WINEPREFIX"] = os.path.join(os.path.dirname(windows), "bench-wine-prefix")
    def timed_in(argv):
        start = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, cwd=workdir, env=env)
        return time.perf_counter() - start
    # Relative names: Wine runs in the scratch folder. A Wine server that stops with its last
    # program would start again, with Wine's own services, for every run: one server is kept
    # up, fully booted, for the measurement, and stopped afterwards.
    server = os.path.join(TOP, "tests", "wine_server.sh")
    subprocess.run(["bash", server, "start"], check=True, env=env, stdout=subprocess.DEVNULL)
    try:
        yield timed_in
    finally:
        subprocess.run(["bash", server, "stop"], env=env, stdout=subprocess.DEVNULL)


def wine_pairs(tool, wine, windows, workdir, runs):
    """Best times of the native tool and the Windows build under Wine on the same file and
    on an empty one, run alternately so that both see the same load, after a first,
    unmeasured run of Wine."""
    with wine_session(windows, workdir) as timed_in:
        return _wine_pairs(tool, wine, windows, runs, timed_in)


def wine_reader_rows(wine, windows, workdir, runs):
    """sixsum-list.exe --sha256 -j 1 on the tree of many small files against the least a
    Windows program does to read the same tree (bench/min_reader.c: FindFirstFileExW,
    CreateFileW, ReadFile, CloseHandle), both under Wine, run alternately: the lister's own
    price per file beyond the platform's. Its rows, none when either program is missing."""
    build = os.path.dirname(windows)
    lister = os.path.join(build, "sixsum-list.exe")
    reader = os.path.join(build, "bench", "sixsum-bench-reader.exe")
    for program in (lister, reader):
        if not os.path.exists(program):
            print("bench: %s is missing: the Windows reader row is skipped" % program)
            return []
    if not os.path.isdir(os.path.join(workdir, "tree")):
        make_tree(os.path.join(workdir, "tree"), TREE_FILES, TREE_SMALLEST, TREE_LARGEST)
    with wine_session(windows, workdir) as timed_in:
        timed_in([wine, reader, "tree"])
        timed_in([wine, lister, "--sha256", "-j", "1", "tree"])
        best_reader = best_list = 1e9
        for _ in range(runs):
            best_reader = min(best_reader, timed_in([wine, reader, "tree"]))
            best_list = min(best_list, timed_in([wine, lister, "--sha256", "-j", "1", "tree"]))
    ratio = best_list / best_reader
    return [("sixsum-list.exe --sha256 -j 1 under Wine, %d files of %d-%d KiB: best time / "
             "a minimal reader's (FindFirstFileExW, CreateFileW, ReadFile, CloseHandle)"
             % (TREE_FILES, TREE_SMALLEST // 1024, TREE_LARGEST // 1024),
             "%.3f s / %.3f s = **%.2f**" % (best_list, best_reader, ratio),
             "<= %.2f" % TARGET_LIST_WINE, verdict(ratio <= TARGET_LIST_WINE))]


def _wine_pairs(tool, wine, windows, runs, timed_in):
    timed_in([wine, windows, "empty.bin"])
    best = {"native": 1e9, "wine": 1e9, "native empty": 1e9, "wine empty": 1e9}
    for _ in range(runs):
        best["native"] = min(best["native"], timed_in([tool, "big.bin"]))
        best["wine"] = min(best["wine"], timed_in([wine, windows, "big.bin"]))
        best["native empty"] = min(best["native empty"], timed_in([tool, "empty.bin"]))
        best["wine empty"] = min(best["wine empty"], timed_in([wine, windows, "empty.bin"]))
    return best


def checker_rows(checker, workdir, big, size, speeds, read_pass, ours, runs, rhash):
    """sixsum-check on a SHA256SUMS of many small files and of the big file, and on a sixsum
    line of the big file, against the peers and the limits. The lists are written from
    Python's hashlib; every run must end with status 0."""
    import hashlib
    small = os.path.join(workdir, "small")
    os.mkdir(small)
    entries = []
    for i in range(SMALL_FILES):
        data = os.urandom(SMALL_SIZE)
        name = "small/f%04d" % i
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(data)
        entries.append("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name))
    with open(os.path.join(workdir, "SHA256SUMS.small"), "w") as f:
        f.writelines(entries)
    digest = hashlib.sha256()
    with open(big, "rb") as f:
        while True:
            block = f.read(1 << 22)
            if not block:
                break
            digest.update(block)
    with open(os.path.join(workdir, "SHA256SUMS.big"), "w") as f:
        f.write("%s  big.bin\n" % digest.hexdigest())
    commands = [("check small", "%s --quiet SHA256SUMS.small" % checker),
                ("sha256sum -c small", "sha256sum -c --quiet SHA256SUMS.small"),
                ("check big", "%s SHA256SUMS.big" % checker),
                ("sha256sum -c big", "sha256sum -c SHA256SUMS.big")]
    if rhash:
        commands.append(("rhash -c small", "rhash --sha256 -c --skip-ok SHA256SUMS.small"))
    times = hyperfine(commands, runs, workdir)
    peer = "rhash -c: %.3f s" % times["rhash -c small"][0] if rhash else "rhash not installed"
    rows = []
    small_ratio = times["check small"][0] / times["sha256sum -c small"][0]
    rows.append(("sixsum-check, SHA256SUMS of %d files of %d KiB: best time / sha256sum -c "
                 "(%s)" % (SMALL_FILES, SMALL_SIZE // 1024, peer),
                 "%.3f s / %.3f s = **%.2f**" % (times["check small"][0],
                                                 times["sha256sum -c small"][0], small_ratio),
                 "<= %.2f" % TARGET_CHECK_SMALL, verdict(small_ratio <= TARGET_CHECK_SMALL)))
    sha256_limit = size / speeds["SHA-256"] + read_pass
    big_ratio = times["check big"][0] / sha256_limit
    rows.append(("sixsum-check, SHA256SUMS of the %d MiB file: best time / SHA-256 limit "
                 "(sha256sum -c: %.3f s)" % (size // MIB, times["sha256sum -c big"][0]),
                 "%.3f s / %.3f s = **%.3f**" % (times["check big"][0], sha256_limit, big_ratio),
                 "<= %.2f" % TARGET_CHECK_BIG, verdict(big_ratio <= TARGET_CHECK_BIG)))
    return rows


def installed_md5sums(path):
    """Every installed package's md5sums list (dpkg's), as one list of paths relative to /,
    less the entries that would not pass: files gone (a slimmed system drops documents) or
    changed since they were installed, found with Python's hashlib. The runs measured all
    end with status 0 then, and check the same files. Returns the entries kept and all."""
    import glob
    import hashlib
    kept, seen = [], 0
    for listing in sorted(glob.glob("/var/lib/dpkg/info/*.md5sums")):
        with open(listing, "rb") as f:
            for line in f:
                seen += 1
                hex_sum, sep, name = line.rstrip(b"\n").partition(b"  ")
                if not sep or b"\\" in name:
                    continue
                full = b"/" + name
                if not os.path.isfile(full) or os.path.islink(full):
                    continue
                digest = hashlib.md5()
                try:
                    with open(full, "rb") as data:
                        while True:
                            block = data.read(1 << 20)
                            if not block:
                                break
                            digest.update(block)
                except OSError:
                    continue
                if digest.hexdigest().encode() == hex_sum.lower():
                    kept.append(line if line.endswith(b"\n") else line + b"\n")
    with open(path, "wb") as f:
        f.writelines(kept)
    return len(kept), seen


def make_tree(top, count, smallest, largest):
    """count files of random bytes, sizes from smallest to largest, 100 to a folder in
    folders two deep. Returns their total size."""
    import random
    chooser = random.Random(5000)
    total = 0
    for i in range(count):
        folder = os.path.join(top, "d%02d" % (i // 1000), "e%02d" % (i // 100 % 10))
        os.makedirs(folder, exist_ok=True)
        size = chooser.randint(smallest, largest)
        with open(os.path.join(folder, "f%04d.bin" % i), "wb") as f:
            f.write(os.urandom(size))
        total += size
    return total


def audit_rows(checker, lister, workdir, runs):
    """sixsum-check --audit of a folder renamed since sixsum-list recorded it, against
    hashdeep -a on the same rename (when installed), and the audit's peak memory."""
    before, after = os.path.join(workdir, "before"), os.path.join(workdir, "after")
    make_tree(before, AUDIT_FILES, AUDIT_SMALLEST, AUDIT_LARGEST)
    subprocess.run([lister, "-o", "SUMS.audit", "before"], check=True, cwd=workdir)
    hashdeep = shutil.which("hashdeep")
    if hashdeep:
        with open(os.path.join(workdir, "known.hashdeep"), "wb") as known:
            subprocess.run([hashdeep, "-c", "md5,sha1,sha256", "-r", "-l", "before"],
                           check=True, stdout=known, cwd=workdir)
    os.rename(before, after)
    commands = [("audit", "%s --quiet --audit after SUMS.audit" % checker)]
    if hashdeep:
        commands.append(("hashdeep -a", "%s -r -l -a -k known.hashdeep after" % hashdeep))
    # Both fail by design: every file moved.
    times = hyperfine(commands, runs, workdir, failing=True)
    label = ("sixsum-check --audit, a folder of %d files of %d-%d KiB renamed since its list: "
             % (AUDIT_FILES, AUDIT_SMALLEST // 1024, AUDIT_LARGEST // 1024))
    rows = []
    if hashdeep:
        ratio = times["audit"][0] / times["hashdeep -a"][0]
        rows.append((label + "best time / hashdeep -a, three sums (MD5, SHA-1, SHA-256)",
                     "%.3f s / %.3f s = **%.2f**" % (times["audit"][0], times["hashdeep -a"][0],
                                                     ratio),
                     "<= %.2f" % TARGET_AUDIT, verdict(ratio <= TARGET_AUDIT)))
    else:
        rows.append((label + "best time (hashdeep not installed)",
                     "**%.3f s**" % times["audit"][0], "", ""))
    result = subprocess.run(["/usr/bin/time", "-f", "%M", checker, "--quiet", "--audit", "after",
                             "SUMS.audit"], cwd=workdir, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    rss = int(result.stderr.strip().splitlines()[-1])
    rows.append(("  its peak RSS", "%.1f MiB" % (rss / 1024), "", ""))
    return rows


def malformed_rows(checker, workdir, runs):
    """sixsum-check of 20 MB of improperly formatted lines against sha256sum -c of the same
    list: both read every line, name none as a file and end with status 1."""
    listed = os.path.join(workdir, "MALFORMED")
    line = b"this line is no list line at all\n"
    with open(listed, "wb") as f:
        f.write(line * (MALFORMED_BYTES // len(line)))
    times = hyperfine([("check malformed", "%s %s" % (checker, listed)),
                       ("sha256sum -c malformed", "sha256sum -c %s" % listed)],
                      runs, workdir, failing=True)
    ratio = times["check malformed"][0] / times["sha256sum -c malformed"][0]
    return [("sixsum-check, %d MB of improperly formatted lines: best time / sha256sum -c"
             % (MALFORMED_BYTES // 1000000),
             "%.3f s / %.3f s = **%.2f**" % (times["check malformed"][0],
                                             times["sha256sum -c malformed"][0], ratio),
             "<= %.2f" % TARGET_MALFORMED, verdict(ratio <= TARGET_MALFORMED))]


def cold_rows(lister, workdir, mids, runs):
    """sixsum-list of the three 128 MiB files with the page cache dropped before each run,
    against sha256sum the same way: what reading from the disk costs each, a second read of a
    file included where no guard could be taken. Needs the right to drop the caches."""
    try:
        with open(DROP_CACHES, "w") as f:
            f.write("3")
    except OSError as error:
        print("bench: the page cache cannot be dropped (%s): the cold-cache row is skipped"
              % error.strerror)
        return []
    names = " ".join(mids)
    # hyperfine runs the preparation without a shell too (-N).
    times = hyperfine([("list mids cold", "%s %s" % (lister, names)),
                       ("sha256sum mids cold", "sha256sum %s" % names)],
                      max(3, runs // 2), workdir,
                      prepare="sh -c 'sync; echo 3 > %s'" % DROP_CACHES)
    ratio = times["list mids cold"][0] / times["sha256sum mids cold"][0]
    return [("sixsum-list, the 3 files of %d MiB, page cache dropped before each run: best "
             "time / sha256sum's" % (MID_SIZE // MIB),
             "%.3f s / %.3f s = **%.2f**" % (times["list mids cold"][0],
                                             times["sha256sum mids cold"][0], ratio), "", "")]


def companion_rows(tool, workdir, runs, rhash):
    """The jobs of many files: sixsum-check on a sixsum line of a 128 MiB file (against
    sixsum's own run) and on every installed package's md5sums list from / (against md5sum -c
    and rhash -c); sixsum-list on a tree of many small files and on three 128 MiB files
    (against sha256sum and rhash -r), and its peak memory on the tree. A companion not built
    yet has its rows skipped."""
    rows = []
    bin_dir = os.path.dirname(tool)
    checker = os.path.join(bin_dir, "sixsum-check")
    lister = os.path.join(bin_dir, "sixsum-list")
    mids = ["mid%d.bin" % i for i in range(3)]
    make_file(os.path.join(workdir, mids[0]), MID_SIZE)
    warm(os.path.join(workdir, mids[0]))
    mid_mib = MID_SIZE // MIB

    if os.access(checker, os.X_OK):
        with open(os.path.join(workdir, "SUMS.mid"), "wb") as f:
            f.write(subprocess.run([tool, mids[0]], check=True, stdout=subprocess.PIPE,
                                   cwd=workdir).stdout + b"\n")
        times = hyperfine([("sixsum mid", "%s %s" % (tool, mids[0])),
                           ("check sixsum line", "%s SUMS.mid" % checker)], runs, workdir)
        ratio = times["check sixsum line"][0] / times["sixsum mid"][0]
        rows.append(("sixsum-check, a sixsum line of a %d MiB file: best time / sixsum's"
                     % mid_mib, "%.3f s / %.3f s = **%.3f**" % (
                         times["check sixsum line"][0], times["sixsum mid"][0], ratio),
                     "<= %.2f" % TARGET_CHECK_LINE, verdict(ratio <= TARGET_CHECK_LINE)))

        dpkg_list = os.path.join(workdir, "installed.md5sums")
        kept, seen = installed_md5sums(dpkg_list)
        if kept == 0:
            print("bench: no installed md5sums list: that row is skipped")
        else:
            commands = [("check md5sums", "%s --quiet %s" % (checker, dpkg_list)),
                        ("md5sum -c", "md5sum -c --quiet %s" % dpkg_list)]
            if rhash:
                commands.append(("rhash -c", "rhash --md5 -c --skip-ok %s" % dpkg_list))
            times = hyperfine(commands, runs, workdir, cwd="/")
            ratio = times["check md5sums"][0] / times["md5sum -c"][0]
            peer = "rhash -c: %.3f s" % times["rhash -c"][0] if rhash else "rhash not installed"
            rows.append(("sixsum-check, the installed packages' md5sums (%d of %d entries), "
                         "from /: best time / md5sum -c (%s)" % (kept, seen, peer),
                         "%.3f s / %.3f s = **%.2f**" % (times["check md5sums"][0],
                                                         times["md5sum -c"][0], ratio),
                         "<= %.2f" % TARGET_CHECK_MD5SUMS, verdict(ratio <= TARGET_CHECK_MD5SUMS)))
    else:
        print("bench: %s is missing: its rows are skipped" % checker)

    if os.access(lister, os.X_OK):
        tree_bytes = make_tree(os.path.join(workdir, "tree"), TREE_FILES, TREE_SMALLEST,
                               TREE_LARGEST)
        for name in mids[1:]:
            make_file(os.path.join(workdir, name), MID_SIZE)
        for name in mids:
            warm(os.path.join(workdir, name))
        commands = [("list tree", "%s tree" % lister),
                    ("sha256sum tree", "find tree -type f -exec sha256sum {} +"),
                    ("list mids", "%s %s" % (lister, " ".join(mids))),
                    ("sha256sum mids", "sha256sum %s" % " ".join(mids))]
        if rhash:
            commands.append(("rhash -r tree",
                             "rhash -r --crc32 --md5 --sha1 --sha256 --sha512 tree"))
        times = hyperfine(commands, runs, workdir)
        peer = ("rhash -r, five sums: %.3f s" % times["rhash -r tree"][0] if rhash
                else "rhash not installed")
        ratio = times["list tree"][0] / times["sha256sum tree"][0]
        rows.append(("sixsum-list, %d files of %d-%d KiB (%.0f MiB), six sums: best time / "
                     "find -exec sha256sum, one sum (%s)" % (
                         TREE_FILES, TREE_SMALLEST // 1024, TREE_LARGEST // 1024,
                         tree_bytes / MIB, peer),
                     "%.3f s / %.3f s = **%.2f**" % (times["list tree"][0],
                                                     times["sha256sum tree"][0], ratio),
                     "<= %.2f" % TARGET_LIST, verdict(ratio <= TARGET_LIST)))
        ratio = times["list mids"][0] / times["sha256sum mids"][0]
        rows.append(("sixsum-list, 3 files of %d MiB: best time / sha256sum of them" % mid_mib,
                     "%.3f s / %.3f s = **%.2f**" % (times["list mids"][0],
                                                     times["sha256sum mids"][0], ratio),
                     "<= %.2f" % TARGET_LIST, verdict(ratio <= TARGET_LIST)))
        rss = peak_rss_kib([lister, os.path.join(workdir, "tree")])
        rows.append(("Peak RSS, sixsum-list on the %d-file tree" % TREE_FILES,
                     "**%.1f MiB**" % (rss / 1024), "<= %d MiB" % (TARGET_LIST_RSS_KIB // 1024),
                     verdict(rss <= TARGET_LIST_RSS_KIB)))
        rows += cold_rows(lister, workdir, mids, runs)
    else:
        print("bench: %s is missing: its rows are skipped" % lister)
    if os.access(checker, os.X_OK):
        rows += malformed_rows(checker, workdir, runs)
    if os.access(checker, os.X_OK) and os.access(lister, os.X_OK):
        rows += audit_rows(checker, lister, workdir, runs)
    return rows


def peak_rss_kib(argv):
    """Peak resident set of the command alone, as GNU time measures it."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, check=True,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def verdict(ok):
    return "met" if ok else "**not met**"


def plot(path_png, workdir, limit_parts, passes, totals):
    """Two panels: each pass against its share of the limit, and the totals of the peers."""
    data = os.path.join(workdir, "passes.dat")
    with open(data, "w") as f:
        for name, (compute, read), measured in zip(PASSES, limit_parts, passes):
            f.write('"%s" %.6f %.6f %.6f\n' % (name, compute, read, measured))
    data2 = os.path.join(workdir, "totals.dat")
    with open(data2, "w") as f:
        for name, seconds in totals:
            f.write('"%s" %.6f\n' % (name, seconds))
    script = os.path.join(workdir, "plot.gp")
    with open(script, "w") as f:
        f.write("""
set terminal pngcairo size 1200,520 font "sans,10"
set output "%s"
set multiplot layout 1,2
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set grid ytics
set yrange [0:*]
set xtics rotate by -30
set key outside top center horizontal
set ylabel "seconds"
set title "Each pass against its share of the compute limit"
plot "%s" using ($2+$3):xtic(1) title "limit: hashing at 32 KiB + one cached read pass" lc rgb "#88ccee", \\
     "" using 4 title "sixsum's pass, measured" lc rgb "#cc6677"
set title "The whole file (best run)"
unset key
plot "%s" using 2:xtic(1) lc rgb "#999933"
unset multiplot
""" % (path_png, data, data2))
    subprocess.run(["gnuplot", script], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", default=os.path.join(TOP, "build/release/sixsum"))
    parser.add_argument("--windows", help="the Windows build (sixsum.exe), run under Wine")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--pairs", type=int, default=200, help="start-up pairs")
    parser.add_argument("--out", help="folder for results.md and results.png (default: "
                                          "bench/ beside the tool, in the build tree)")
    parser.add_argument("--update-readme", action="store_true",
                        help="write the tracked bench/results.md and bench/results.png")
    parser.add_argument("--only-jobs", action="store_true",
                        help="measure the jobs of many files alone (sixsum-check, sixsum-list)")
    args = parser.parse_args()
    if args.only_jobs and args.update_readme:
        parser.error("--update-readme needs the whole benchmark")
    if args.update_readme:
        args.out = HERE
    elif args.out is None:
        args.out = os.path.join(os.path.dirname(os.path.abspath(args.tool)), "bench")
    # A termination unwinds like Ctrl-C does, through the clean-up of the work folder (and
    # of the child running then, which subprocess kills on the way out).
    def interrupted(number, _frame):
        raise KeyboardInterrupt("signal %d" % number)
    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, interrupted)

    for program in ["hyperfine", "openssl", "strace", "gnuplot", "sha256sum"]:
        need(program)
    # A peer to compare with, not needed for the limits and targets.
    rhash = shutil.which("rhash") is not None
    if not os.path.exists("/usr/bin/time"):
        sys.exit("bench: GNU time (/usr/bin/time) is missing; run bench/setup.sh as root first")
    tool = os.path.abspath(args.tool)
    helper = os.path.join(os.path.dirname(tool), "bench", "sixsum-bench-limits")
    for program in [tool, helper]:
        if not os.access(program, os.X_OK):
            sys.exit("bench: %s is missing; build the release preset first" % program)
    windows = os.path.abspath(args.windows) if args.windows else None
    wine = shutil.which("wine")
    if windows and (not wine or not shutil.which("wineserver") or not os.path.exists(windows)):
        print("bench: Wine or %s is missing: the Windows build is skipped" % windows)
        windows = None
    elif not windows:
        print("bench: no --windows given: the Windows build is skipped")

    rows = []  # (quantity, value, target, verdict)
    if args.only_jobs:
        with tempfile.TemporaryDirectory(prefix="sixsum-bench-") as workdir:
            print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
            rows = companion_rows(tool, workdir, args.runs, rhash)
            if windows:
                rows += wine_reader_rows(wine, windows, workdir, args.runs)
        lines = ["| Measure | Result | Target | |", "|---|---|---|---|"]
        lines += ["| %s | %s | %s | %s |" % row for row in rows]
        lines.append("")
        lines.append("Measured %s on %s, %d runs each; load average at the end %.2f."
                     % (time.strftime("%Y-%m-%d"), os.uname().machine, args.runs,
                        os.getloadavg()[0]))
        print("\n".join(lines))
        return
    with tempfile.TemporaryDirectory(prefix="sixsum-bench-") as workdir:
        size = args.size_mib * MIB
        big = os.path.join(workdir, "big.bin")
        empty = os.path.join(workdir, "empty.bin")
        make_file(big, size)
        open(empty, "wb").close()
        warm(big)
        print("load average at start: %.2f %.2f %.2f" % os.getloadavg())

        # The limit.
        speeds = {}
        for line in run([helper, big]).splitlines():
            key, value = line.split()
            speeds[key] = float(value)
        read_pass = speeds["read"]
        for name, openssl_name in OPENSSL_NAMES.items():
            speeds[name] = openssl_speed(openssl_name)
        speeds["Adler-32"] = speeds["adler32"]
        speeds["CRC-32"] = speeds["crc32"]
        limit_parts = [(size / speeds[name], read_pass) for name in PASSES]
        limit = sum(c + r for c, r in limit_parts)

        # The tool and its peers, in one hyperfine run.
        commands = [("sixsum", "%s %s" % (tool, big))]
        if rhash:
            commands.append(("rhash", "rhash --crc32 --md5 --sha1 --sha256 --sha512 %s" % big))
        for name, openssl_name in OPENSSL_NAMES.items():
            commands.append(("openssl dgst -%s" % openssl_name,
                             "openssl dgst -%s %s" % (openssl_name, big)))
        for openssl_name in OPENSSL_NAMES.values():
            commands.append(("%ssum" % openssl_name, "%ssum %s" % (openssl_name, big)))
        times = hyperfine(commands, args.runs, workdir)
        ours = times["sixsum"][0]
        passes = pass_times(tool, big, 3)
        pair = wine_pairs(tool, wine, windows, workdir, args.runs) if windows else None
        if pair:
            # The native runs between the Wine runs count among the best of runs too.
            ours = min(ours, pair["native"])

        ratio = ours / limit
        rows.append(("Throughput, %d MiB cached: best time / compute limit" % args.size_mib,
                     "%.3f s / %.3f s = **%.3f**" % (ours, limit, ratio),
                     "<= %.2f" % TARGET_THROUGHPUT, verdict(ratio <= TARGET_THROUGHPUT)))
        openssl_total = sum(times["openssl dgst -%s" % n][0] for n in OPENSSL_NAMES.values())
        coreutils_total = sum(times["%ssum" % n][0] for n in OPENSSL_NAMES.values())
        if rhash:
            rows.append(("rhash, 5 algorithms in one pass: best time (sixsum / rhash)",
                         "%.3f s (%.2f)" % (times["rhash"][0], ours / times["rhash"][0]), "",
                         ""))
        rows.append(("openssl dgst, 4 digests in 4 runs: best times added (sixsum / them)",
                     "%.3f s (%.2f)" % (openssl_total, ours / openssl_total), "", ""))
        rows.append(("coreutils md5sum, sha1sum, sha256sum, sha512sum: added (sixsum / them)",
                     "%.3f s (%.2f)" % (coreutils_total, ours / coreutils_total), "", ""))

        ours_start, peer_start, start_ratio = startup_pairs(tool, empty, args.pairs)
        rows.append(("Start-up, empty file: sixsum / sha256sum, median of %d pairs" % args.pairs,
                     "%.2f ms / %.2f ms = **%.2f**" % (ours_start * 1e3, peer_start * 1e3,
                                                     start_ratio),
                     "<= %.1f" % TARGET_STARTUP, verdict(start_ratio <= TARGET_STARTUP)))

        big_rss_file = os.path.join(workdir, "1gib.bin")
        with open(big_rss_file, "wb") as f:
            f.truncate(1 << 30)  # a sparse file: memory, not the disk, is what is measured
        rss_empty = peak_rss_kib([tool, empty])
        rss_big = peak_rss_kib([tool, big_rss_file])
        rss_peer = peak_rss_kib(["sha256sum", empty])
        rows.append(("Peak RSS, empty file (sha256sum: %.1f MiB)" % (rss_peer / 1024),
                     "**%.1f MiB**" % (rss_empty / 1024), "<= %.1f MiB" % (TARGET_RSS_KIB / 1024),
                     verdict(rss_empty <= TARGET_RSS_KIB)))
        rows.append(("Peak RSS, 1 GiB file", "**%.1f MiB** (%+d KiB)" % (rss_big / 1024,
                                                                        rss_big - rss_empty),
                     "within 1 MiB of empty", verdict(rss_big - rss_empty <= TARGET_RSS_GROWTH_KIB)))

        checker = os.path.join(os.path.dirname(tool), "sixsum-check")
        if os.access(checker, os.X_OK):
            rows += checker_rows(checker, workdir, big, size, speeds, read_pass, ours, args.runs,
                                 rhash)
        else:
            print("bench: %s is missing: the checker is skipped" % checker)
        rows += companion_rows(tool, workdir, args.runs, rhash)
        if windows:
            rows += wine_reader_rows(wine, windows, workdir, args.runs)

        totals = [("limit", limit), ("sixsum", ours)]
        if rhash:
            totals.append(("rhash", times["rhash"][0]))
        totals += [("openssl dgst x4", openssl_total), ("coreutils x4", coreutils_total)]
        if pair:
            exe, native = pair["wine"], pair["native"]
            wine_ratio = exe / native
            net_ratio = (exe - pair["wine empty"]) / (native - pair["native empty"])
            rows.append(("Windows build under Wine / native, same file, alternate runs",
                         "%.3f s / %.3f s = **%.2f**" % (exe, native, wine_ratio),
                         "<= %.2f" % TARGET_WINE, verdict(wine_ratio <= TARGET_WINE)))
            rows.append(("  the same less each build's empty-file time (Wine start %.0f ms)"
                         % (pair["wine empty"] * 1e3), "%.2f" % net_ratio, "", ""))
            totals.insert(2, ("sixsum.exe, Wine", exe))

        png = os.path.join(args.out, "results.png")
        plot(png, workdir, limit_parts, passes, totals)

    lines = ["| Measure | Result | Target | |", "|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s |" % row for row in rows]
    lines.append("")
    # The content check feeds every chunk of every pass to the fingerprint as well.
    fingerprint = size / speeds["fingerprint"]
    lines.append("| Pass | Speed at 32 KiB | Limit: hashing + read | Fingerprint (%.1f GB/s) "
                 "| sixsum's pass |" % (speeds["fingerprint"] / 1e9))
    lines.append("|---|---|---|---|---|")
    for name, (compute, read), measured in zip(PASSES, limit_parts, passes):
        lines.append("| %s | %.2f GB/s | %.3f s + %.3f s | %.3f s (%.1f %%) | %.3f s (%.2f) |" % (
            name, speeds[name] / 1e9, compute, read, fingerprint,
            100 * fingerprint / (compute + read), measured, measured / (compute + read)))
    load = os.getloadavg()
    lines.append("")
    lines.append("Measured %s on %s, %d MiB file, %d runs each; load average at the end %.2f."
                 % (time.strftime("%Y-%m-%d"), os.uname().machine, args.size_mib, args.runs,
                    load[0]))
    table = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(table)
    print(table)
    print("written: %s and %s" % (os.path.join(args.out, "results.md"), png))


if __name__ == "__main__":
    main()
