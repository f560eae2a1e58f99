#!/usr/bin/env python3
"""Several nodes on one base at once against one node alone.

Writes the pack benchmark's base with mkbbs (32,000 public messages over 50
areas, about 16 MB of text) with eight callers, one per node (TCNODE 1 to 8,
each his own drop file, exit information and TWK_CONF.SYS record with all 50
areas saved), and a private message to each.  Two runs, each timed against
one door of the same kind alone on the same base:

  pack:  eight doors pack the whole base at once, each a local call of its
         own caller (the sysop's console on a pty): every message into the
         node's bundle, the archive, the marks once the bundle is delivered,
         the last-read pointers;
  mixed: with a QWK id set (so the packing doors write the QWK packet too),
         four doors pack as above while four remote callers upload a reply
         packet each (sz on their side of a socketpair) which their doors
         post.

The archiver on PATH is the benchmark's own, which only makes the archive
file (the door's part is the subject here; bench/call_bench.py times the
real archiver).  After every run bench/nodes_check.cpp checks the base with
the tests' base checks: the five files agree, every message holds the marks
of exactly the doors that packed it, each reply is there once under its
caller's name, TWK_CONF.SYS is whole.  Prints the fastest wall time of the
runs for the nodes together and for one door alone, their ratio, and the
slowest door's own time in the run together.

    bench/nodes_bench.py [--build DIR] [--messages N] [--runs N] [--replies N] [--keep]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import call_bench  # noqa: E402
import pack_bench  # noqa: E402
import post_bench  # noqa: E402

AREAS = 50
NAMES = ["One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"]     # "Caller One" on node 1 ...
BENCH_PKZIP = """#!/bin/sh
# The benchmark's archiver: "PKZIP -a BASE FILES..." only makes BASE.ZIP.
[ "$1" = "-a" ] || exit 2
: > "$(printf '%s' "$2" | tr '\\\\' '/').ZIP"
"""
# Put before the real UNPACK: a posting door's import has begun.
BENCH_UNPACK = """#!/bin/sh
: > "$NODES_BENCH_MARKS/import.$TCNODE"
exec "%s" "$@"
"""


def caller_name(node):
    return "Caller " + NAMES[node - 1]


def description(messages, high, posters, qwk):
    """The BBS: every caller with all areas saved, PKZIP and ZMODEM; a
    poster has read everything already, so his door only posts."""
    lines = pack_bench.base_lines(AREAS)
    lines.append('user 0 name="Sam Sysop" highest=0')
    for node in range(1, len(NAMES) + 1):
        read = " highest=%d lastread=all:%d" % (high, high) if node in posters else " highest=0"
        lines.append('user %d name="%s"%s' % (node, caller_name(node), read))
        lines.append('conf name="%s" areas=%s packer=2 protocol=3'
                     % (caller_name(node).upper(), ",".join(str(a) for a in range(1, AREAS + 1))))
    lines.append("caller first=Caller last=One baud=0 port=1 ansi=0 level=100 minutes=600 record=1")
    lines.append("generate messages=%d areas=1-%d to-caller=0 seed=11 text=400-510 private=0" % (messages, AREAS))
    for node in range(1, len(NAMES) + 1):
        lines.append('message area=%d from="Sam Sysop" to="%s" subject="For node %d" private text="Hello.\\r"'
                     % (node, caller_name(node), node))
    lines += ['setup "Limit -1"', "systemlog on"] + (['setup "QWK BENCH"'] if qwk else [])
    return "\n".join(lines) + "\n"


def make_bbs(build, messages, where, posters, qwk):
    """The base, each node's drop file (remote for a poster) and the
    benchmark's archiver in where/bin; returns the BBS directory."""
    bbs = os.path.join(where, "pristine")
    os.makedirs(os.path.join(bbs, "TWK"))
    mkbbs = os.path.join(build, "bin", "mkbbs")
    desc = os.path.join(where, "bench.txt")
    text = description(messages, messages + len(NAMES), posters, qwk)
    with open(desc, "w") as f:
        f.write(text)
    subprocess.run([mkbbs, desc, bbs], check=True, stdout=subprocess.DEVNULL)
    for node in range(1, len(NAMES) + 1):
        node_desc = os.path.join(where, "node%d.txt" % node)
        with open(node_desc, "w") as f:
            f.write(text + "bbs node=%d\n" % node)
        speed = ["baud=38400", "ansi=1"] if node in posters else ["baud=0"]
        subprocess.run([mkbbs, "--caller", node_desc, bbs, "record=%d" % node, "first=Caller",
                        "last=" + NAMES[node - 1]] + speed, check=True, stdout=subprocess.DEVNULL)
    bindir = os.path.join(where, "bin")
    os.makedirs(bindir)
    for name, script in (("PKZIP", BENCH_PKZIP), ("UNPACK", BENCH_UNPACK % os.path.join(ROOT, "platform", "bin", "UNPACK"))):
        with open(os.path.join(bindir, name), "w") as f:
            f.write(script)
        os.chmod(os.path.join(bindir, name), 0o755)
    return bbs


