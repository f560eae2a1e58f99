#!/usr/bin/env python3
"""A whole remote call against the external programs it runs.

Writes a large sample BBS with mkbbs (by default 32,000 messages over 50
areas, about 17 MB of text) with a configured caller (saved areas, PKZIP,
ZMODEM), then makes one remote call over a socketpair: the door packs every
new message, zips the bundle with the PKZIP stand-in, sends the archive with
the DSZ stand-in (sz) while the caller's side runs rz, and moves the last-read
pointers.  In the same run it times the external programs alone on the same
files: zip on the kept bundle files, and sz to rz of the received archive over
a socketpair.  The difference is the door's own share of the call; the time
spent inside the stand-ins during the call (timed by wrappers put before them
on PATH) gives a second figure for it.  --save DIR makes one more call, on a
clock that starts at the same moment each time (libfaketime), and keeps its
files and the bytes the caller received, to compare two builds byte for byte.

Second, the caller-output path: send_to_caller through the FOSSIL stand-in to
a socketpair against a plain write of the same bytes to a socketpair
(bench/output_bench.cpp, compiled here against the build's libtwkcore.a).

    bench/call_bench.py [--build DIR] [--messages N] [--runs N] [--keep] [--qwk]
                        [--console none|transcript] [--save DIR] [--wrap "perf record -g"]

--qwk adds a QWK id to the setup file: the archive holds the QWK packet too,
and a save keeps the packet's files (TWKQWK1/).
"""
import argparse
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
STANDINS = os.path.join(ROOT, "platform", "bin")
sys.path.insert(0, HERE)
import pack_bench  # noqa: E402  (restore, BUNDLE)

CALLER = ("John", "Caller")
SAVE_CLOCK = {"LD_PRELOAD": pack_bench.FAKETIME_LIB, "FAKETIME": "@2026-12-25 12:00:00"}
SETTLE_SECONDS = 0.3        # the door's deliberate pause after DSZ, before it takes the line back


