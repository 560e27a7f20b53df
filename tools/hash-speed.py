#!/usr/bin/env python3
# Node rates at each table size, engines side by side: one thread on one pinned core, the nodes
# per second of the last report of a timed search in a fresh engine, then again after a
# ucinewgame in the same engine (as each game of a tournament starts); with the time to
# readyok after the Hash line and after that ucinewgame, and the peak resident memory.
# A benchmark, not a test: what else runs on the machine shows in the figures. --warm MB first
# writes and frees that much memory once: in a virtual machine, memory the guest never used
# costs far more to touch the first time (the host backs it then), which would fall on
# whichever engine comes first.
#   tools/hash-speed.py [--core N] [--sizes 16,256,1024,4096] [--times 1000,10000] [--warm MB] ENGINE...
import argparse, os, subprocess, time

FEN = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 0 8"


class Engine:
    def __init__(self, path, core):
        self.p = subprocess.Popen(["taskset", "-c", str(core), path], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, word):
        last_nps = 0
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise SystemExit("the engine ended")
            words = line.split()
            if "nps" in words:
                last_nps = int(words[words.index("nps") + 1])
            if line.startswith(word):
                return last_nps

    def ready_ms(self):
        start = time.monotonic()
        self.send("isready")
        self.until("readyok")
        return (time.monotonic() - start) * 1000

    def search(self, ms):
        self.send("position fen " + FEN)
        self.send("go movetime %d" % ms)
        return self.until("bestmove")

    def peak_mb(self):
        with open("/proc/%d/status" % self.p.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def quit(self):
        self.send("quit")
        self.p.wait()


def measure(path, core, hash_mb, ms):
    e = Engine(path, core)
    e.send("uci")
    e.until("uciok")
    e.send("setoption name Threads value 1")
    e.ready_ms()
    e.send("setoption name Hash value %d" % hash_mb)
    set_ms = e.ready_ms()
    fresh = e.search(ms)
    e.send("ucinewgame")
    clear_ms = e.ready_ms()
    again = e.search(ms)
    peak = e.peak_mb()
    e.quit()
    return dict(fresh=fresh, again=again, set_ms=set_ms, clear_ms=clear_ms, peak=peak)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--core", type=int, default=0)
    ap.add_argument("--sizes", default="16,256,1024,4096")
    ap.add_argument("--times", default="1000,10000")
    ap.add_argument("--warm", type=int, default=0)
    ap.add_argument("engines", nargs="+")
    a = ap.parse_args()
    if a.warm:
        subprocess.run(["python3", "-c", "b = b'\\1' * (%d << 20)" % a.warm], check=True)
    sizes = [int(s) for s in a.sizes.split(",")]
    times = [int(t) for t in a.times.split(",")]
    names = [os.path.relpath(e) for e in a.engines]
    results = {}
    # Engines take turns at each point, so a change in the machine's load falls on all alike.
    for size in sizes:
        for ms in times:
            for path in a.engines:
                results[path, size, ms] = measure(path, a.core, size, ms)
    for i, name in enumerate(names):
        print("engine %d: %s" % (i + 1, name))
    header = ["Hash MB", "search"] + ["nps %d" % (i + 1) for i in range(len(names))] + \
             ["nps %d after ucinewgame" % (i + 1) for i in range(len(names))] + \
             ["readyok after Hash %d (ms)" % (i + 1) for i in range(len(names))] + \
             ["readyok after ucinewgame %d (ms)" % (i + 1) for i in range(len(names))] + \
             ["peak RSS %d (MB)" % (i + 1) for i in range(len(names))]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for size in sizes:
        for ms in times:
            r = [results[path, size, ms] for path in a.engines]
            row = [str(size), "%g s" % (ms / 1000)]
            row += ["%.2f M" % (x["fresh"] / 1e6) for x in r]
            row += ["%.2f M" % (x["again"] / 1e6) for x in r]
            row += ["%.0f" % x["set_ms"] for x in r]
            row += ["%.0f" % x["clear_ms"] for x in r]
            row += ["%.0f" % x["peak"] for x in r]
            print("| " + " | ".join(row) + " |", flush=True)


main()
