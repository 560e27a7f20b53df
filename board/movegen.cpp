// Move generators: pseudo-legal moves with their ordering scores, one routine per purpose.
#include "board/move_tools.h"

namespace {

// How a piece kind attacks from a square.
enum AttackKind { KnightMoves, BishopMoves, RookMoves, QueenMoves, KingMoves };

// The kind is settled at compile time, so each instance keeps a single lookup. Occupancy matters
// to the sliders alone; knight and king read fixed tables. The callers cut the result down with
// their own target sets.
template <AttackKind Kind> Bitboard attacksFrom(const EngineContext& c, Square s, Bitboard occ) {
  if constexpr (Kind == KnightMoves) return c.knightAttacks[s];
  if constexpr (Kind == BishopMoves) return bishopAttacks(c, s, occ);
  if constexpr (Kind == RookMoves) return rookAttacks(c, s, occ);
  if constexpr (Kind == QueenMoves) return queenAttacks(c, s, occ);
  if constexpr (Kind == KingMoves) return c.kingAttacks[s];
  return 0;
}

// Score and move share one word through the OR, so a score must have no bits set where the move
// lies, or it would turn into another move. The list needs room for each entry plus the closing
// zero, as nothing here checks its length.
inline ScoredMove* put(ScoredMove* list, Move move, u32 score) {
  *list++ = ScoredMove(score | move);
  return list;
}

// The shift by 16 leaves the low 16 bits clear for the move that put() ORs in. The leading ::
// reaches the global function of the same name, which this one hides inside the namespace.
inline u32 historyScore(const EngineContext& c, int code, Square to) {
  return ::historyScore(c.history[code][to]) << 16;
}

// Scores of the promotions, taken from entries of the capture table.
template <Color Us> u32 queenPromotionScore(const EngineContext& c, int victim) {
  // Flipping bit 0 of our colour gives the enemy queen's code, the column that all queen promotion
  // scores are read from; only the row changes with the man taken.
  constexpr int TheirQueen = int(WhiteQueen) | (Us ^ 1);
  // The empty square is settled first, so the row choice below deals with real men only. A plain
  // push scores like queen takes queen; taking a pawn or minor reads the rook row, taking a rook
  // the knight row, and anything from the queen up the king row.
  if (victim == NoPiece) return c.captureScore[int(WhiteQueen) | Us][TheirQueen];
  const int row = isPawnCode(victim) || isMinorCode(victim) ? WhiteRook
                  : victim < WhiteQueen                      ? WhiteKnight
                                                             : WhiteKing;
  return c.captureScore[row | Us][TheirQueen];
}
// A push scores like knight takes knight. With a capture the king's row is used instead, so the
// score then follows the value of the man taken.
template <Color Us> u32 knightPromotionScore(const EngineContext& c, int victim) {
  if (victim == NoPiece) return c.captureScore[int(WhiteKnight) | Us][int(WhiteKnight) | (Us ^ 1)];
  return c.captureScore[int(WhiteKing) | Us][victim];
}
// Under-promotions to rook and bishop rank with the pawn's own capture.
template <Color Us> u32 minorPromotionScore(const EngineContext& c, int victim) {
  // On a push the victim is NoPiece, so the capture table must have a usable column for the empty
  // square.
  return c.captureScore[int(WhitePawn) | Us][victim];
}

// All four promotions in the order queen, knight, rook, bishop.
template <Color Us>
ScoredMove* putAllPromotions(const EngineContext& c, ScoredMove* list, Square from, Square to) {
  // Read from the board as it stands before the move: NoPiece for a push, the captured man
  // otherwise. The scores below all depend on it, and one routine thus serves both kinds of
  // promotion.
  const int victim = c.board[to];
  const u32 minor = minorPromotionScore<Us>(c, victim);
  list = put(list, makeMoveValue(from, to, KindPromoQueen), queenPromotionScore<Us>(c, victim));
  list = put(list, makeMoveValue(from, to, KindPromoKnight), knightPromotionScore<Us>(c, victim));
  list = put(list, makeMoveValue(from, to, KindPromoRook), minor);
  // Light and dark bishops have separate piece codes, so the kind must match the promotion square
  // or the wrong bishop would appear on the board.
  return put(list, makeMoveValue(from, to, bishopPromotionKind(to)), minor);
}

// A queen promotion, then the knight promotion when the knight would give check.
template <Color Us>
ScoredMove* putQueenAndCheckingKnight(const EngineContext& c, ScoredMove* list, Square from,
                                      Square to, Square enemyKing) {
  const int victim = c.board[to];
  list = put(list, makeMoveValue(from, to, KindPromoQueen), queenPromotionScore<Us>(c, victim));
  // Knight attacks are symmetric: if a knight on the king's square reaches the promotion square, a
  // knight promoted there reaches the king.
  if (c.knightAttacks[enemyKing] & squareBit(to))
    list = put(list, makeMoveValue(from, to, KindPromoKnight), knightPromotionScore<Us>(c, victim));
  return list;
}

// Captures of every man in `pieces`, each onto `targets`.
template <AttackKind Kind>
ScoredMove* putCaptures(const EngineContext& c, ScoredMove* list, Bitboard pieces,
                        Bitboard targets, Bitboard occ) {
  while (pieces) {
    const Square from = popLowest(pieces);
    const int mover = c.board[from];
    // The attack set can hold squares with our own men on them, so the caller's targets must
    // exclude those.
    Bitboard to = attacksFrom<Kind>(c, from, occ) & targets;
    while (to) {
      const Square s = popLowest(to);
      // The square need not hold an enemy. The evasion generator also passes empty squares, and
      // these score from the mover's NoPiece column.
      list = put(list, makeMoveValue(from, s), c.captureScore[mover][c.board[s]]);
    }
  }
  return list;
}

// Moves of every man in `pieces` onto `targets`, scored by history unless Scored is false.
template <AttackKind Kind, bool Scored = true>
ScoredMove* putQuiets(const EngineContext& c, ScoredMove* list, Bitboard pieces, Bitboard targets,
                      Bitboard occ) {
  while (pieces) {
    const Square from = popLowest(pieces);
    const int mover = c.board[from];
    Bitboard to = attacksFrom<Kind>(c, from, occ) & targets;
    while (to) {
      const Square s = popLowest(to);
      // Without scoring the upper bits stay zero and the entry is just the move, which saves the
      // history lookup.
      list = put(list, makeMoveValue(from, s), Scored ? historyScore(c, mover, s) : 0);
    }
  }
  return list;
}

// Moves of every man in `pieces` onto `targets` whose gain reaches the threshold.
template <AttackKind Kind>
ScoredMove* putGainers(const EngineContext& c, ScoredMove* list, Bitboard pieces,
                       Bitboard targets, Bitboard occ, int threshold) {
  while (pieces) {
    const Square from = popLowest(pieces);
    const int mover = c.board[from];
    Bitboard to = attacksFrom<Kind>(c, from, occ) & targets;
    while (to) {
      const Square s = popLowest(to);
      const Move m = makeMoveValue(from, s);
      // The low 12 bits are the from and to squares, so the gain is looked up by mover and route,
      // whatever the move's kind bits say.
      const int gain = c.moveGain[mover][m & 0xfff];
      // A gain equal to the threshold passes. The constant added must match the one in
      // putIfGaining, since both feed the same list and their scores are compared there.
      if (gain >= threshold) *list++ = withScore(m, gain + 0x4000);
    }
  }
  return list;
}

// Captures and promotions shared by the capture and tactical generators.
template <Color Us, bool AllPromotions> ScoredMove* generateCaptureMoves(ScoredMove* list) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  // Only enemy men can be taken, whatever else the target set holds.
  const Bitboard targets = st.targets & c.pieces[Them];
  const Bitboard pawns = c.pieces[S::Pawn];
  const Square enemyKing = kingSquareOf<Them>(c);

