#!/usr/bin/env python3
"""Posting a reply packet against the input/output floor.

Writes a Hudson base with mkbbs (32,000 headers over 50 areas by default,
texts of one block each, so that MSGTXT.BBS has room for the replies) with
`QWK BENCH` set, and a reply packet of 2,000 replies (one to three text
records each, half of them in echo areas, each referring to a message of its
area) zipped into TWK/BENCH.REP.  bench/post_bench.cpp (compiled here
against the build's libtwkcore.a) then runs the reply import in process, as
after an upload that brought the packet: UNPACK, the checks and the
posting, and replays every write, commit, create and delete the import made
with plain system calls in one process: the same bytes to as many files, the
same number of commits.  Each run starts from the same base.  Prints the
fastest of the runs for the import and the floor, their ratio, the commits
and bytes, the longest time a batch's journal stood (about as long as the
locks were held), and the time UNPACK alone takes on the packet (both of
the import's runs: the reply file, and the QWKE TODOOR.EXT).

    bench/post_bench.py [--build DIR] [--messages N] [--replies N] [--runs N] [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import pack_bench  # noqa: E402

AREAS = 50
BASE_FILES = ("MSGHDR.BBS", "MSGTXT.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGINFO.BBS", "SYSTEM.LOG")


def description(messages):
    lines = pack_bench.base_lines(AREAS)
    lines += [
        'user 0 name="Sam Sysop" highest=0',
        'user 1 name="John Smith" highest=0',
        "caller first=John last=Smith baud=0 port=1 ansi=0 level=100 minutes=60 record=1",
        "generate messages=%d areas=1-%d to-caller=%d seed=11 text=150-250" % (messages, AREAS, messages // 100),
        'setup "QWK BENCH"',
        "systemlog on",
    ]
    return "\n".join(lines) + "\n"


def field(text, width):
    return text.encode("latin-1")[:width].ljust(width, b" ")


def reply(n, messages, sender="JOHN SMITH", subject=None, lines=None):
    """One reply as a QWK reader writes it: its header record and text (by
    default one to five lines, the subject "Re: bench N")."""
    conference = 1 + n % AREAS
    if lines is None:
        lines = ["Line %d of reply %d, long enough to be a line of a letter." % (k, n) for k in range(1 + n % 5)]
    text = "".join(line + "\xe3" for line in lines).encode("latin-1")
    records = (len(text) + 127) // 128
    text = text.ljust(records * 128, b" ")
    reference = 1 + (n * 7919) % messages     # some message of the base: kept when it is in the reply's area
    h = bytearray(b" " + field(str(conference), 7) + b"12-25-2618:00" + field("ALL", 25) + field(sender, 25)
                  + field(subject or "Re: bench %d" % n, 25) + b" " * 12 + field(str(reference), 8)
                  + field(str(records + 1), 6) + b"\xe1" + bytes([conference & 0xFF, conference >> 8]) + b"\x00\x00 ")
    assert len(h) == 128
    return bytes(h) + text


def write_packet(archive, replies):
    """BENCH.MSG of the replies given, zipped into the archive (BENCH.REP)."""
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("BENCH.MSG", field("BENCH", 128) + b"".join(replies))


def make_bbs(build, messages, replies, where):
    os.makedirs(os.path.join(where, "TWK"))
    desc = os.path.join(where, "bench.txt")
    with open(desc, "w") as f:
        f.write(description(messages))
    subprocess.run([os.path.join(build, "bin", "mkbbs"), desc, where], check=True, stdout=subprocess.DEVNULL)
    write_packet(os.path.join(where, "BENCH.REP"), [reply(n, messages) for n in range(replies)])
    return {n: open(os.path.join(where, n), "rb").read() for n in BASE_FILES}


def restore(where, pristine):
    for name, data in pristine.items():
        with open(os.path.join(where, name), "wb") as f:
            f.write(data)
    for name in ("TWK_REPL.SYS", "TWKPOST.JNL"):
        if os.path.exists(os.path.join(where, name)):
            os.remove(os.path.join(where, name))
    shutil.rmtree(os.path.join(where, "TWK"))
    os.makedirs(os.path.join(where, "TWK"))
    shutil.copy(os.path.join(where, "BENCH.REP"), os.path.join(where, "TWK", "BENCH.REP"))


def unpack_alone(where):
    """UNPACK on the packet by itself, as the import runs it: once for
    BENCH.MSG and once for the TODOOR.EXT a QWKE reader may have packed
    beside it (this packet has none: UNPACK answers 1)."""
    scratch = os.path.join(where, "UNPACKED")
    os.makedirs(scratch, exist_ok=True)
    env = dict(os.environ, DOS_ROOT=where)
    start = time.perf_counter()
    for member, answers in (("BENCH.MSG", (0,)), ("TODOOR.EXT", (1,))):
        r = subprocess.run([os.path.join(ROOT, "platform", "bin", "UNPACK"), "\\BENCH.REP", member, "\\UNPACKED",
                            str(1024 * 1024)], cwd=where, env=env)
        if r.returncode not in answers:
            sys.exit("UNPACK %s ended with %d" % (member, r.returncode))
    seconds = time.perf_counter() - start
    shutil.rmtree(scratch)
    return seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--messages", type=int, default=32000)
    ap.add_argument("--replies", type=int, default=2000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    exe = pack_bench.compile_bench(args.build, "post_bench")
    where = tempfile.mkdtemp(prefix="twkpostbench.")
    bbs, scratch = os.path.join(where, "bbs"), os.path.join(where, "floor")
    os.makedirs(scratch)
    env = dict(os.environ, FOSSIL_CONSOLE="none",
               PATH=os.path.join(ROOT, "platform", "bin") + ":" + os.environ["PATH"])
    try:
        pristine = make_bbs(args.build, args.messages, args.replies, bbs)
        best = None
        for _ in range(args.runs):
            restore(bbs, pristine)
            out = subprocess.run([exe, bbs, scratch], env=env, check=True, capture_output=True, text=True).stdout
            r = dict((k, float(v)) for k, v in (line.split() for line in out.splitlines()))
            log = open(os.path.join(bbs, "SYSTEM.LOG"), "rb").read().decode("latin-1")
            posted = log.count("TWK **REPLY** Posted #")
            if posted != args.replies:
                args.keep = True
                sys.exit("%d of %d replies posted; kept %s" % (posted, args.replies, where))
            if best is None or r["door"] < best["door"]:
                best = dict(r, floor=min(r["floor"], best["floor"]) if best else r["floor"])
            else:
                best["floor"] = min(best["floor"], r["floor"])
        unpack = min(unpack_alone(bbs) for _ in range(args.runs))
        print("%d replies into a base of %d messages, fastest of %d runs" % (args.replies, args.messages, args.runs))
        print("%-40s %8.4f s" % ("import (UNPACK, checks, posting)", best["door"]))
        print("%-40s %8.4f s" % ("  of it UNPACK alone on the packet", unpack))
        print("%-40s %8.4f s" % ("floor: the same writes and commits", best["floor"]))
        print("%-40s %8.2f" % ("ratio", best["door"] / best["floor"]))
        print("%-40s %8.2f" % ("ratio without UNPACK", (best["door"] - unpack) / best["floor"]))
        print("%-40s %8.4f s" % ("longest a batch's journal stood", best["journal"]))
        print("%-40s %8d" % ("commits", best["commits"]))
        print("%-40s %8.1f MB" % ("bytes written", best["bytes"] / 1e6))
    finally:
        pack_bench.leave(where, args.keep)


if __name__ == "__main__":
    main()
