// Make and unmake: moves the men in place and fills the next state record incrementally.
#include "board/move_tools.h"

namespace {

// Limits of the material signature's digits: beyond them the table cannot be indexed.
constexpr int MaxKnightsInTable = 2;
constexpr int MaxBishopsOfOneColourInTable = 1;
constexpr int MaxRooksInTable = 2;
constexpr int MaxQueensInTable = 2;

template <Color Side> bool exceedsTable(const EngineContext& c) {
  return popCount(c.pieces[int(WhiteKnight) | Side]) > MaxKnightsInTable ||
         popCount(c.pieces[int(WhiteLightBishop) | Side]) > MaxBishopsOfOneColourInTable ||
         popCount(c.pieces[int(WhiteDarkBishop) | Side]) > MaxBishopsOfOneColourInTable ||
         popCount(c.pieces[int(WhiteRook) | Side]) > MaxRooksInTable ||
         popCount(c.pieces[int(WhiteQueen) | Side]) > MaxQueensInTable;
}

inline void prefetchTT(const EngineContext& c, Key key) {
  if (c.ttBase) platform::prefetch(c.ttBase + ((key >> 32) & c.ttMask));
}

inline void movePiece(EngineContext& c, int code, Color side, Square from, Square to) {
  Bitboard change = squareBit(from) | squareBit(to);
  c.board[from] = NoPiece;
  c.board[to] = u8(code);
  c.pieces[code] ^= change;
  c.pieces[side] ^= change;
}

// King and rook leave their squares before either lands: one may land where the other stood,
// and a king may stay where it is.
template <Color Us>
inline void moveCastlingMen(EngineContext& c, Square kingFrom, Square rookFrom, Square kingTo, Square rookTo) {
  using S = SideOf<Us>;
  const Bitboard kingChange = squareBit(kingFrom) ^ squareBit(kingTo);
  const Bitboard rookChange = squareBit(rookFrom) ^ squareBit(rookTo);
  c.board[kingFrom] = c.board[rookFrom] = NoPiece;
  c.board[kingTo] = u8(S::King);
  c.board[rookTo] = u8(S::Rook);
  c.pieces[S::King] ^= kingChange;
  c.pieces[S::Rook] ^= rookChange;
  c.pieces[Us] ^= kingChange ^ rookChange;
}

// A move filled a deeper record than any before it in the iteration (for a helper: since it
// joined its split point). A helper also hands the ply to the main thread, which reports it;
// the shared word is written only when no helper has been as deep yet, so it seldom changes.
[[gnu::noinline]] void reachDeeperPly(EngineContext& c, int ply) {
  c.deepestPly = ply;
  if (c.isMainThread) return;
  std::atomic<i32>& shared = c.shared->helperDeepestPly;
  i32 seen = shared.load(std::memory_order_relaxed);
  while (seen < ply && !shared.compare_exchange_weak(seen, ply, std::memory_order_relaxed)) {
  }
}

inline void noteDepth(EngineContext& c, const PlyState* reached) {
  const int ply = int(reached - c.stack);
  if (ply > c.deepestPly) reachDeeperPly(c, ply);
}

}  // namespace