  // Step 1. En passant.
  if (st.epSquare) {
    // The lookup runs backwards: the squares an enemy pawn would attack from the en passant square
    // are those our capturing pawns stand on. For White with square 44 these are 35 and 37, so up
    // to two moves result. Square 0 can mean "none" because en passant never lands in a corner.
    Bitboard from = c.pawnAttacks[Them][st.epSquare] & pawns;
    // The en passant square itself is empty, so the victim is named outright instead of being read
    // from the board.
    const u32 score = c.captureScore[S::Pawn][int(WhitePawn) | Them];
    while (from)
      list = put(list, makeMoveValue(popLowest(from), st.epSquare, KindEnPassant), score);
  }

  // Step 2. Promotions by push.
  const Bitboard promoting = pawns & S::Rank7;
  if (promoting) {
    // Pushes need an empty square but are not held to the record's target set, unlike the capture
    // promotions below.
    Bitboard to = pushUp<Us>(promoting) & ~occ;
    while (to) {
      // The origin is found by stepping back from the landing square: 60 gives 52 for White, and 4
      // gives 12 for Black, whose Up is -8.
      const Square s = popLowest(to);
      list = AllPromotions ? putAllPromotions<Us>(c, list, s - S::Up, s)
                           : putQueenAndCheckingKnight<Us>(c, list, s - S::Up, s, enemyKing);
    }
    // Step 3. Capture promotions, towards the higher file first.
    to = captureHigherFile<Us>(promoting) & targets;
    while (to) {
      const Square s = popLowest(to);
      list = AllPromotions ? putAllPromotions<Us>(c, list, s - HigherFileStep<Us>, s)
                           : putQueenAndCheckingKnight<Us>(c, list, s - HigherFileStep<Us>, s,
                                                           enemyKing);
    }
    to = captureLowerFile<Us>(promoting) & targets;
    while (to) {
      const Square s = popLowest(to);
      list = AllPromotions ? putAllPromotions<Us>(c, list, s - LowerFileStep<Us>, s)
                           : putQueenAndCheckingKnight<Us>(c, list, s - LowerFileStep<Us>, s,
                                                           enemyKing);
    }
  }

