#!/usr/bin/env python3
"""Packing the largest bundle against the input/output floor.

Writes a full-size Hudson base with mkbbs (32,000 headers over 50 areas,
about 16 MB of text) and a 1,000-message one, then, for each, runs the door
as the sysop at the console (local call, Limit -1, SysOpOut, so no archiver
runs and the whole base goes into one unpacked bundle) and times it against
the floor on the same bytes: reading MSGHDR.BBS and MSGTXT.BBS once and
writing the bundle's bytes.  Prints the times, the ratio and the
door's peak resident memory for both bases.  The floor does all its reads
and writes inside one process (this one), in 64 KB blocks, as the door does:
a cp per file would count process starts that the door does not pay (about
70 ms for the QWK packet's ~60 files).  With --qwk the setup file also asks
for a QWK packet, which the door writes beside the bundle.  With
--bluewave the sysop's kind of mail packet is Blue Wave (the setup file has
a QWK id and BlueWave): the door writes the Blue Wave packet beside the
bundle.

    bench/pack_bench.py [--build DIR] [--messages N] [--runs N] [--keep] [--qwk | --bluewave] [--save DIR]

--save DIR runs the large base once more with the clock frozen (libfaketime),
so that the local screen is drawn only where the door waits and the dates are
fixed, and keeps what that call wrote: the bundle files, the message base
files after the marks, and every byte of the console.  Two builds' saves are
then equal byte for byte when their output is (diff -r DIR1 DIR2).
"""
import argparse
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNDLE = ["BAT1MAIL.VLT", "MAIL1IDX.VLT", "SUMMARY1.VLT", "AREAS1.VLT", "USER1.VLT"]
PACKET_DIRS = ("TWKQWK1", "TWKBW1")
PACKET = [None]     # --qwk or --bluewave: "qwk" or "bluewave"


def compile_bench(build, name, extra=()):
    """bench/NAME.cpp compiled against the build's libtwkcore.a and the
    extra sources and libraries given (again when any of them is newer than
    the program); the program's path."""
    exe = os.path.join(build, name)
    inputs = [os.path.join(ROOT, "bench", name + ".cpp")] + list(extra) + [os.path.join(build, "libtwkcore.a")]
    if not os.path.exists(exe) or os.path.getmtime(exe) < max(os.path.getmtime(p) for p in inputs):
        subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", "-pthread", "-I", ROOT] + inputs + ["-o", exe],
                       check=True)
    return exe


def leave(where, keep):
    """A run's scratch directory removed, or kept and named."""
    if keep:
        print("kept", where)
    else:
        shutil.rmtree(where, ignore_errors=True)


def base_lines(areas):
    """The bench BBS's system and areas, shared by every benchmark's description."""
    lines = [
        'bbs name="Bench BBS" sysop-first=Sam sysop-last=Sysop',
        "system zone=1 net=100 node=1 netmail=0 lastread=on",
    ]
    return lines + ['area %d "Area %d" tag=AREA_%d' % (n, n, n) for n in range(1, areas + 1)]


def description(messages, areas=50):
    lines = base_lines(areas)
    lines += [
        'user 0 name="Sam Sysop" highest=0',
        "caller first=Sam last=Sysop baud=0 port=1 ansi=0 level=100 minutes=60 record=0",
        'conf name="SAM SYSOP" areas=%s%s' % (",".join(str(n) for n in range(1, areas + 1)),
                                              " kind=2" if PACKET[0] == "bluewave" else ""),
        "generate messages=%d areas=1-%d to-caller=%d seed=11 text=400-510 private=5"
        % (messages, areas, messages // 100),
        'setup "Limit -1"',
        'setup "SysOpOut OUT"',
        "systemlog on",
    ] + (['setup "QWK BENCH"'] if PACKET[0] else []) + (['setup "BlueWave"'] if PACKET[0] == "bluewave" else [])
    return "\n".join(lines) + "\n"


def make_base(build, messages, where):
    os.makedirs(where)
    os.makedirs(os.path.join(where, "OUT"))
    desc = os.path.join(where, "bench.txt")
    with open(desc, "w") as f:
        f.write(description(messages))
    subprocess.run([os.path.join(build, "bin", "mkbbs"), desc, where], check=True, stdout=subprocess.DEVNULL)
    # Every file a call changes, so that each run starts from the same base.
    names = ("MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS", "USERS.BBS", "EXITINFO.BBS", "TWK_CONF.SYS",
             "SYSTEM.LOG")
    return {n: open(os.path.join(where, n), "rb").read() for n in names if os.path.exists(os.path.join(where, n))}


def restore(where, pristine):
    for name, data in pristine.items():
        with open(os.path.join(where, name), "wb") as f:
            f.write(data)
    out = os.path.join(where, "OUT")
    for d in PACKET_DIRS:
        shutil.rmtree(os.path.join(out, d), ignore_errors=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))