template <Color Us> void makeMove(Move move) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  EngineContext& c = ctx();
  PlyState* cur = c.state;
  PlyState* nxt = cur + 1;
  const Square from = moveFrom(move), to = moveTo(move);
  const Move kind = moveKind(move);

  // Step 1. Fields carried over or reset.
  nxt->epSquare = 0;
  nxt->castling = cur->castling & c.castlingMask[from] & c.castlingMask[to];
  nxt->pieceCount = cur->pieceCount;
  u32 material = cur->materialIndex;

  // Steps 2-3. Move the man, take the victim.
  const int m = c.board[from];
  // A castling king may land on its own rook's square, or stay where it is.
  const int x = kind == KindCastling ? NoPiece : c.board[to];
  nxt->moved = u8(m);
  nxt->captured = u8(x);
  if (x != NoPiece) {
    c.pieces[x] ^= squareBit(to);
    c.pieces[Them] ^= squareBit(to);
  }
  if (kind != KindCastling) movePiece(c, m, Us, from, to);

  // Steps 4-6. Scores and keys.
  PackedScore psq = cur->psqScore + pieceSquareValue[m][to] - pieceSquareValue[m][from];
  const Key castlingChange = c.castlingRightsKeys[cur->castling] ^ c.castlingRightsKeys[nxt->castling];
  const Key moverChange = c.pieceSquareKeys[m][from] ^ c.pieceSquareKeys[m][to];
  Key key = cur->key ^ castlingChange ^ moverChange;
  Key pawnKey = cur->pawnKey ^ castlingChange;
  if (isPawnCode(m) || isKingCode(m)) pawnKey ^= moverChange;

  // Step 7. A capture, a pawn move or castling cannot be reversed.
  nxt->rule50 = u8(cur->rule50 + 1);
  if (x != NoPiece || m == S::Pawn || kind == KindCastling) nxt->rule50 = 0;

  // Step 8. Capture bookkeeping.
  bool materialChanged = false;
  if (x != NoPiece) {
    psq -= pieceSquareValue[x][to];
    key ^= c.pieceSquareKeys[x][to];
    if (isPawnCode(x)) pawnKey ^= c.pieceSquareKeys[x][to];
    nxt->pieceCount--;
    material -= materialWeights[x];
    materialChanged = true;
    if ((material & MaterialOutOfTable) && !isPawnCode(x) && !exceedsTable<White>(c) &&
        !exceedsTable<Black>(c))
      material &= ~MaterialOutOfTable;
  }

  // Step 9. Pawn moves: en passant, promotion, double step.
  if (m == S::Pawn) {
    if (kind == KindEnPassant) {
      constexpr int TheirPawn = int(WhitePawn) | Them;
      const Square taken = to ^ 8;
      c.board[taken] = NoPiece;
      c.pieces[TheirPawn] ^= squareBit(taken);
      c.pieces[Them] ^= squareBit(taken);
      key ^= c.pieceSquareKeys[TheirPawn][taken];
      pawnKey ^= c.pieceSquareKeys[TheirPawn][taken];
      psq -= pieceSquareValue[TheirPawn][taken];
      material -= materialWeights[TheirPawn];
      nxt->pieceCount--;
      materialChanged = true;
    } else if (isPromotion(kind)) {
      const int n = (kind >> 12) | Us;
      // The new man overflows the signature's digit when it would be a third knight, rook or
      // queen, or a second bishop of its square colour.
      const int limit = isBishopCode(n) ? 1 : 2;
      if (popCount(c.pieces[n]) >= limit) material |= MaterialOutOfTable;
      material += materialWeights[n] - materialWeights[S::Pawn];
      c.board[to] = u8(n);
      c.pieces[S::Pawn] ^= squareBit(to);
      c.pieces[n] ^= squareBit(to);
      psq += pieceSquareValue[n][to] - pieceSquareValue[S::Pawn][to];
      key ^= c.pieceSquareKeys[n][to] ^ c.pieceSquareKeys[S::Pawn][to];
      pawnKey ^= c.pieceSquareKeys[S::Pawn][to];
      materialChanged = true;
    } else if ((from ^ to) == 16) {
      // The e.p. square exists only when an enemy pawn could take on it.
      const Square e = (from + to) / 2;
      if (c.pawnAttacks[Us][e] & c.pieces[int(WhitePawn) | Them]) {
        nxt->epSquare = u8(e);
        key ^= c.epFileKeys[e & 7];
      }
    }
  } else if (kind == KindCastling) {
    // Step 10. King and rook change places together.
    const bool isShort = to == S::ShortKingTo;
    const Square rookFrom = c.castlingSquares.rook[castlingIndex(Us, !isShort)];
    const Square rookTo = isShort ? S::ShortRookTo : S::LongRookTo;
    moveCastlingMen<Us>(c, from, rookFrom, to, rookTo);
    psq += pieceSquareValue[S::Rook][rookTo] - pieceSquareValue[S::Rook][rookFrom];
    key ^= c.pieceSquareKeys[S::Rook][rookFrom] ^ c.pieceSquareKeys[S::Rook][rookTo];
  }

  // Step 11. The old e.p. file and the side to move.
  if (cur->epSquare) key ^= c.epFileKeys[cur->epSquare & 7];
  key ^= c.sideKey;
  prefetchTT(c, key);
  platform::prefetch(&c.evalCache[key & EvalCacheMask]);
  if (pawnKey != cur->pawnKey) platform::prefetch(&c.pawnHash[pawnKey & PawnHashMask]);
  if (materialChanged && !(material & MaterialOutOfTable) && c.materialTable)
    platform::prefetch(&c.materialTable[material]);

  nxt->key = key;
  nxt->pawnKey = pawnKey;
  nxt->psqScore = psq;
  nxt->materialIndex = material;
  nxt->sideToMove = u8(Them);

  // Step 12. History, last move, search flag, node count.
  c.keyHistory[++c.historyIndex] = key;
  nxt->lastMove = move;
  nxt->searchFlag = 0;
  c.state = nxt;
  c.nodes++;
  noteDepth(c, nxt);
}