  // Step 4. Ordinary captures, when we attack any target at all.
  if (targets & attackedBy<Us>(st)) {
    // Pawns on the seventh rank were dealt with as promotions above. Left in here, they would
    // reach the last rank by a move with no promotion kind.
    const Bitboard others = pawns & ~S::Rank7;
    Bitboard to = captureHigherFile<Us>(others) & targets;
    while (to) {
      const Square s = popLowest(to);
      list = put(list, makeMoveValue(s - HigherFileStep<Us>, s),
                 c.captureScore[S::Pawn][c.board[s]]);
    }
    to = captureLowerFile<Us>(others) & targets;
    while (to) {
      const Square s = popLowest(to);
      list = put(list, makeMoveValue(s - LowerFileStep<Us>, s),
                 c.captureScore[S::Pawn][c.board[s]]);
    }
    // The king alone is held back from attacked squares. Pins on the other men are not looked at
    // here, so their moves still need the legality test.
    const Bitboard unattacked = ~attackedBy<Them>(st);
    list = putCaptures<KingMoves>(c, list, c.pieces[S::King], targets & unattacked, occ);
    list = putCaptures<KnightMoves>(c, list, c.pieces[S::Knight], targets, occ);
    list = putCaptures<BishopMoves>(c, list, bishopsOf<Us>(c), targets, occ);
    list = putCaptures<RookMoves>(c, list, c.pieces[S::Rook], targets, occ);
    list = putCaptures<QueenMoves>(c, list, c.pieces[S::Queen], targets, occ);
  }
  *list = 0;
  // The returned pointer rests on the closing zero: its distance from the start is the number of
  // moves, and a further generator can write on from there.
  return list;
}

}  // namespace

// Rook and bishop promotions are left out, and knight promotions too unless they give check.
template <Color Us> ScoredMove* generateCaptures(ScoredMove* list) {
  return generateCaptureMoves<Us, false>(list);
}

// Same moves as generateCaptures plus the promotions that one leaves out.
template <Color Us> ScoredMove* generateTactical(ScoredMove* list) {
  return generateCaptureMoves<Us, true>(list);
}

