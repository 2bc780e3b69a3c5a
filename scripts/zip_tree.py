#!/usr/bin/env python3
"""Zips one folder the same way every time: members sorted by name, each stamped with
SOURCE_DATE_EPOCH (as the local time a ZIP records, read in UTC), modes 0644 or 0755, no
extra fields; text files get Windows line ends, for the Notepad of any Windows version.

    zip_tree.py PARENT TOP OUT.zip     # zips PARENT/TOP as TOP/...
"""

import os
import sys
import time
import zipfile

TEXT_ENDINGS = (".txt", ".md", "LICENSE", "COPYING", "README", "copyright")


def main():
    parent, top, out = sys.argv[1:4]
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]
    members = []
    for folder, dirs, files in os.walk(os.path.join(parent, top)):
        dirs.sort()
        for name in files:
            path = os.path.join(folder, name)
            members.append((os.path.relpath(path, parent).replace(os.sep, "/"), path))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for member, path in sorted(members):
            info = zipfile.ZipInfo(member, date_time=stamp)
            info.create_system = 3  # Unix: the modes below mean what they say
            executable = os.access(path, os.X_OK)
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as f:
                data = f.read()
            if member.endswith(TEXT_ENDINGS):
                data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
            archive.writestr(info, data, compresslevel=9)


if __name__ == "__main__":
    main()