template <Color Us> void unmakeMove(Move move) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  EngineContext& c = ctx();
  const PlyState* cur = c.state;
  const Square from = moveFrom(move), to = moveTo(move);
  const Move kind = moveKind(move);

  if (kind == KindCastling) {
    const bool isShort = to == S::ShortKingTo;
    const Square rookFrom = c.castlingSquares.rook[castlingIndex(Us, !isShort)];
    moveCastlingMen<Us>(c, to, isShort ? S::ShortRookTo : S::LongRookTo, from, rookFrom);
    c.state--;
    c.historyIndex--;
    return;
  }

  int m = c.board[to];
  if (isPromotion(kind)) {
    // The promoted man turns back into the pawn that moved.
    c.pieces[m] ^= squareBit(to);
    c.pieces[S::Pawn] ^= squareBit(to);
    m = S::Pawn;
  }
  movePiece(c, m, Us, to, from);

  const int x = cur->captured;
  if (x != NoPiece) {
    c.board[to] = u8(x);
    c.pieces[x] ^= squareBit(to);
    c.pieces[Them] ^= squareBit(to);
  } else if (kind == KindEnPassant) {
    constexpr int TheirPawn = int(WhitePawn) | Them;
    const Square taken = to ^ 8;
    c.board[taken] = u8(TheirPawn);
    c.pieces[TheirPawn] ^= squareBit(taken);
    c.pieces[Them] ^= squareBit(taken);
  }

  c.state--;
  c.historyIndex--;
}

template <Color Us> void makeNullMove() {
  EngineContext& c = ctx();
  PlyState* cur = c.state;
  PlyState* nxt = cur + 1;

  Key key = cur->key ^ c.sideKey;
  if (cur->epSquare) key ^= c.epFileKeys[cur->epSquare & 7];
  nxt->key = key;
  nxt->pawnKey = cur->pawnKey;
  nxt->castling = cur->castling;
  nxt->pieceCount = cur->pieceCount;
  nxt->materialIndex = cur->materialIndex;
  nxt->psqScore = cur->psqScore;
  // The men stand where they stood, so the evaluation's sets still hold.
  nxt->attackedByWhite = cur->attackedByWhite;
  nxt->attackedByBlack = cur->attackedByBlack;
  nxt->whitePawnAttacks = cur->whitePawnAttacks;
  nxt->blackPawnAttacks = cur->blackPawnAttacks;
  nxt->passedPawns = cur->passedPawns;
  nxt->blackKingBlockers = cur->blackKingBlockers;
  nxt->whiteKingBlockers = cur->whiteKingBlockers;
  nxt->pawnThreatened = cur->pawnThreatened;
  nxt->pinned = cur->pinned;
  nxt->secondThreats = cur->secondThreats;
  nxt->evalKey = 0;
  nxt->sideToMove = u8(Us ^ 1);
  nxt->rule50 = 0;
  nxt->epSquare = 0;
  nxt->captured = 0;
  nxt->lastMove = 0;
  nxt->searchFlag = 0;
  nxt->staticEval = i16(-cur->staticEval);

  prefetchTT(c, key);
  c.state = nxt;
  c.keyHistory[++c.historyIndex] = key;
  c.nodes++;
  noteDepth(c, nxt);
}

template void makeMove<White>(Move);
template void makeMove<Black>(Move);
template void unmakeMove<White>(Move);
template void unmakeMove<Black>(Move);
template void makeNullMove<White>();
template void makeNullMove<Black>();