// Takes no account of the record's target set. Pushes from the seventh rank are missing on
// purpose: the capture generators make those as promotions, so running both gives no move twice.
template <Color Us, bool Scored> ScoredMove* generateQuiets(ScoredMove* list) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  const Bitboard empty = ~occ;
  const Bitboard attacked = attackedBy<Them>(st);

  // Step 1. Castling.
  if (canCastle<Us, false>(c, occ, attacked))
    list = put(list, makeMoveValue(c.castlingSquares.king[Us], S::ShortKingTo, KindCastling),
               Scored ? historyScore(c, S::King, S::ShortKingTo) : 0);
  // A castling move runs from the king's start square to its fixed destination, 4 to 2 for White
  // from the standard home square. The kind tells it from an ordinary king move, and isLegalIn
  // accepts it untested, so canCastle has to come first.
  if (canCastle<Us, true>(c, occ, attacked))
    list = put(list, makeMoveValue(c.castlingSquares.king[Us], S::LongKingTo, KindCastling),
               Scored ? historyScore(c, S::King, S::LongKingTo) : 0);

  // Step 2. Pawn pushes below the last rank, the double step before the single one.
  Bitboard to = pushUp<Us>(c.pieces[S::Pawn] & ~S::Rank7) & empty;
  while (to) {
    const Square s = popLowest(to);
    // Landing on the third rank means the pawn came from its home rank. A white pawn on 12 reaches
    // 20; if 28 is empty as well, 12 to 28 is written and then 12 to 20. The single step has
    // already proved the middle square empty.
    if ((squareBit(s) & S::Rank3) && (empty & squareBit(s + S::Up)))
      list = put(list, makeMoveValue(s - S::Up, s + S::Up), Scored ? historyScore(c, S::Pawn, s + S::Up) : 0);
    list = put(list, makeMoveValue(s - S::Up, s), Scored ? historyScore(c, S::Pawn, s) : 0);
  }

  // Step 3. Pieces, then the king onto unattacked squares.
  list = putQuiets<KnightMoves, Scored>(c, list, c.pieces[S::Knight], empty, occ);
  list = putQuiets<BishopMoves, Scored>(c, list, bishopsOf<Us>(c), empty, occ);
  list = putQuiets<RookMoves, Scored>(c, list, c.pieces[S::Rook], empty, occ);
  list = putQuiets<QueenMoves, Scored>(c, list, c.pieces[S::Queen], empty, occ);
  list = putQuiets<KingMoves, Scored>(c, list, c.pieces[S::King], empty & ~attacked, occ);
  *list = 0;
  return list;
}