def free_blocks(bbs):
    return 0x10000 - os.path.getsize(os.path.join(bbs, "MSGTXT.BBS")) // 256


def write_reply_packets(bbs, where, posters, replies, messages):
    """Each poster's BENCH.REP in a directory of its own (his side of the line)."""
    for node in posters:
        name = caller_name(node).upper()
        peer = os.path.join(where, "peer%d" % node)
        os.makedirs(peer)
        packet = [post_bench.reply(k, messages, sender=name, subject="Bench %s %d" % (name, k),
                                   lines=["A reply of the node benchmark."]) for k in range(replies)]
        post_bench.write_packet(os.path.join(peer, "BENCH.REP"), packet)


def pack_node(build, bbs, bindir, node, out, start_after=()):
    """A local call that packs everything: Enter after the mail addressed to
    him, Y at the defaults, Y to move the pointers.  Started once every
    event in start_after is set."""
    for event in start_after:
        event.wait(300)
    env = dict(os.environ, FOSSIL_CONSOLE="stdio", DOS_ROOT=bbs, TCNODE=str(node),
               PATH=bindir + ":" + os.path.join(ROOT, "platform", "bin") + ":" + os.environ["PATH"])
    for name in ("FOSSIL_PORT0", "FOSSIL_LINE"):
        env.pop(name, None)
    answers = [(b"to Continue...", b"\r"), (b"(Y/N/L)", b"Y"), (b"Last Message Number Read", b"Y")]
    seconds, status, _, seen = pack_bench.run_on_pty([os.path.join(build, "bin", "twkdoor")], bbs, env, answers)
    code = os.waitstatus_to_exitcode(status)
    out[node] = (seconds, None if code == 1 else "packing door on node %d ended with %d" % (node, code))


def post_node(build, bbs, bindir, node, peer, out, marks):
    """A remote call that uploads BENCH.REP with sz and has it posted; its
    import marks its start in the directory `marks`."""
    start = time.perf_counter()
    try:
        c = call_bench.Call(build, bbs, bindir, "none", peer, timeout=300,
                            extra_env={"TCNODE": str(node), "NODES_BENCH_MARKS": marks})
        for prompt, key in ((b"(Y/N/L) ", b"Y"), (b"Upload ? (Y/N) ", b"Y"), (b"Enter the first character: ", b"Z")):
            c.expect(prompt)
            c.send(key)
        c.expect(b"on your end now...\r\n\n")
        fd = c.sock.fileno()
        sz = subprocess.run(["sz", "-q", "BENCH.REP"], cwd=peer, stdin=fd, stdout=fd, stderr=subprocess.DEVNULL,
                            timeout=120)
        _, code = c.finish()
        failure = None if sz.returncode == 0 and code == 2 else \
            "posting door on node %d: sz %d, door %d" % (node, sz.returncode, code)
    except SystemExit as e:         # Call's own failures end the call, not the benchmark's other nodes
        failure = "posting door on node %d: %s" % (node, e)
    out[node] = (time.perf_counter() - start, failure)


