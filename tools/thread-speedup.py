#!/usr/bin/env python3
# Time to a fixed depth on 8 middlegame positions of the bench list, per thread count, and the
# speed-ups against the first count. A benchmark, not a test: run it on an idle machine.
#   tools/thread-speedup.py ENGINE DEPTH THREADS [SERIES]   e.g. tools/thread-speedup.py build/vorn_x64 15 1,2,4,8 5
# With several series (each a full run of every thread count) it ends with each count's
# speed-ups and their median: threaded searches differ from run to run, one series says little.
import subprocess, sys, time, os, statistics
ENGINE = sys.argv[1]
DEPTH = int(sys.argv[2])
THREADS = [int(t) for t in sys.argv[3].split(',')]
SERIES = int(sys.argv[4]) if len(sys.argv) > 4 else 1
FENS = [
 "r1bn1rk1/ppp1qppp/3pp3/3P4/2P1n3/2B2NP1/PP2PPBP/2RQK2R w K -",
 "r2q1rk1/1bppbppp/p4n2/n2Np3/Pp2P3/1B1P1N2/1PP2PPP/R1BQ1RK1 w - -",
 "rnb2rk1/1pq1bppp/p3pn2/3p4/3NPP2/2N1B3/PPP1B1PP/R3QRK1 w - -",
 "2rq1rk1/p3bppp/bpn1pn2/2pp4/3P4/1P2PNP1/PBPN1PBP/R2QR1K1 w - -",
 "rn3rk1/1p2ppbp/1pp3p1/3n4/3P1Bb1/2N1PN2/PP3PPP/2R1KB1R w K -",
 "r1bq1rk1/3nbppp/p1p1pn2/1p4B1/3P4/2NBPN2/PP3PPP/2RQK2R w K -",
 "r3kbnr/1bpq2pp/p2p1p2/1p2p3/3PP2N/1PN5/1PP2PPP/R1BQ1RK1 w kq -",
 "r1b1k2r/pp1nqp1p/2p3p1/3p3n/3P4/2NBP3/PPQ2PPP/2KR2NR w kq -",
]
def series():
    results = {}
    for t in THREADS:
        p = subprocess.Popen([ENGINE], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        def send(s): p.stdin.write(s + "\n"); p.stdin.flush()
        def until(word):
            while True:
                line = p.stdout.readline()
                if not line: raise SystemExit("engine ended")
                if line.startswith(word): return line
        send("uci"); until("uciok")
        send("setoption name Hash value 128")
        send("setoption name Threads value %d" % t)
        send("isready"); until("readyok")
        times = []
        nodes = []
        for fen in FENS:
            send("ucinewgame"); send("position fen " + fen); send("isready"); until("readyok")
            start = time.monotonic()
            send("go depth %d" % DEPTH)
            last = ""
            while True:
                line = p.stdout.readline()
                if not line: raise SystemExit("engine ended")
                if line.startswith("info ") and " score " in line: last = line
                if line.startswith("bestmove"): break
            times.append(time.monotonic() - start)
            words = last.split()
            nodes.append(int(words[words.index("nodes") + 1]) if last else 0)
        send("quit")
        _, _, ru = os.wait4(p.pid, 0)
        cpu = ru.ru_utime + ru.ru_stime
        results[t] = times
        print("threads %d: cpu %.1f s over %.1f s of searching (%.2f cores)" % (t, cpu, sum(times), cpu / sum(times)))
        print("threads %d: total %.2f s  %s | Mnodes %s" % (t, sum(times), " ".join("%.2f" % x for x in times), " ".join("%.1f" % (n / 1e6) for n in nodes)), flush=True)
    base = results[THREADS[0]]
    for t in THREADS:
        print("threads %d: total %.2f s, speed-up %.2f (geometric mean per position %.2f)" % (
            t, sum(results[t]), sum(base) / sum(results[t]),
            statistics.geometric_mean([b / x for b, x in zip(base, results[t])])))
    return {t: sum(base) / sum(results[t]) for t in THREADS}

speedups = {t: [] for t in THREADS}
for k in range(SERIES):
    if SERIES > 1: print("series %d of %d" % (k + 1, SERIES), flush=True)
    for t, v in series().items(): speedups[t].append(v)
if SERIES > 1:
    for t in THREADS[1:]:
        print("threads %d: speed-ups %s, median %.2f" % (t, " ".join("%.2f" % v for v in speedups[t]), statistics.median(speedups[t])))