// Meant for a king in check. Other men get moves only when there is exactly one checker, since no
// single move of theirs answers two. All moves, blocks and captures alike, are confined to the
// record's target set, with en passant judged by the captured pawn's square.
template <Color Us> ScoredMove* generateEvasions(ScoredMove* list) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  const Bitboard targets = st.targets;
  const Square king = kingSquareOf<Us>(c);

  // Step 1. Checkers: leapers and pawns by table, sliders with a free line to the king.
  Bitboard checkers = (c.knightAttacks[king] & c.pieces[int(WhiteKnight) | Them]) |
                      (c.pawnAttacks[Us][king] & c.pieces[int(WhitePawn) | Them]);
  Bitboard sliders = (c.bishopRays[king] & diagonalSlidersOf<Them>(c)) |
                     (c.rookRays[king] & straightSlidersOf<Them>(c));
  // A slider's line through the king stays attacked once the king steps back along it.
  Bitboard behindKing = 0;
  // The rays only pick out sliders that are lined up with the king; the test of the squares
  // between decides whether one really gives check.
  while (sliders) {
    const Square s = popLowest(sliders);
    if (!(c.between[king][s] & occ)) {
      checkers |= squareBit(s);
      behindKing |= c.line[king][s];
    }
  }

  // Step 2. King moves.
  Bitboard to = c.kingAttacks[king] & ~c.pieces[Us] & ~attackedBy<Them>(st) & targets & ~behindKing;
  while (to) {
    const Square s = popLowest(to);
    // Captures and quiet steps share this loop; a step to an empty square takes its score from the
    // king's NoPiece column.
    list = put(list, makeMoveValue(king, s), c.captureScore[S::King][c.board[s]]);
  }
  // Subtracting one and masking clears the lowest bit, so anything left means a second checker.
  // With checkers on squares 3 and 10, bit 10 remains and the list ends after the king moves.
  if (!checkers || (checkers & (checkers - 1))) {
    *list = 0;
    return list;
  }

  // Step 3. Single check: take the checker, then step in between.
  const Square checker = lowestSquare(checkers);
  const int victim = c.board[checker];
  const Bitboard pawns = c.pieces[S::Pawn];
  if (targets & checkers) {
    // Looked up from the checker's square with the enemy's pawn table, which gives the squares our
    // pawns would take it from.
    Bitboard from = c.pawnAttacks[Them][checker] & pawns;
    while (from) {
      const Square f = popLowest(from);
      // A pawn taking on the last rank has to promote, and any of the four new men removes the
      // checker.
      if (squareBit(checker) & S::Rank8)
        list = putAllPromotions<Us>(c, list, f, checker);
      else
        list = put(list, makeMoveValue(f, checker), c.captureScore[S::Pawn][victim]);
    }
  }
  // En passant takes a checking pawn that has just stepped twice; the checker's square is
  // what the target set must allow, as for any capture of it.
  if (st.epSquare && checker == (st.epSquare ^ 8) && (targets & checkers)) {
    // Flipping bit 3 leads from the en passant square to the pawn that passed it, for both sides:
    // 44 and 36 with White to move, 20 and 28 with Black.
    Bitboard from = c.pawnAttacks[Them][st.epSquare] & pawns;
    while (from)
      list = put(list, makeMoveValue(popLowest(from), st.epSquare, KindEnPassant),
                 c.captureScore[S::Pawn][victim]);
  }
  // Empty when the target set leaves out the checker's square; the four calls below then add
  // nothing.
  const Bitboard takeable = targets & checkers;
  list = putCaptures<KnightMoves>(c, list, c.pieces[S::Knight], takeable, occ);
  list = putCaptures<BishopMoves>(c, list, bishopsOf<Us>(c), takeable, occ);
  list = putCaptures<RookMoves>(c, list, c.pieces[S::Rook], takeable, occ);
  list = putCaptures<QueenMoves>(c, list, c.pieces[S::Queen], takeable, occ);

  // A checker standing next to the king leaves no square between them, so the whole blocking step
  // is skipped.
  const Bitboard block = c.between[king][checker] & targets;
  if (block) {
    // No occupancy test is needed: a slider counted as a checker only because all squares between
    // it and the king were empty.
    to = pushUp<Us>(pawns) & block;
    while (to) {
      const Square s = popLowest(to);
      if (squareBit(s) & S::Rank8)
        list = putAllPromotions<Us>(c, list, s - S::Up, s);
      else
        list = put(list, makeMoveValue(s - S::Up, s), 0);
    }
    // Blocking by a double step is tried only with the unrestricted target set; a narrowed set
    // drops these moves.
    if (targets == AllSquares) {
      // The middle square is tested against the occupancy here, while the landing square is empty
      // because it belongs to the blocking set.
      to = pushUp<Us>(pushUp<Us>(pawns & S::Rank2) & ~occ) & block;
      while (to) {
        const Square s = popLowest(to);
        list = put(list, makeMoveValue(s - 2 * S::Up, s), 0);
      }
    }
    // These squares are empty, so the capture routine serves to write quiet moves, scored from
    // each mover's NoPiece column. Pawn blocks above get zero instead.
    list = putCaptures<KnightMoves>(c, list, c.pieces[S::Knight], block, occ);
    list = putCaptures<BishopMoves>(c, list, bishopsOf<Us>(c), block, occ);
    list = putCaptures<RookMoves>(c, list, c.pieces[S::Rook], block, occ);
    list = putCaptures<QueenMoves>(c, list, c.pieces[S::Queen], block, occ);
  }
  *list = 0;
  return list;
}

