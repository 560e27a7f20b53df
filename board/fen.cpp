// Position set-up from FEN text or a saved board, and the from-scratch checks of the state.
#include <cstring>

#include "board/position.h"

namespace {

// Steps over up to n characters, never past the end of the text.
const unsigned char* advance(const unsigned char* p, int n) {
  for (; n > 0 && *p; --n) ++p;
  return p;
}

// Could the side to move take en passant on ep? The square must be empty, the double-stepped
// enemy pawn must stand behind it, and an own pawn next to that pawn on the same rank.
bool epCapturePossible(const EngineContext& c, Square ep, Color us) {
  Square pawn = ep ^ 8;
  if (c.board[ep] != NoPiece || c.board[pawn] != (int(BlackPawn) ^ int(us))) return false;
  u8 ownPawn = u8(int(WhitePawn) | int(us));
  return (fileOf(pawn) > 0 && c.board[pawn - 1] == ownPawn) || (fileOf(pawn) < 7 && c.board[pawn + 1] == ownPawn);
}

// Every entry takes the oldest age there can be; one from before the last clear is emptied.
void resetAges(EngineContext& c) {
  if (c.ttBase)
    for (u64 i = 0; i < ttUsedEntries(c); ++i) {  // the rest is empty
      TTEntry& e = c.ttBase[i];
      if (e.age < c.ttFreshAge) e = TTEntry{};
      e.age = c.ttFreshAge;
    }
  if (c.gameTable) {
    for (int i = 0; i < GameTableEntries; ++i) c.gameTable[i].age = c.ttFreshAge;
    // Every region holds something now: the next clear must reach all of them.
    for (int i = 0; i < GameRegionCount; ++i) c.gameRegionUsed[i].store(1, std::memory_order_relaxed);
  }
}

// Too many men of one kind for the material table's digits.
bool outOfTable(const EngineContext& c) {
  for (int us = White; us <= Black; ++us) {
    if (popCount(c.pieces[int(WhiteKnight) | us]) > 2 || popCount(c.pieces[WhiteLightBishop | us]) > 1 ||
        popCount(c.pieces[WhiteDarkBishop | us]) > 1 || popCount(c.pieces[WhiteRook | us]) > 2 ||
        popCount(c.pieces[WhiteQueen | us]) > 2)
      return true;
  }
  return false;
}

}  // namespace

void setupFromFen(const char* text) {
  EngineContext& c = ctx();

  // Step 1. Empty board and a clean root record.
  c.state = c.stack;
  PlyState& st = *c.state;
  std::memset(c.pieces, 0, sizeof c.pieces);
  std::memset(c.board, 0, sizeof c.board);
  std::memset(&st, 0, sizeof st);

  // Step 2. Leading spaces. Bytes are read unsigned, so high bytes count as (unknown) letters.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ') ++p;

  // Step 3. Piece placement, rank 8 first. The end of the text ends the board; any byte that is
  // neither a letter nor a positive digit moves the file counter by nothing.
  for (int rank = 7; rank >= 0 && *p; --rank) {
    for (int file = 0; file < 8 && *p; ++p) {
      if (*p > '8') {
        Square s = makeSquare(file, rank);
        u8 code = c.fenLetters[*p];
        if ((code == WhiteLightBishop || code == BlackLightBishop) && isDarkSquare(s)) code += 2;
        c.board[s] = code;
        ++file;
      } else if (*p > '0') {
        file += *p - '0';
      }
    }
    p = advance(p, 1);  // the '/' or, after rank 1, the space
  }

  // Step 4. Side to move.
  if (*p == 'b') st.sideToMove = Black;

  // Step 5. Castling rights: K Q k q for the outermost rook of a wing, a file letter for the rook
  // on that file (A-H white, a-h black), in any order. A right may come without its men: the
  // generators look for them on their squares.
  p = advance(p, 2);
  if (*p == '-') ++p;
  CastlingSquares squares = StandardCastling;
  for (; *p && *p != ' '; ++p) {
    const Color side = *p >= 'a' ? Black : White;
    const int letter = *p | 0x20;
    if (letter != 'k' && letter != 'q' && (letter < 'a' || letter > 'h')) break;
    const Square first = side == White ? 0 : 56;
    const u8 king = u8(int(WhiteKing) | side), rook = u8(int(WhiteRook) | side);
    Square k = squares.king[side];
    for (Square s = first; s < first + 8; ++s)
      if (c.board[s] == king) k = s;
    int file;
    if (letter == 'k' || letter == 'q') {
      // The outermost rook of the wing, or the corner when there is none.
      const int step = letter == 'k' ? -1 : 1;
      file = letter == 'k' ? 7 : 0;
      for (int f = file; f != fileOf(k); f += step)
        if (c.board[first + f] == rook) {
          file = f;
          break;
        }
    } else {
      file = letter - 'a';
    }
    if (file == fileOf(k)) continue;
    const bool isLong = file < fileOf(k);
    squares.king[side] = u8(k);
    squares.rook[castlingIndex(side, isLong)] = u8(first + file);
    st.castling |= u8(1 << castlingIndex(side, isLong));
  }
  setCastlingSquares(c, squares);

  // Step 6. En-passant square, kept only when a capture there is possible.
  while (*p && *p != ' ') ++p;
  p = advance(p, 1);
  if (*p >= 'a' && *p <= 'h' && p[1] >= '1' && p[1] <= '8') {
    Square ep = makeSquare(*p - 'a', p[1] - '1');
    if (epCapturePossible(c, ep, Color(st.sideToMove))) st.epSquare = u8(ep);
  }

  // Step 7. The move counters are not read: rule50 stays 0.
  setupFromBoard();
}

