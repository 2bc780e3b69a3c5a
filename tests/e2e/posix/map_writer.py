#!/usr/bin/env python3
"""map_writer.py PATH CONTROL_DIR

A writer that stores new versions of a file through a shared mapping, as a database or a
virtual machine's disk image does: no write call, so neither the size nor the times move
once its pages are dirty. It maps PATH, stores the file's own bytes through the mapping
(every page dirty and writable from then on), prints "ready" and then obeys orders, one at
a time, through two FIFOs it makes in CONTROL_DIR:

    order   a line naming a file: its bytes are stored over the mapping from the start;
            an empty line ends the writer
    done    "ok" once the order is carried out, so that whoever gave it can wait for it

A shell command gives an order and waits for it with

    printf '%s\\n' NEW > CONTROL_DIR/order && cat CONTROL_DIR/done
"""

import mmap
import os
import sys


def main():
    path, control = sys.argv[1], sys.argv[2]
    order, done = os.path.join(control, "order"), os.path.join(control, "done")
    os.mkfifo(order)
    os.mkfifo(done)
    with open(path, "r+b") as f:
        mapping = mmap.mmap(f.fileno(), 0, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    mapping[:] = mapping[:]
    print("ready", flush=True)
    while True:
        with open(order, "rb") as f:
            name = f.read().decode().strip()
        if not name:
            break
        with open(name, "rb") as f:
            data = f.read()
        mapping[:len(data)] = data
        with open(done, "wb") as f:
            f.write(b"ok\n")
    mapping.close()


if __name__ == "__main__":
    main()