// Our men are split in two groups, so no move is listed twice: those shielding the enemy king are
// tried for discovered checks, the rest for direct ones. Castling, promotions and pawn captures
// are not produced.
template <Color Us> ScoredMove* generateQuietChecks(ScoredMove* list) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  const Bitboard empty = ~occ;
  const Square enemyKing = kingSquareOf<Them>(c);
  // Target squares are left to the capture generators. An enemy man outside the target set is
  // still a valid destination for pieces, though pawn pushes also require an empty square.
  const Bitboard dest = ~c.pieces[Us] & ~st.targets;
  const Bitboard candidates = enemyKingBlockers<Us>(st) & c.pieces[Us];

  // Discovered checks: a candidate that leaves the line between our slider and their king.
  Bitboard men = candidates;
  while (men) {
    const Square from = popLowest(men);
    const int mover = c.board[from];
    // A man that moves along the line keeps it closed, so only squares off it uncover the slider.
    const Bitboard off = ~c.line[enemyKing][from];
    Bitboard to;
    if (mover == S::Pawn) {
      const Bitboard single = pushUp<Us>(squareBit(from) & ~S::Rank7) & empty;
      // Built from the single step, so a blocked first square rules out the double step as well.
      const Bitboard twice = pushUp<Us>(single & S::Rank3) & empty;
      to = (single | twice) & off & dest;
    } else if (mover == S::Knight) {
      // No line test here: a knight's jump never ends on the rank, file or diagonal it started
      // from, so it opens the line wherever it goes.
      to = c.knightAttacks[from] & dest;
    } else if (isBishopCode(mover)) {
      to = bishopAttacks(c, from, occ) & dest & off;
    } else if (mover == S::Rook) {
      to = rookAttacks(c, from, occ) & dest & off;
    } else if (mover == S::Queen) {
      to = queenAttacks(c, from, occ) & dest & off;
    } else {
      // Our king can be the shielding man too. It must leave the line and also avoid squares the
      // enemy attacks.
      to = c.kingAttacks[from] & dest & off & ~attackedBy<Them>(st);
    }
    while (to) {
      const Square s = popLowest(to);
      list = put(list, makeMoveValue(from, s), historyScore(c, mover, s));
    }
  }

  // Direct checks from the squares where each kind attacks their king.
  const Bitboard others = ~candidates;
  // Squares from which one of our pawns would attack the enemy king, found by looking out from the
  // king with the enemy's pawn table.
  const Bitboard pawnChecks = c.pawnAttacks[Them][enemyKing];
  const Bitboard pawns = c.pieces[S::Pawn] & others & ~S::Rank7;
  const Bitboard single = pushUp<Us>(pawns) & empty;
  Bitboard to = single & pawnChecks & dest;
  while (to) {
    const Square s = popLowest(to);
    list = put(list, makeMoveValue(s - S::Up, s), historyScore(c, S::Pawn, s));
  }
  // Pawns whose single step reached the third rank go one further, so the origin lies two steps
  // back from the landing square.
  to = pushUp<Us>(single & S::Rank3) & empty & pawnChecks & dest;
  while (to) {
    const Square s = popLowest(to);
    list = put(list, makeMoveValue(s - 2 * S::Up, s), historyScore(c, S::Pawn, s));
  }
  const Bitboard knightChecks = c.knightAttacks[enemyKing] & dest;
  // Looking out from the king over the present occupancy gives the squares from which a slider
  // would see it. The queen uses both sets joined.
  const Bitboard diagonalChecks = bishopAttacks(c, enemyKing, occ) & dest;
  const Bitboard straightChecks = rookAttacks(c, enemyKing, occ) & dest;
  list = putQuiets<KnightMoves>(c, list, c.pieces[S::Knight] & others, knightChecks, occ);
  list = putQuiets<BishopMoves>(c, list, bishopsOf<Us>(c) & others, diagonalChecks, occ);
  list = putQuiets<RookMoves>(c, list, c.pieces[S::Rook] & others, straightChecks, occ);
  list = putQuiets<QueenMoves>(c, list, c.pieces[S::Queen] & others,
                               diagonalChecks | straightChecks, occ);
  *list = 0;
  return list;
}