void setCastlingSquares(EngineContext& c, const CastlingSquares& squares) {
  c.castlingSquares = squares;
  std::memset(c.castlingMask, 0xff, sizeof c.castlingMask);
  Key rookKeys[4];
  for (int i = 0; i < 4; ++i) {
    const Color side = Color(i & 1);
    const bool isLong = i >= 2;
    const Square k = squares.king[side], r = squares.rook[i];
    const Square first = side == White ? 0 : 56;
    const Square kingTo = first + (isLong ? 2 : 6), rookTo = first + (isLong ? 3 : 5);
    c.castlingMask[k] &= u8(~(1 << side | 4 << side));
    c.castlingMask[r] &= u8(~(1 << i));
    const Bitboard men = squareBit(k) | squareBit(r);
    c.castlingEmpty[i] =
        (c.between[k][kingTo] | squareBit(kingTo) | c.between[r][rookTo] | squareBit(rookTo)) & ~men;
    c.castlingSafe[i] = c.between[k][kingTo] | squareBit(k) | squareBit(kingTo);
    // A rook beyond the king's target, off the corner, hides that square from a slider in the corner.
    const int beyond = isLong ? fileOf(kingTo) - fileOf(r) : fileOf(r) - fileOf(kingTo);
    c.castlingShielded[i] = beyond > 0 && fileOf(r) != 0 && fileOf(r) != 7;
    // A rook off the standard corner adds a key of its own (code 1 never stands on a square).
    rookKeys[i] = r == StandardCastling.rook[i] ? 0 : c.pieceSquareKeys[1][r];
  }
  for (int rights = 0; rights < 16; ++rights) {
    Key key = c.castlingKeys[rights];
    for (int i = 0; i < 4; ++i)
      if (rights & (1 << i)) key ^= rookKeys[i];
    c.castlingRightsKeys[rights] = key;
  }
}

void advanceTableAge(EngineContext& c) {
  if (++c.tableAge - c.ttFreshAge >= AgeSpan) {
    c.tableAge = u16(c.ttFreshAge + 1);
    resetAges(c);
  }
}