def output_files(where):
    """The bundle's files in OUT, and the packet's when there is one."""
    out = os.path.join(where, "OUT")
    paths = [os.path.join(out, n) for n in BUNDLE]
    for d in PACKET_DIRS:
        packet = os.path.join(out, d)
        if os.path.isdir(packet):
            paths += [os.path.join(packet, n) for n in sorted(os.listdir(packet))]
    return [p for p in paths if os.path.exists(p)]


WRAP = []     # --wrap: a command put in front of the door (perf record ..., strace -c ...)
def faketime_library():
    """libfaketime.so.1 wherever the package put it (dpkg -L libfaketime)."""
    try:
        listing = subprocess.run(["dpkg", "-L", "libfaketime"], capture_output=True, text=True).stdout
    except OSError:
        listing = ""
    found = [p for p in listing.splitlines() if p.endswith("/libfaketime.so.1") and os.path.exists(p)]
    return found[0] if found else "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


FAKETIME_LIB = faketime_library()
FROZEN = {"LD_PRELOAD": FAKETIME_LIB, "FAKETIME": "2026-12-25 12:00:00"}


def run_on_pty(argv, where, env, answers=(), timeout=600):
    """argv run in `where` on a pty, each (prompt, key) answered once as the
    prompt shows.  Returns (seconds from the fork to the end, wait status,
    resource usage of the process and what it waited for, bytes it wrote)."""
    answers = list(answers)
    looked = 0
    start = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(where)
        os.execvpe(argv[0], argv, env)
    seen = b""
    status = None
    usage = None
    deadline = start + timeout
    while status is None and time.perf_counter() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""             # the program closed the pty: it is ending
            if not chunk:
                _, status, usage = os.wait4(pid, 0)
                break
            seen += chunk
            for prompt, key in list(answers):
                at = seen.find(prompt, looked)
                if at >= 0:
                    os.write(fd, key)
                    answers.remove((prompt, key))
                    looked = at + len(prompt)
        wpid, wstatus, wusage = os.wait4(pid, os.WNOHANG)
        if wpid:
            status, usage = wstatus, wusage
    if status is None:
        os.kill(pid, 9)
        _, status, usage = os.wait4(pid, 0)
    os.close(fd)
    return time.perf_counter() - start, status, usage, seen


def run_door(build, where, timeout=600, extra_env=None):
    """One local call on a pty: ENTER at the pause after the mail addressed
    to the sysop, Y at the defaults prompt, N to the last-read question.
    Returns (seconds, exit code, peak RSS in KiB, console text, CPU seconds);
    the peak is GNU time's for the door process alone, the CPU time (user and
    system) the door's with whatever --wrap puts before it."""
    rss_file = os.path.join(os.path.dirname(where), "rss.txt")
    env = dict(os.environ, FOSSIL_CONSOLE="stdio", DOS_ROOT=where, PATH=os.path.join(ROOT, "platform", "bin") + ":" + os.environ["PATH"])
    for name in ("FOSSIL_PORT0", "FOSSIL_LINE", "TCNODE"):
        env.pop(name, None)
    env.update(extra_env or {})
    answers = [(b"to Continue...", b"\r"), (b"(Y/N/L)", b"Y"), (b"Last Message Number Read", b"N")]
    argv = WRAP + ["/usr/bin/time", "-f", "%M", "-o", rss_file, os.path.join(build, "bin", "twkdoor")]
    seconds, status, usage, seen = run_on_pty(argv, where, env, answers, timeout)
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    return seconds, os.waitstatus_to_exitcode(status), rss, seen.decode("latin-1"), usage.ru_utime + usage.ru_stime


BLOCK = 65536


def floor_run(build, where):
    """The floor as a process of its own (bench/io_floor.cpp), started as
    the door is (on a pty, under GNU time): it reads MSGTXT.BBS once, reads
    MSGHDR.BBS once and writes back the headers the door marked (every one,
    in this base), and writes as many bytes as each output file holds, in
    64 KB blocks.  Returns its seconds."""
    exe = compile_bench(build, "io_floor")
    copies = tempfile.mkdtemp(prefix="floor", dir=where)
    argv = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(copies, "rss.txt"), exe, "-m", "MSGHDR.BBS",
            "-r", "MSGTXT.BBS"]
    for path in output_files(where):
        argv += ["-w", str(os.path.getsize(path)), os.path.join(copies, os.path.basename(path))]
    seconds, status, _, seen = run_on_pty(argv, where, dict(os.environ))
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("io_floor failed: %s" % seen.decode("latin-1"))
    shutil.rmtree(copies)
    return seconds