// Walks through the same moves in the same order as generateQuiets, but keeps those whose table
// gain reaches the record's threshold. A change to which quiet moves exist has to be made in both.
template <Color Us> ScoredMove* generateGoodQuiets(ScoredMove* list) {
  using S = SideOf<Us>;
  constexpr Color Them = S::Them;
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  const Bitboard occ = occupancy(c);
  const Bitboard empty = ~occ;
  const Bitboard attacked = attackedBy<Them>(st);
  // Taken from the current record, so the caller must have set it there before the call.
  const int threshold = st.gainThreshold;

  // Does for a single move what putGainers does for a set of pieces. It hands back the next free
  // slot, which is the unchanged one when the move is dropped.
  auto putIfGaining = [&](ScoredMove* at, Move m, int mover) {
    // The mask strips the castling kind, so castling shares its gain entry with a plain king move
    // between the same two squares.
    const int gain = c.moveGain[mover][m & 0xfff];
    if (gain >= threshold) *at++ = withScore(m, gain + 0x4000);
    return at;
  };

  if (canCastle<Us, false>(c, occ, attacked))
    list = putIfGaining(list, makeMoveValue(c.castlingSquares.king[Us], S::ShortKingTo, KindCastling), S::King);
  if (canCastle<Us, true>(c, occ, attacked))
    list = putIfGaining(list, makeMoveValue(c.castlingSquares.king[Us], S::LongKingTo, KindCastling), S::King);

  Bitboard to = pushUp<Us>(c.pieces[S::Pawn] & ~S::Rank7) & empty;
  while (to) {
    const Square s = popLowest(to);
    // Double and single step are weighed separately, so either can be kept without the other.
    if ((squareBit(s) & S::Rank3) && (empty & squareBit(s + S::Up)))
      list = putIfGaining(list, makeMoveValue(s - S::Up, s + S::Up), S::Pawn);
    list = putIfGaining(list, makeMoveValue(s - S::Up, s), S::Pawn);
  }

  list = putGainers<KnightMoves>(c, list, c.pieces[S::Knight], empty, occ, threshold);
  list = putGainers<BishopMoves>(c, list, bishopsOf<Us>(c), empty, occ, threshold);
  list = putGainers<RookMoves>(c, list, c.pieces[S::Rook], empty, occ, threshold);
  list = putGainers<QueenMoves>(c, list, c.pieces[S::Queen], empty, occ, threshold);
  list = putGainers<KingMoves>(c, list, c.pieces[S::King], empty & ~attacked, occ, threshold);
  *list = 0;
  return list;
}

// The template bodies live in this source file, so the colour and scoring combinations used
// elsewhere must be instantiated here. A new combination without its line would fail at link time.
template ScoredMove* generateCaptures<White>(ScoredMove*);
template ScoredMove* generateCaptures<Black>(ScoredMove*);
template ScoredMove* generateQuiets<White, true>(ScoredMove*);
template ScoredMove* generateQuiets<Black, true>(ScoredMove*);
template ScoredMove* generateQuiets<White, false>(ScoredMove*);
template ScoredMove* generateQuiets<Black, false>(ScoredMove*);
template ScoredMove* generateEvasions<White>(ScoredMove*);
template ScoredMove* generateEvasions<Black>(ScoredMove*);
template ScoredMove* generateQuietChecks<White>(ScoredMove*);
template ScoredMove* generateQuietChecks<Black>(ScoredMove*);
template ScoredMove* generateGoodQuiets<White>(ScoredMove*);
template ScoredMove* generateGoodQuiets<Black>(ScoredMove*);
template ScoredMove* generateTactical<White>(ScoredMove*);
template ScoredMove* generateTactical<Black>(ScoredMove*);
