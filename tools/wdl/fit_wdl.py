#!/usr/bin/env python3
"""Fits the engine's win/draw/loss model to its own games.

usage: tools/wdl/fit_wdl.py GAMES.pgn [GAMES.pgn ...]

The games are PGN files written by the shared match tool: every move carries a comment
{score/depth time}, the score in pawns from the mover's side ("+0.35", "-M4" for mates). Each
move with a plain score gives one position: the men on the board before the move (pawn 1,
knight and bishop 3, rook 5, queen 9, kings not counted), the score in centipawns and the game's
result from the mover's side. Games that did not end by the rules (lost on time, illegal move,
crash) are left out; mate scores too (the engine reports them as certain).

The model, for a score s in centipawns, its compressed form t = K asinh(s / K) (K = 50: t is s
near 0 and grows as a logarithm beyond) and x = material / 58 (material clamped to the range the
games cover):
    P(win)  = 1 / (1 + exp((a(x) - t) / b(x)))
    P(loss) = 1 / (1 + exp((a(x) + t) / b(x)))
    P(draw) = 1 - P(win) - P(loss)
with a and b cubics in x, fitted by maximum likelihood. (Logistic curves in s itself rise too
slowly near 0 and too fast beyond 2 pawns: the engine converts small endgame advantages more
often, and draws some clearly better positions, than one curve can say.) Prints the data summary, the constants
for shell/wdl.cpp and a calibration table (predicted against observed results by score).
Python 3 standard library only.
"""

import math
import re
import sys

MATERIAL_SCALE = 58.0
MATERIAL_MAX = 78
SCORE_LIMIT = 2000   # centipawns; scores beyond are clamped (the odds are decided long before)
SCORE_CELL = 10      # positions are grouped in cells of this many centipawns for the fit
SCORE_COMPRESSION = 50  # K: the scale in centipawns beyond which scores are compressed
VALUE = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}

# ---- A board good enough to replay SAN ----

KNIGHT = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
ROOK = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BISHOP = [(1, 1), (1, -1), (-1, 1), (-1, -1)]


def square(name):
    return "abcdefgh".index(name[0]) + 8 * (int(name[1]) - 1)