def io_alone(where):
    """The floor's reads and writes inside this process, without the marks
    (no process start, as bench/pack_bench.py measured its floor before):
    MSGHDR.BBS and MSGTXT.BBS read once, every output file's bytes written
    into a new file of its own, in 64 KB blocks; the bytes to write are
    taken into memory before the clock starts."""
    outputs = [(os.path.basename(p), open(p, "rb").read()) for p in output_files(where)]
    copies = tempfile.mkdtemp(prefix="floor", dir=where)
    start = time.perf_counter()
    for name in ("MSGHDR.BBS", "MSGTXT.BBS"):
        fd = os.open(os.path.join(where, name), os.O_RDONLY)
        while os.read(fd, BLOCK):
            pass
        os.close(fd)
    for name, data in outputs:
        fd = os.open(os.path.join(copies, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        view = memoryview(data)
        for at in range(0, len(data), BLOCK):
            os.write(fd, view[at:at + BLOCK])
        os.close(fd)
    seconds = time.perf_counter() - start
    shutil.rmtree(copies)
    return seconds


def save_call(build, base, pristine, save):
    """One call on the frozen clock; its files and console bytes into save."""
    restore(base, pristine)
    _, code, _, seen, _ = run_door(build, base, extra_env=FROZEN)
    shutil.rmtree(save, ignore_errors=True)
    os.makedirs(save)
    names = [os.path.join("OUT", n) for n in sorted(os.listdir(os.path.join(base, "OUT")))]
    names += ["MSGHDR.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS", "USERS.BBS", "EXITINFO.BBS", "TWK_CONF.SYS", "SYSTEM.LOG"]
    for name in names:
        path = os.path.join(base, name)
        if os.path.isdir(path):         # the packet's directory
            shutil.copytree(path, os.path.join(save, os.path.basename(name)))
        elif os.path.exists(path):
            shutil.copy(path, save)
    with open(os.path.join(save, "console.bin"), "wb") as f:
        f.write(seen.encode("latin-1"))
    with open(os.path.join(save, "exit-code"), "w") as f:
        f.write("%d\n" % code)


def measure(build, messages, runs, keep, save=None):
    where = tempfile.mkdtemp(prefix="twkbench%d." % messages)
    base = os.path.join(where, "bbs")
    try:
        pristine = make_base(build, messages, base)
        text_mb = len(pristine["MSGTXT.BBS"]) / 1e6
        best = None
        for _ in range(runs):
            restore(base, pristine)
            seconds, code, rss, _, cpu = run_door(build, base)
            if code != 1:
                sys.exit("door run on %d messages ended with %d (expected 1); kept %s" % (messages, code, where))
            if best is None or seconds < best[0]:
                best = (seconds, rss, cpu)
        bundle_mb = sum(os.path.getsize(p) for p in output_files(base)) / 1e6
        floor = min(floor_run(build, base) for _ in range(runs))
        alone = min(io_alone(base) for _ in range(runs))
        if save:
            save_call(build, base, pristine, save)
        return dict(messages=messages, text_mb=text_mb, bundle_mb=bundle_mb, door=best[0], rss=best[1], cpu=best[2],
                    floor=floor, alone=alone)
    finally:
        leave(where, keep)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--messages", type=int, default=32000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--save", help="keep the large base's call (frozen clock) in this directory")
    ap.add_argument("--wrap", default="", help="command words put in front of the door, for profiling")
    kind = ap.add_mutually_exclusive_group()
    kind.add_argument("--qwk", action="store_true", help="a QWK packet too")
    kind.add_argument("--bluewave", action="store_true", help="the sysop's kind is Blue Wave: its packet too")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)     # the door runs in the base directory
    WRAP[:] = args.wrap.split()
    PACKET[0] = "qwk" if args.qwk else "bluewave" if args.bluewave else None
    rows = [measure(args.build, n, args.runs, args.keep, args.save if n == args.messages else None)
            for n in (1000, args.messages)]
    print("%9s %9s %10s %9s %9s %9s %7s %10s %10s" % ("messages", "MSGTXT MB", "output MB", "door s", "door CPU",
                                                     "floor s", "ratio", "I/O alone", "peak KiB"))
    for r in rows:
        print("%9d %9.1f %10.1f %9.4f %9.4f %9.4f %7.2f %10.4f %10d" % (
            r["messages"], r["text_mb"], r["bundle_mb"], r["door"], r["cpu"], r["floor"], r["door"] / r["floor"],
            r["alone"], r["rss"]))
    small, full = rows
    print("peak memory, full base against 1,000 messages: %+d KiB" % (full["rss"] - small["rss"]))


if __name__ == "__main__":
    main()