def description(messages, areas=50):
    first, last = CALLER
    lines = pack_bench.base_lines(areas)
    lines += [
        'user 0 name="Sam Sysop" highest=0',
        'user 1 name="%s %s" highest=0' % (first, last),
        "caller first=%s last=%s baud=38400 port=1 ansi=1 level=100 minutes=60 record=1" % (first, last),
        'conf name="%s %s" areas=%s packer=2 protocol=3'
        % (first.upper(), last.upper(), ",".join(str(n) for n in range(1, areas + 1))),
        "generate messages=%d areas=1-%d to-caller=%d seed=11 text=400-510 private=5"
        % (messages, areas, messages // 100),
        'setup "Limit -1"',
        "systemlog on",
    ] + (['setup "QWK BENCH"'] if pack_bench.PACKET[0] else [])
    return "\n".join(lines) + "\n"


def make_base(build, messages, where):
    os.makedirs(where)
    desc = os.path.join(where, "bench.txt")
    with open(desc, "w") as f:
        f.write(description(messages))
    subprocess.run([os.path.join(build, "bin", "mkbbs"), desc, where], check=True, stdout=subprocess.DEVNULL)
    os.makedirs(os.path.join(where, "OUT"))     # pack_bench.restore empties it
    names = ("MSGHDR.BBS", "MSGTXT.BBS", "MSGTOIDX.BBS", "LASTREAD.BBS", "USERS.BBS", "TWK_CONF.SYS",
             "EXITINFO.BBS", "SYSTEM.LOG")
    return {n: open(os.path.join(where, n), "rb").read() for n in names if os.path.exists(os.path.join(where, n))}


# Wrappers put before the stand-ins on PATH: each logs the wall time its
# stand-in took; PKZIP's first keeps hard links of the bundle files (the door
# deletes them at the end of the call) for the zip-alone run.
WRAPPER = """#!/usr/bin/env bash
start=$EPOCHREALTIME
%(keep)s
"%(real)s" "$@"
rc=$?
echo "%(name)s $start $EPOCHREALTIME $rc" >> "%(log)s"
exit $rc
"""
KEEP = ('for f in *.VLT; do [ -f "$f" ] && ln -f "$f" "%(kept)s/$f"; done; '
        'if [ -d TWKQWK1 ]; then mkdir -p "%(kept)s/TWKQWK1" && ln -f TWKQWK1/* "%(kept)s/TWKQWK1/"; fi')


def write_wrappers(where, kept, log):
    bindir = os.path.join(where, "bin")
    os.makedirs(bindir)
    for name, keep in (("PKZIP", KEEP % dict(kept=kept)), ("DSZ", "")):
        path = os.path.join(bindir, name)
        with open(path, "w") as f:
            f.write(WRAPPER % dict(keep=keep, real=os.path.join(STANDINS, name), name=name, log=log))
        os.chmod(path, 0o755)
    return bindir


class Call:
    """The door on one end of a socketpair (its fd 0 and 1), the caller's
    side here: answers prompts, runs rz when the door starts DSZ."""

    def __init__(self, build, where, bindir, console, peer_dir, timeout=900, extra_env=None):
        self.sock, child = socket.socketpair()
        env = dict(os.environ, DOS_ROOT=where, PATH=bindir + ":" + STANDINS + ":" + os.environ["PATH"],
                   FOSSIL_CONSOLE="none" if console == "none" else os.path.join(where, "console.txt"))
        for name in [k for k in env if k.startswith("FOSSIL_PORT") or k in ("FOSSIL_LINE", "TCNODE")]:
            del env[name]
        env.update(extra_env or {})     # after: a node of its own (TCNODE) comes from there
        self.peer_dir = peer_dir
        self.deadline = time.perf_counter() + timeout
        self.seen = bytearray()      # grows in place: the caller keeps up with the door
        self.looked = 0
        self.start = time.perf_counter()
        self.door = subprocess.Popen(pack_bench.WRAP + [os.path.join(build, "bin", "twkdoor")], cwd=where,
                                     env=env, stdin=child, stdout=child,
                                     stderr=open(os.path.join(where, "stderr%s.txt" % env.get("TCNODE", "")), "wb"))
        child.close()

    def read_some(self, wait):
        ready, _, _ = select.select([self.sock], [], [], wait)
        if not ready:
            return True
        chunk = self.sock.recv(1 << 16)
        self.seen += chunk
        return bool(chunk)

    def expect(self, text):
        while time.perf_counter() < self.deadline:
            at = self.seen.find(text, self.looked)
            if at >= 0:
                self.looked = at + len(text)
                return
            if not self.read_some(0.5) or self.door.poll() is not None and not self.read_some(0):
                break
        sys.exit("call: no %r; the door sent, at the end:\n%s" % (text, self.seen[-2000:].decode("latin-1")))

    def send(self, key):
        self.sock.sendall(key)

    def receive_file(self):
        """rz on the caller's end of the line; the harness stops reading."""
        fd = self.sock.fileno()
        rz = subprocess.run(["rz", "-y", "-q"], cwd=self.peer_dir, stdin=fd, stdout=fd,
                            stderr=subprocess.DEVNULL, timeout=600)
        if rz.returncode != 0:
            sys.exit("call: rz ended with %d" % rz.returncode)

    def finish(self):
        while self.read_some(0.5) and self.door.poll() is None:
            pass
        code = self.door.wait(timeout=60)
        self.sock.close()
        return time.perf_counter() - self.start, code


def run_call(build, where, bindir, console, peer_dir, extra_env=None):
    c = Call(build, where, bindir, console, peer_dir, extra_env=extra_env)
    c.expect(b"to Continue... ")
    c.send(b"\r")
    c.expect(b"(Y/N/L) ")
    c.send(b"Y")
    c.expect(b"Upload ? (Y/N) ")
    c.send(b"N")
    c.expect(b"Start the transfer protocol on your end now...\r\n\n")
    c.receive_file()
    c.expect(b"(Y/N) ")
    c.send(b"Y")
    seconds, code = c.finish()
    if code != 1 or b"has been Updated to" not in c.seen:
        sys.exit("call ended with %d; kept %s\n%s" % (code, where, c.seen[-2000:].decode("latin-1")))
    return seconds, c.seen


def read_spans(log):
    spans = {}
    with open(log) as f:
        for line in f:
            name, start, end, rc = line.split()
            if rc != "0":
                sys.exit("%s ended with %s in the call" % (name, rc))
            spans[name] = spans.get(name, 0.0) + float(end) - float(start)
    return spans


def zip_alone(kept, where):
    """zip on the same files (the bundle's, and the QWK packet's in its
    directory), as the stand-in runs it."""
    files = sorted(os.path.join(d, f) for d, _, names in os.walk(kept) for f in names)
    archive = os.path.join(where, "alone.zip")
    start = time.perf_counter()
    subprocess.run(["zip", "-j", "-q", "-MM", archive] + files, check=True)
    seconds = time.perf_counter() - start
    os.remove(archive)
    return seconds


def sz_rz_alone(archive, where):
    """sz of the archive to rz over a socketpair."""
    into = tempfile.mkdtemp(prefix="rz", dir=where)
    a, b = socket.socketpair()
    start = time.perf_counter()
    sz = subprocess.Popen(["sz", "-q", archive], stdin=a, stdout=a, stderr=subprocess.DEVNULL)
    rz = subprocess.Popen(["rz", "-y", "-q"], cwd=into, stdin=b, stdout=b, stderr=subprocess.DEVNULL)
    codes = (sz.wait(timeout=600), rz.wait(timeout=600))
    seconds = time.perf_counter() - start
    a.close()
    b.close()
    if codes != (0, 0):
        sys.exit("sz/rz alone ended with %s" % (codes,))
    shutil.rmtree(into)
    return seconds


def save_outputs(save, base, kept, caller_bytes):
    """The call's results, for comparing two builds byte for byte."""
    shutil.rmtree(save, ignore_errors=True)
    os.makedirs(save)
    for d in (base, kept):
        for name in os.listdir(d):
            if os.path.isfile(os.path.join(d, name)) and name != "bench.txt":
                shutil.copy(os.path.join(d, name), save)
    packet = os.path.join(kept, pack_bench.PACKET_DIRS[0])
    if os.path.isdir(packet):
        shutil.copytree(packet, os.path.join(save, pack_bench.PACKET_DIRS[0]))
    with open(os.path.join(save, "caller.bin"), "wb") as f:
        f.write(bytes(caller_bytes))


def measure_call(build, messages, runs, console, keep, save=None):
    where = tempfile.mkdtemp(prefix="twkcall%d." % messages)
    base = os.path.join(where, "bbs")
    try:
        pristine = make_base(build, messages, base)
        kept = os.path.join(where, "kept")
        log = os.path.join(where, "spans.txt")
        bindir = write_wrappers(where, kept, log)
        best = None
        for run in range(runs + (1 if save else 0)):
            pack_bench.restore(base, pristine)
            for d in (kept, os.path.join(where, "peer")):
                shutil.rmtree(d, ignore_errors=True)
                os.makedirs(d)
            if os.path.exists(log):
                os.remove(log)
            if run == runs:
                # The saved call, on a clock that starts at the same time in
                # every run (the packet's time and with it the archive's size
                # come out the same).
                _, sent = run_call(build, base, bindir, console, os.path.join(where, "peer"), SAVE_CLOCK)
                save_outputs(save, base, kept, sent)
                break
            seconds, sent = run_call(build, base, bindir, console, os.path.join(where, "peer"))
            sent = len(sent)
            spans = read_spans(log)
            inside = spans.get("PKZIP", 0) + spans.get("DSZ", 0)
            if best is None or seconds - inside < best["door_inside"]:
                best = dict(call=seconds, door_inside=seconds - inside, pkzip=spans.get("PKZIP", 0),
                            dsz=spans.get("DSZ", 0), sent=sent)
        archive = os.path.join(where, "peer", "BAT1MAIL.ZIP")
        best["zip"] = min(zip_alone(kept, where) for _ in range(runs))
        best["szrz"] = min(sz_rz_alone(archive, where) for _ in range(runs))
        best["bundle_mb"] = sum(os.path.getsize(os.path.join(dp, f)) for dp, _, fs in os.walk(kept) for f in fs) / 1e6
        best["archive_mb"] = os.path.getsize(archive) / 1e6
        best["text_mb"] = len(pristine["MSGTXT.BBS"]) / 1e6
        return best
    finally:
        pack_bench.leave(where, keep)


def output_bench(build, megabytes, console):
    """Builds and runs bench/output_bench.cpp; returns its two lines."""
    exe = pack_bench.compile_bench(build, "output_bench")
    env = dict(os.environ, FOSSIL_CONSOLE=console)
    out = subprocess.run(pack_bench.WRAP + [exe, str(megabytes)], env=env, check=True, capture_output=True,
                         text=True).stdout
    return dict(line.split(None, 1) for line in out.splitlines())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--messages", type=int, default=32000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--console", choices=("none", "transcript"), default="none",
                    help="the sysop's local screen: none (a door on standard input and output has"
                         " none unless FOSSIL_CONSOLE names one) or a transcript file, as the tests have it")
    ap.add_argument("--output-mb", type=int, default=8, help="bytes for the output-path figure")
    ap.add_argument("--only", choices=("call", "output"), help="run one half")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--save", help="copy the call's files and the bytes the caller got into this directory")
    ap.add_argument("--wrap", default="", help="command words put in front of the door, for profiling")
    ap.add_argument("--qwk", action="store_true", help="a QWK packet in the bundle too")
    args = ap.parse_args()
    pack_bench.WRAP[:] = args.wrap.split()
    pack_bench.PACKET[0] = "qwk" if args.qwk else None
    if args.only != "output":
        r = measure_call(args.build, args.messages, args.runs, args.console, args.keep, args.save)
        externals = r["zip"] + r["szrz"]
        print("call: %d messages, MSGTXT %.1f MB, bundle %.1f MB, archive %.1f MB, %d bytes to the caller"
              % (args.messages, r["text_mb"], r["bundle_mb"], r["archive_mb"], r["sent"]))
        print("%-44s %8.3f s" % ("whole call", r["call"]))
        print("%-44s %8.3f s" % ("  in PKZIP stand-in (zip + unzip check)", r["pkzip"]))
        print("%-44s %8.3f s" % ("  in DSZ stand-in (sz, caller's rz)", r["dsz"]))
        print("%-44s %8.3f s" % ("  door itself (call - stand-ins)", r["door_inside"]))
        print("%-44s %8.3f s" % ("zip alone on the same files", r["zip"]))
        print("%-44s %8.3f s" % ("sz -> rz alone over a socketpair", r["szrz"]))
        print("door's own share: %.3f s of %.3f s = %.0f%%; call / external programs alone = %.2f"
              % (r["call"] - externals, r["call"], 100 * (r["call"] - externals) / r["call"], r["call"] / externals))
        own = r["door_inside"] - SETTLE_SECONDS
        print("door itself without the %.1f s settling pause after the transfer: %.3f s = %.1f%% of the call"
              % (SETTLE_SECONDS, own, 100 * own / r["call"]))
    if args.only != "call":
        o = output_bench(args.build, args.output_mb, "none" if args.console == "none" else "/dev/null")
        print("caller output, %d MB to a socketpair:" % args.output_mb)
        for k in ("plain", "door"):
            print("  %-8s %s" % (k, o[k]))
        print("  door / plain = %s" % o["ratio"])


if __name__ == "__main__":
    main()