class Board:
    def __init__(self, fen):
        fields = fen.split()
        self.cells = ["."] * 64
        for r, row in enumerate(fields[0].split("/")):
            f = 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                else:
                    self.cells[8 * (7 - r) + f] = ch
                    f += 1
        self.white = fields[1] == "w"

    def own(self, piece):
        return piece != "." and piece.isupper() == self.white

    def material(self):
        return sum(VALUE[p.lower()] for p in self.cells if p != ".")

    def reaches(self, origin, target, kind):
        """Whether a man of this kind on origin attacks target on the current board."""
        of, orank = origin % 8, origin // 8
        tf, trank = target % 8, target // 8
        df, dr = tf - of, trank - orank
        if kind == "n":
            return (df, dr) in KNIGHT
        if kind == "k":
            return (df, dr) in KING
        dirs = {"r": ROOK, "b": BISHOP, "q": ROOK + BISHOP}[kind]
        for sf, sr in dirs:
            f, r = of + sf, orank + sr
            while 0 <= f < 8 and 0 <= r < 8:
                if (f, r) == (tf, trank):
                    return True
                if self.cells[f + 8 * r] != ".":
                    break
                f, r = f + sf, r + sr
        return False

    def attacked(self, target, by_white):
        for s, p in enumerate(self.cells):
            if p == "." or p.isupper() != by_white:
                continue
            kind = p.lower()
            if kind == "p":
                forward = 1 if by_white else -1
                if target // 8 - s // 8 == forward and abs(target % 8 - s % 8) == 1:
                    return True
            elif self.reaches(s, target, kind):
                return True
        return False

    def apply(self, origin, target, promotion=None):
        piece = self.cells[origin]
        if piece.lower() == "p" and origin % 8 != target % 8 and self.cells[target] == ".":
            self.cells[target - (8 if self.white else -8)] = "."  # en passant
        if piece.lower() == "k" and abs(target - origin) == 2:  # castling: the rook too
            rank = origin - origin % 8
            rook_from, rook_to = (rank + 7, rank + 5) if target > origin else (rank, rank + 3)
            self.cells[rook_to], self.cells[rook_from] = self.cells[rook_from], "."
        self.cells[target], self.cells[origin] = piece, "."
        if promotion:
            self.cells[target] = promotion.upper() if self.white else promotion.lower()
        self.white = not self.white

    def legal_after(self, origin, target):
        trial = Board.__new__(Board)
        trial.cells, trial.white = list(self.cells), self.white
        trial.apply(origin, target)
        king = trial.cells.index("K" if self.white else "k")
        return not trial.attacked(king, not self.white)

    def play_san(self, san):
        san = san.rstrip("+#!?")
        if san in ("O-O", "0-0", "O-O-O", "0-0-0"):
            origin = 4 if self.white else 60
            self.apply(origin, origin + (2 if san in ("O-O", "0-0") else -2))
            return
        promotion = None
        if "=" in san:
            san, promotion = san.split("=")
        target = square(san[-2:])
        body = san[:-2].replace("x", "")
        if not body or body[0].islower():  # a pawn move; body is its file when it captures
            forward = 8 if self.white else -8
            if body:
                origin = "abcdefgh".index(body[0]) + 8 * (target // 8) - forward
            else:
                origin = target - forward
                if self.cells[origin] == ".":
                    origin -= forward
            self.apply(origin, target, promotion)
            return
        kind, hint = body[0].lower(), body[1:]
        candidates = []
        for s, p in enumerate(self.cells):
            if not self.own(p) or p.lower() != kind or not self.reaches(s, target, kind):
                continue
            if any((h.isalpha() and "abcdefgh".index(h) != s % 8) or (h.isdigit() and int(h) - 1 != s // 8)
                   for h in hint):
                continue
            candidates.append(s)
        if len(candidates) > 1:
            candidates = [s for s in candidates if self.legal_after(s, target)]
        if len(candidates) != 1:
            raise ValueError("cannot read move " + san)
        self.apply(candidates[0], target)


# ---- Reading the games ----

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
TOKEN = re.compile(r"\{[^}]*\}|\S+")
SCORE = re.compile(r"^\{([+-]?)(M?)(\d+(?:\.\d+)?)/")


def games(paths):
    for path in paths:
        with open(path) as f:
            tags, moves = {}, []
            for line in f:
                if line.startswith("["):
                    if moves:
                        yield tags, " ".join(moves)
                        tags, moves = {}, []
                    key, value = line[1:].split(" ", 1)
                    tags[key] = value.strip().rstrip("]").strip('"')
                elif line.strip():
                    moves.append(line.strip())
            if moves:
                yield tags, " ".join(moves)


def positions(paths, summary):
    """(material, centipawns, outcome) from the mover's side: outcome 1 win, 0 draw, -1 loss."""
    for tags, text in games(paths):
        result = {"1-0": 1, "0-1": -1, "1/2-1/2": 0}.get(tags.get("Result"))
        if result is None or tags.get("Termination", "normal") != "normal":
            summary["skipped games"] += 1
            continue
        board = Board(tags.get("FEN", START_FEN))
        summary["games"] += 1
        summary["results"][result] += 1
        pending = None  # the material and side before the last move, waiting for its comment
        for token in TOKEN.findall(text):
            if token.startswith("{"):
                m = SCORE.match(token)
                if pending and m:
                    material, white = pending
                    if m.group(2):
                        summary["mate scores"] += 1
                    else:
                        cp = round(float(m.group(3)) * 100) * (-1 if m.group(1) == "-" else 1)
                        yield material, cp, result if white else -result
                pending = None
            elif token[0].isdigit() and (token.endswith(".") or token in ("1-0", "0-1", "1/2-1/2")):
                continue  # move number or result
            else:
                pending = (board.material(), board.white)
                board.play_san(token)


# ---- The model ----

def cubic(k, x):
    return ((k[0] * x + k[1]) * x + k[2]) * x + k[3]


def compressed(cp):
    return SCORE_COMPRESSION * math.asinh(cp / SCORE_COMPRESSION)


def odds(params, material, cp):
    cp = compressed(cp)
    x = material / MATERIAL_SCALE
    a, b = cubic(params[:4], x), max(cubic(params[4:], x), 1.0)
    win = 1 / (1 + math.exp(min(max((a - cp) / b, -700), 700)))
    loss = 1 / (1 + math.exp(min(max((a + cp) / b, -700), 700)))
    return win, loss


def log_likelihood_and_gradient(params, cells):
    eps = 1e-12
    total, grad = 0.0, [0.0] * 8
    for (material, cp), (nw, nd, nl) in cells.items():
        x = material / MATERIAL_SCALE
        powers = (x ** 3, x ** 2, x, 1.0)
        a, b = cubic(params[:4], x), max(cubic(params[4:], x), 1.0)
        u, v = (cp - a) / b, (-cp - a) / b
        pw = 1 / (1 + math.exp(min(max(-u, -700), 700)))
        pl = 1 / (1 + math.exp(min(max(-v, -700), 700)))
        pd = max(1 - pw - pl, eps)
        pw, pl = max(pw, eps), max(pl, eps)
        total += nw * math.log(pw) + nd * math.log(pd) + nl * math.log(pl)
        dw = nw / pw - nd / pd
        dl = nl / pl - nd / pd
        sw, sl = pw * (1 - pw), pl * (1 - pl)
        da = (dw * -sw + dl * -sl) / b
        db = (dw * -sw * u + dl * -sl * v) / b
        for i in range(4):
            grad[i] += da * powers[i]
            grad[4 + i] += db * powers[i]
    return total, grad


def solve(matrix, vector):
    n = len(vector)
    m = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        if abs(m[c][c]) < 1e-300:
            raise ArithmeticError("singular")
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def fit(cells, start):
    """Damped Newton steps on the likelihood, the Hessian by differences of the gradient."""
    params = list(start)
    ll, grad = log_likelihood_and_gradient(params, cells)
    damping = 1e-3
    for _ in range(100):
        hessian = []
        for i in range(8):
            h = 1e-4 * max(1.0, abs(params[i]))
            shifted = list(params)
            shifted[i] += h
            _, g = log_likelihood_and_gradient(shifted, cells)
            hessian.append([(g[j] - grad[j]) / h for j in range(8)])
        hessian = [[(hessian[i][j] + hessian[j][i]) / 2 for j in range(8)] for i in range(8)]
        improved = False
        while damping < 1e12:
            damped = [[-hessian[i][j] + (damping * abs(hessian[i][i]) if i == j else 0) for j in range(8)]
                      for i in range(8)]
            try:
                step = solve(damped, grad)
            except ArithmeticError:
                damping *= 10
                continue
            trial = [p + s for p, s in zip(params, step)]
            trial_ll, trial_grad = log_likelihood_and_gradient(trial, cells)
            if trial_ll > ll:
                gain = trial_ll - ll
                params, ll, grad = trial, trial_ll, trial_grad
                damping = max(damping / 10, 1e-9)
                improved = True
                break
            damping *= 10
        if not improved or gain < 1e-6:
            break
    return params, ll


def main(paths):
    summary = {"games": 0, "skipped games": 0, "mate scores": 0, "results": {1: 0, 0: 0, -1: 0}}
    data = list(positions(paths, summary))
    if not data:
        sys.exit("no positions")
    histogram = {}
    for material, _, _ in data:
        histogram[material] = histogram.get(material, 0) + 1
    # The lowest material that at least 0.2 % of the positions reach from below is the clamp.
    running, material_min = 0, 0
    for m in sorted(histogram):
        running += histogram[m]
        if running >= 0.002 * len(data):
            material_min = m
            break
    cells = {}
    for material, cp, outcome in data:
        material = min(max(material, material_min), MATERIAL_MAX)
        cp = SCORE_CELL * round(min(max(cp, -SCORE_LIMIT), SCORE_LIMIT) / SCORE_CELL)
        cell = cells.setdefault((material, compressed(cp)), [0, 0, 0])
        cell[1 - outcome] += 1

    params, ll = fit(cells, [0, 0, 0, 150, 0, 0, 0, 80])
    n = len(data)
    print("games: %d (left out, not ended by the rules: %d); White won %d, drawn %d, Black won %d" %
          (summary["games"], summary["skipped games"], summary["results"][1], summary["results"][0],
           summary["results"][-1]))
    print("positions: %d with a plain score (mate scores left out: %d); material clamped to %d..%d" %
          (n, summary["mate scores"], material_min, MATERIAL_MAX))
    print("log-likelihood per position: %.4f" % (ll / n))
    print()
    print("constexpr int MaterialMin = %d, MaterialMax = %d;" % (material_min, MATERIAL_MAX))
    print("constexpr double A[4] = {%s};" % ", ".join("%.4f" % p for p in params[:4]))
    print("constexpr double B[4] = {%s};" % ", ".join("%.4f" % p for p in params[4:]))
    print()
    print("a(x) (centre) and b(x) (spread), on the compressed score, by material:")
    for material in (material_min, 20, 30, 40, 50, 60, 70, MATERIAL_MAX):
        x = min(max(material, material_min), MATERIAL_MAX) / MATERIAL_SCALE
        print("  material %2d: a %6.1f  b %6.1f" % (material, cubic(params[:4], x), cubic(params[4:], x)))
    print()
    calibration(data, params, material_min)


def calibration(data, params, material_min):
    def clamp(m, cp):
        return min(max(m, material_min), MATERIAL_MAX), min(max(cp, -SCORE_LIMIT), SCORE_LIMIT)

    def row(label, chosen):
        pw = pl = 0.0
        ow = ol = od = 0
        for m, cp, o in chosen:
            w, l = odds(params, *clamp(m, cp))
            pw, pl = pw + w, pl + l
            ow, od, ol = ow + (o == 1), od + (o == 0), ol + (o == -1)
        k = len(chosen)
        print("%-13s %8d   %4.0f %4.0f %4.0f    %4.0f %4.0f %4.0f" %
              (label, k, 1000 * pw / k, 1000 * (1 - (pw + pl) / k), 1000 * pl / k,
               1000 * ow / k, 1000 * od / k, 1000 * ol / k))

    bins = [-SCORE_LIMIT - 1, -500, -300, -200, -150, -100, -60, -30, -10, 10, 30, 60, 100, 150, 200, 300, 500,
            SCORE_LIMIT + 1]
    print("calibration by score (per mille, mover's side): predicted W/D/L against observed W/D/L")
    print("%-13s %8s   %-17s %-17s" % ("score cp", "positions", "predicted", "observed"))
    for low, high in zip(bins, bins[1:]):
        chosen = [(m, cp, o) for m, cp, o in data if low <= min(max(cp, -SCORE_LIMIT), SCORE_LIMIT) < high]
        if chosen:
            row("%s..%s" % ("" if low < -SCORE_LIMIT else low, "" if high > SCORE_LIMIT else high), chosen)
    print()
    print("the same for scores from +30 to +300 cp, by material")
    print("%-13s %8s   %-17s %-17s" % ("material", "positions", "predicted", "observed"))
    for low, high in ((0, 21), (21, 41), (41, 61), (61, MATERIAL_MAX + 1)):
        chosen = [(m, cp, o) for m, cp, o in data if low <= m < high and 30 <= cp < 300]
        if chosen:
            row("%d..%d" % (low, high - 1), chosen)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
