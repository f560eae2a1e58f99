#!/usr/bin/env python3
"""Compares two --save directories of pack_bench.py or call_bench.py byte for byte.

Only what the clock or the transfer program's progress puts into a file is
masked first: the time-stamp notice, the date and time of SYSTEM.LOG lines
and of the QWK packet's CONTROL.DAT,
the last-call stamp of TWK_CONF.SYS records, and the progress lines that sz
writes on the sysop's console.  Everything else (bundle files, SUMMARY, the
marks in MSGHDR.BBS and MSGTOIDX.BBS, the pointers, every byte the caller
got, the console) must be equal.  Exit status 0 when the saves match.

    bench/compare_saves.py BEFORE AFTER
"""
import os
import re
import sys

CALLER_RECORD = 76
LAST_CALL = slice(36, 40)

STAMP = re.compile(rb"(timestamped  (?:\x1b\[34m)?)\d\d \w\w\w \d\d  \d\d:\d\d:\d\d")
LOG_TIME = re.compile(rb"^\d\d-\w\w\w-\d\d \d\d:\d\d", re.M)
PACKET_TIME = re.compile(rb"^\d\d-\d\d-\d{4},\d\d:\d\d:\d\d\r$", re.M)     # CONTROL.DAT line 6
SZ_PROGRESS = re.compile(rb"(?:Bytes Sent:\s*\d+(?:/\s*\d+)?\s+BPS:\d+\s*(?:ETA \d\d:\d\d)?\s*)+")


def masked(name, data):
    if name == "TWK_CONF.SYS":
        b = bytearray(data)
        for at in range(0, len(b) - CALLER_RECORD + 1, CALLER_RECORD):
            b[at + LAST_CALL.start:at + LAST_CALL.stop] = b"\0" * 4
        return bytes(b)
    if name == "CONTROL.DAT":
        return PACKET_TIME.sub(b"MM-DD-YYYY,HH:MM:SS\r", data, count=1)
    if name == "SYSTEM.LOG":
        return LOG_TIME.sub(b"DD-Mon-YY HH:MM", data)
    if name in ("caller.bin", "console.txt", "console.bin"):
        return SZ_PROGRESS.sub(b"Bytes Sent: ...", STAMP.sub(rb"\1DD Mon YY  HH:MM:SS", data))
    return data


def files_below(top):
    """Every file's path below top, relative to it (a save may hold the QWK
    packet's directory)."""
    found = set()
    for dirpath, _, names in os.walk(top):
        found.update(os.path.relpath(os.path.join(dirpath, n), top) for n in names)
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    a, b = sys.argv[1:]
    names = sorted(files_below(a) | files_below(b))
    bad = 0
    for name in names:
        pa, pb = os.path.join(a, name), os.path.join(b, name)
        if not (os.path.isfile(pa) and os.path.isfile(pb)):
            print("only in one save:", name)
            bad += 1
            continue
        base = os.path.basename(name)
        da, db = masked(base, open(pa, "rb").read()), masked(base, open(pb, "rb").read())
        if da != db:
            at = next((i for i, (x, y) in enumerate(zip(da, db)) if x != y), min(len(da), len(db)))
            print("%s differs at byte %d (sizes %d, %d)" % (name, at, len(da), len(db)))
            bad += 1
    print("%d files compared, %d differ" % (len(names), bad))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