void setupFromBoard() {
  EngineContext& c = ctx();
  PlyState& st = *c.state;

  // Step 1. New history and age.
  c.historyIndex = 0;
  advanceTableAge(c);

  // Step 2. Keys of side, castling and e.p. file.
  st.key = c.pieceSquareKeys[NoPiece][0];
  if (st.sideToMove == Black) st.key ^= c.sideKey;
  st.key ^= c.castlingRightsKeys[st.castling & 15];
  if (st.epSquare) st.key ^= c.epFileKeys[st.epSquare & 7];
  st.materialIndex = 0;
  st.psqScore = 0;
  st.pawnKey = c.castlingRightsKeys[st.castling & 15];

  // Step 3. Men.
  std::memset(c.pieces, 0, sizeof c.pieces);
  for (Square s = 0; s < 64; ++s) {
    int code = c.board[s];
    if (code == NoPiece) continue;
    c.pieces[code] |= squareBit(s);
    c.pieces[code & 1] |= squareBit(s);
    st.key ^= c.pieceSquareKeys[code][s];
    if (isPawnCode(code) || isKingCode(code)) st.pawnKey ^= c.pieceSquareKeys[code][s];
    if (!isKingCode(code)) st.materialIndex += materialWeights[code];
    st.psqScore += pieceSquareValue[code][s];
  }

  // Step 4. Material the table cannot index.
  if (outOfTable(c)) st.materialIndex |= MaterialOutOfTable;

  // Step 5.
  st.captured = 0;
  st.killers[0] = st.killers[1] = 0;
  st.rule50 = 0;
  st.pieceCount = u8(popCount(occupancy(c)));
  c.keyHistory[0] = st.key;
}

void restoreBoard(const u8* savedSquares) {
  EngineContext& c = ctx();
  std::memset(c.pieces, 0, sizeof c.pieces);
  std::memcpy(c.board, savedSquares, sizeof c.board);
  for (Square s = 0; s < 64; ++s) {
    int code = c.board[s];
    if (code == NoPiece) continue;
    c.pieces[code] |= squareBit(s);
    c.pieces[code & 1] |= squareBit(s);
  }
}

StateFromScratch computeStateFromScratch() {
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;
  StateFromScratch r{};
  r.key = c.castlingRightsKeys[st.castling & 15];
  if (st.sideToMove == Black) r.key ^= c.sideKey;
  if (st.epSquare) r.key ^= c.epFileKeys[st.epSquare & 7];
  r.pawnKey = c.castlingRightsKeys[st.castling & 15];
  int counts[PieceCodeCount] = {};
  for (Square s = 0; s < 64; ++s) {
    int code = c.board[s] & 15;
    if (code == NoPiece) continue;
    ++counts[code];
    r.key ^= c.pieceSquareKeys[code][s];
    if (isPawnCode(code) || isKingCode(code)) r.pawnKey ^= c.pieceSquareKeys[code][s];
    r.materialIndex += materialWeights[code];
    r.psqScore += pieceSquareValue[code][s];
  }
  for (int us = White; us <= Black; ++us)
    if (counts[WhiteKnight | us] > 2 || counts[WhiteLightBishop | us] > 1 || counts[WhiteDarkBishop | us] > 1 ||
        counts[WhiteRook | us] > 2 || counts[WhiteQueen | us] > 2)
      r.materialIndex |= MaterialOutOfTable;
  return r;
}

bool positionIsConsistent() {
  const EngineContext& c = ctx();
  const PlyState& st = *c.state;

  // Board and bitboards describe the same men; code 1 never stands on a square, and a bishop's
  // code matches the colour of its square.
  Bitboard seen = 0;
  for (int code = WhitePawn; code < PieceCodeCount; ++code) {
    if (c.pieces[code] & seen) return false;
    seen |= c.pieces[code];
  }
  if ((c.pieces[White] & c.pieces[Black]) || (c.pieces[White] | c.pieces[Black]) != seen) return false;
  for (Square s = 0; s < 64; ++s) {
    int code = c.board[s];
    if (code == 1 || code >= PieceCodeCount) return false;
    if (code == NoPiece) {
      if (seen & squareBit(s)) return false;
      continue;
    }
    if (!(c.pieces[code] & c.pieces[code & 1] & squareBit(s))) return false;
    if (isBishopCode(code) && (code >= WhiteDarkBishop) != isDarkSquare(s)) return false;
  }

  // Incremental fields equal their values from scratch.
  StateFromScratch r = computeStateFromScratch();
  if (r.key != st.key || r.pawnKey != st.pawnKey || r.materialIndex != st.materialIndex ||
      r.psqScore != st.psqScore || st.pieceCount != popCount(seen))
    return false;
  return c.historyIndex >= 0 && c.historyIndex < KeyHistorySize && c.keyHistory[c.historyIndex] == st.key;
}