def run_together(build, where, bbs, packers, posters):
    """The nodes on a fresh copy of the base: the posting doors first, the
    packing ones as soon as every posting door's import has begun (UNPACK
    started), so that their selections and marks meet the posting.  Returns
    (wall seconds, {node: (seconds, failure)}, the copy)."""
    work = os.path.join(where, "work")
    marks = os.path.join(where, "marks")
    for d in (work, marks):
        shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(bbs, work)
    os.makedirs(marks)
    bindir = os.path.join(where, "bin")
    out = {}
    importing = threading.Event()
    threads = [threading.Thread(target=post_node, args=(build, work, bindir, n, os.path.join(where, "peer%d" % n),
                                                         out, marks)) for n in posters]
    threads += [threading.Thread(target=pack_node, args=(build, work, bindir, n, out, [importing] if posters else []))
                for n in packers]
    start = time.perf_counter()
    for t in threads:
        t.start()
    deadline = start + 300
    while posters and len(os.listdir(marks)) < len(posters) and time.perf_counter() < deadline and \
            any(t.is_alive() for t in threads[:len(posters)]):
        time.sleep(0.001)
    importing.set()
    for t in threads:
        t.join()
    return time.perf_counter() - start, out, work


def check(build, bbs, work, packers, posters, replies):
    exe = pack_bench.compile_bench(build, "nodes_check", [os.path.join(ROOT, "tests", "harness", "base_check.cpp"),
                                                          os.path.join(build, "libbbswriter.a")])
    args = [exe, bbs, work]
    for n in packers:
        args += ["-p", caller_name(n)]
    for n in posters:
        args += ["-r", "%s:%d" % (caller_name(n), replies)]
    r = subprocess.run(args, capture_output=True, text=True)
    return r.stdout.strip() if r.returncode else None


def measure(build, where, bbs, runs, packers, posters, replies):
    """Fastest of the runs, for each kind of door: its slowest door's own
    time with the nodes together, and one door alone; also the fastest wall
    time of the nodes together."""
    wall, together, alone = None, {}, {}
    kinds = [("packing", packers, []), ("posting", [], posters)]
    for _ in range(runs):
        seconds, out, work = run_together(build, where, bbs, packers, posters)
        failures = [f for _, f in out.values() if f]
        faults = None if failures else check(build, bbs, work, packers, posters, replies)
        if failures or faults:
            sys.exit("nodes together: %s; kept %s" % ("; ".join(failures) or faults, where))
        wall = min(wall or seconds, seconds)
        for name, pk, po in kinds:
            if pk or po:
                slowest = max(out[n][0] for n in pk + po)
                together[name] = min(together.get(name, slowest), slowest)
        for name, pk, po in kinds:
            if not (pk or po):
                continue
            seconds, out, work = run_together(build, where, bbs, pk[:1], po[:1])
            failures = [f for _, f in out.values() if f]
            faults = None if failures else check(build, bbs, work, pk[:1], po[:1], replies)
            if failures or faults:
                sys.exit("one door alone: %s; kept %s" % ("; ".join(failures) or faults, where))
            alone[name] = min(alone.get(name, seconds), seconds)
    return wall, together, alone


def report(title, wall, together, alone, counts):
    print(title)
    for name in sorted(alone):
        print("  %-50s %8.3f s" % ("one %s door alone" % name, alone[name]))
        print("  %-50s %8.3f s" % ("the slowest of %d %s doors at once" % (counts[name], name), together[name]))
        print("  %-50s %8.2f" % ("  at once / alone", together[name] / alone[name]))
    print("  %-50s %8.3f s" % ("wall time of the whole run", wall))
    print("  %-50s %8.2f" % ("  / the slower kind's door alone", wall / max(alone.values())))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--messages", type=int, default=32000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--replies", type=int, default=0, help="replies per posting door (default: what the base takes)")
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    nodes = list(range(1, len(NAMES) + 1))
    for title, posters, qwk in (("pack: eight doors pack at once", [], False),
                                ("mixed, QWK on: four doors pack while four post a reply packet", nodes[4:], True)):
        where = tempfile.mkdtemp(prefix="twknodes.")
        try:
            bbs = make_bbs(build, args.messages, where, posters, qwk)
            replies = args.replies or min(500, (free_blocks(bbs) - 16) // max(len(posters), 1))
            if posters:
                write_reply_packets(bbs, where, posters, replies, args.messages)
            packers = [n for n in nodes if n not in posters]
            wall, together, alone = measure(build, where, bbs, args.runs, packers, posters, replies)
            report(title + (" (%d replies each)" % replies if posters else ""), wall, together, alone,
                   {"packing": len(packers), "posting": len(posters)})
        finally:
            pack_bench.leave(where, args.keep)


if __name__ == "__main__":
    main()
