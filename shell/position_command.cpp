// The position command and move notation: UCI move text to and from the Move encoding.
#include <cstdio>
#include <cstring>

#include "board/position.h"
#include "eval/evaluation.h"
#include "search/search.h"
#include "shell/shell.h"

namespace {

// The search adds at most MaxPly reversible plies to the root's counter; it must not wrap.
constexpr int Rule50Cap = 255 - MaxPly;
// A long move list is trimmed to the keys repetition can still use once the history is this full.
constexpr int KeyHistoryTrimAt = KeyHistorySize / 2;
constexpr int MaxBoardField = 64 + 7;  // a letter for every square and the seven slashes
constexpr int MaxFenLength = 128;       // the four canonical fields fit easily
constexpr int MoveTextShown = 16;  // a bad move is named with at most this many characters

bool isFile(char ch) { return ch >= 'a' && ch <= 'h'; }
bool isRank(char ch) { return ch >= '1' && ch <= '8'; }

// Words are separated by spaces or tabs, single or in runs.
bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
const char* skipSpaces(const char* p, const char* end) {
  while (p < end && isBlank(*p)) ++p;
  return p;
}
const char* tokenEnd(const char* p, const char* end) {
  while (p < end && !isBlank(*p)) ++p;
  return p;
}
// The first place where the word ends in a blank (as "fen " or "moves " would be found), or
// nullptr.
const char* findWord(const char* line, const char* word) {
  const std::size_t n = std::strlen(word);
  for (const char* p = std::strstr(line, word); p; p = std::strstr(p + 1, word))
    if (isBlank(p[n])) return p;
  return nullptr;
}

// Is a man of `side` attacking square s on the given board?
bool attacked(const EngineContext& c, const u8* board, Bitboard occ, Square s, Color side) {
  auto has = [&](Bitboard set, int code) {
    for (; set; set &= set - 1)
      if (board[lowestSquare(set)] == code) return true;
    return false;
  };
  const int us = side;
  return has(c.pawnAttacks[side ^ 1][s], int(WhitePawn) | us) || has(c.knightAttacks[s], int(WhiteKnight) | us) ||
         has(c.kingAttacks[s], int(WhiteKing) | us) ||
         has(bishopAttacks(c, s, occ), int(WhiteLightBishop) | us) ||
         has(bishopAttacks(c, s, occ), int(WhiteDarkBishop) | us) ||
         has(bishopAttacks(c, s, occ), int(WhiteQueen) | us) || has(rookAttacks(c, s, occ), int(WhiteRook) | us) ||
         has(rookAttacks(c, s, occ), int(WhiteQueen) | us);
}

// Checks FEN text [text, end) for a position that can be played and writes its four fields in
// canonical form to out: castling rights whose king or rook is not at home are dropped, and an
// en-passant square off its rank is ignored. Returns nullptr, or the reason for refusing it.
const char* canonicalFen(const EngineContext& c, const char* text, const char* end, char* out) {
  const char* p = skipSpaces(text, end);
  const char* boardStart = p;
  const char* boardEnd = tokenEnd(p, end);
  if (boardEnd - p > MaxBoardField) return "board field does not describe 8x8 squares";

  // Board: eight ranks of eight squares, rank 8 first.
  u8 board[64] = {};
  const char* q = p;
  for (int rank = 7; rank >= 0; --rank) {
    int file = 0;
    for (; q < boardEnd && *q != '/'; ++q) {
      if (*q >= '1' && *q <= '8') {
        file += *q - '0';
      } else {
        u8 code = c.fenLetters[u8(*q)];
        if (code == NoPiece || file >= 8) return "board field does not describe 8x8 squares";
        Square s = makeSquare(file, rank);
        if ((code == WhiteLightBishop || code == BlackLightBishop) && isDarkSquare(s)) code += 2;
        board[s] = code;
        ++file;
      }
      if (file > 8) return "board field does not describe 8x8 squares";
    }
    if (file != 8) return "board field does not describe 8x8 squares";
    if (rank > 0) {
      if (q == boardEnd) return "board field does not describe 8x8 squares";
      ++q;  // the '/'
    }
  }
  if (q != boardEnd) return "board field does not describe 8x8 squares";

  // Men: one king a side, at most 8 pawns and 16 men, no pawn on the first or last rank.
  int kings[2] = {}, pawns[2] = {}, men[2] = {};
  Square kingSquare[2] = {};
  Bitboard occ = 0;
  for (Square s = 0; s < 64; ++s) {
    int code = board[s];
    if (code == NoPiece) continue;
    occ |= squareBit(s);
    ++men[code & 1];
    if (isKingCode(code)) {
      ++kings[code & 1];
      kingSquare[code & 1] = s;
    }
    if (isPawnCode(code)) {
      ++pawns[code & 1];
      if (rankOf(s) == 0 || rankOf(s) == 7) return "pawn on the first or last rank";
    }
  }
  for (int side = White; side <= Black; ++side) {
    if (kings[side] != 1) return "a side without exactly one king";
    if (pawns[side] > 8) return "more than 8 pawns on a side";
    if (men[side] > 16) return "more than 16 men on a side";
  }

  // Side to move: 'b' is Black, anything else White.
  p = skipSpaces(boardEnd, end);
  const Color us = p < end && *p == 'b' ? Black : White;
  if (attacked(c, board, occ, kingSquare[us ^ 1], us)) return "the side not to move is in check";
  p = skipSpaces(tokenEnd(p, end), end);

  // Castling: a file letter names the rook on that file (A-H white, a-h black), in either mode.
  // K Q k q name the outermost rook of the wing with Chess960 on; off, the corner rook with the
  // king on its e-file square, and a right whose men are not there is dropped.
  u8 rights = 0;
  Square rookOf[4] = {};
  const char* castlingEnd = tokenEnd(p, end);
  if (p < castlingEnd && *p == '-') ++p;
  for (; p < castlingEnd; ++p) {
    const Color side = *p >= 'a' ? Black : White;
    const int letter = *p | 0x20;
    const bool named = letter == 'k' || letter == 'q';
    if (!named && (letter < 'a' || letter > 'h')) break;
    const Square first = side == White ? 0 : 56;
    const int king = int(WhiteKing) | side, rook = int(WhiteRook) | side;
    const int kingFile = fileOf(kingSquare[side]);
    if (named && !c.chess960) {
      const Square corner = first + (letter == 'k' ? 7 : 0);
      if (board[first + 4] != king || board[corner] != rook) continue;
    } else if (rankOf(kingSquare[side]) != rankOf(first)) {
      return "castling right without its king on the back rank";
    }
    int file = letter - 'a';
    if (named) {
      // The outermost rook of the wing.
      const int step = letter == 'k' ? -1 : 1;
      for (file = letter == 'k' ? 7 : 0; file != kingFile && board[first + file] != rook; file += step) {}
    }
    if (file == kingFile || board[first + file] != rook) return "castling right without a rook on its file";
    const int i = castlingIndex(side, file < kingFile);
    if ((rights & (1 << i)) && rookOf[i] != first + file) return "castling rights name two rooks of one wing";
    rights |= u8(1 << i);
    rookOf[i] = first + file;
  }
  p = skipSpaces(castlingEnd, end);

  // En passant: only a square on the rank a double step of the other side passes over.
  char ep[3] = "-";
  if (end - p >= 2 && isFile(p[0]) && isRank(p[1]) && p[1] == (us == White ? '6' : '3')) {
    ep[0] = p[0];
    ep[1] = p[1];
  }

  // Rights as the files of their rooks, in the order K Q k q.
  char castling[5] = {};
  int n = 0;
  for (int i : {0, 2, 1, 3})
    if (rights & (1 << i)) castling[n++] = char((i & 1 ? 'a' : 'A') + fileOf(rookOf[i]));
  if (n == 0) castling[0] = '-';
  std::snprintf(out, MaxFenLength, "%.*s %c %s %s", int(boardEnd - boardStart), boardStart,
                us == Black ? 'b' : 'w', castling, ep);
  return nullptr;
}

// Keeps the keys that repetition detection can still use: the rule50 + 1 ending at the current one.
void shortenKeyHistory(EngineContext& c) {
  int r = c.state->rule50;
  if (r > c.historyIndex) r = c.historyIndex;
  std::memmove(c.keyHistory, c.keyHistory + c.historyIndex - r, (r + 1) * sizeof(Key));
  c.historyIndex = r;
}

bool wellFormedMoveText(const char* p, int length) {
  if (length != 4 && length != 5) return false;
  if (!isFile(p[0]) || !isRank(p[1]) || !isFile(p[2]) || !isRank(p[3])) return false;
  return length == 4 || std::strchr("qrbn", p[4]) != nullptr;
}

// Castling is written as the king taking its own rook with Chess960 on; with it off only where
// the king's move could not say it (a king that starts off the e-file).
bool kingTakesRookNotation(const EngineContext& c, Square kingFrom) { return c.chess960 || fileOf(kingFrom) != 4; }

// For a move that is castling only in the other mode's notation: how castling is written now.
const char* castlingHint(EngineContext& c) {
  c.chess960 = !c.chess960;
  const Move other = textToMove(c.moveText);
  c.chess960 = !c.chess960;
  if (moveKind(other) != KindCastling || !isLegalMove(other, c.state->moves)) return "";
  return c.chess960 ? " (with UCI_Chess960 on, castling is the king taking its own rook)"
                    : " (with UCI_Chess960 off, castling is the king's move to the g- or c-file)";
}

}  // namespace

void moveToText(Move move, char text[6]) {
  const EngineContext& c = ctx();
  Square from = moveFrom(move), to = moveTo(move);
  if (moveKind(move) == KindCastling && kingTakesRookNotation(c, from))
    to = c.castlingSquares.rook[castlingIndex(Color(rankOf(from) != 0), fileOf(to) == 2)];
  text[0] = char('a' + fileOf(from));
  text[1] = char('1' + rankOf(from));
  text[2] = char('a' + fileOf(to));
  text[3] = char('1' + rankOf(to));
  int n = 4;
  switch (moveKind(move)) {
    case KindPromoQueen: text[n++] = 'q'; break;
    case KindPromoRook: text[n++] = 'r'; break;
    case KindPromoLightBishop:
    case KindPromoDarkBishop: text[n++] = 'b'; break;
    case KindPromoKnight: text[n++] = 'n'; break;
    default: break;
  }
  text[n] = 0;
}

Move textToMove(const char* text) {
  const EngineContext& c = ctx();
  if (!isFile(text[0]) || !isRank(text[1]) || !isFile(text[2]) || !isRank(text[3])) return 0;
  Square from = makeSquare(text[0] - 'a', text[1] - '1');
  Square to = makeSquare(text[2] - 'a', text[3] - '1');
  Move move = makeMoveValue(from, to);
  int mover = c.board[from];
  if (isKingCode(mover) && kingTakesRookNotation(c, from)) {
    // The king onto its own castling rook: the move lands it on the g- or c-file.
    const Color side = colorOf(mover);
    for (bool isLong : {false, true})
      if (c.board[to] == (int(WhiteRook) | side) && c.castlingSquares.rook[castlingIndex(side, isLong)] == to)
        move = makeMoveValue(from, makeSquare(isLong ? 2 : 6, rankOf(from)), KindCastling);
  } else if (isKingCode(mover) && (to - from == 2 || from - to == 2)) {
    move |= KindCastling;
  }
  if (c.state->epSquare != 0 && isPawnCode(mover) && to == c.state->epSquare) move |= KindEnPassant;
  switch (text[4]) {
    case 'q': move |= KindPromoQueen; break;
    case 'r': move |= KindPromoRook; break;
    case 'n': move |= KindPromoKnight; break;
    case 'b': move |= isDarkSquare(to) ? KindPromoDarkBishop : KindPromoLightBishop; break;
    default: break;
  }
  return move;
}

void positionCommand(const char* line) {
  EngineContext& c = ctx();
  const char* lineEnd = line + std::strlen(line);
  const char* fen = findWord(line, "fen");
  const char* moves = findWord(line, "moves");

  // Step 1. Set-up. A FEN that cannot be played leaves the previous position as it was.
  if (fen) {
    const char* fenEnd = moves && moves > fen ? moves : lineEnd;
    char canonical[MaxFenLength];
    if (const char* reason = canonicalFen(c, fen + 3, fenEnd, canonical)) {
      out("info string position refused: %s\n", reason);
      return;
    }
    setupFromFen(canonical);
  } else {
    setupFromFen(StartFen);
  }
  c.ownLastMove = 0;

  // Step 2. Game moves, each copied over the root record so that the search starts at ply 0.
  Move previous = 0, last = 0;
  if (moves) {
    const char* p = skipSpaces(moves + 5, lineEnd);
    while (p < lineEnd) {
      const char* end = tokenEnd(p, lineEnd);
      int length = int(end - p);
      if (!wellFormedMoveText(p, length)) {
        out("info string malformed move %.*s\n", length < MoveTextShown ? length : MoveTextShown, p);
        break;
      }
      std::memcpy(c.moveText, p, length);
      c.moveText[length] = 0;
      evaluate(c);
      Move move = textToMove(c.moveText);
      if (!isLegalMove(move, c.state->moves)) {
        out("info string illegal move %s%s\n", c.moveText, castlingHint(c));
        break;
      }
      if (c.state->sideToMove == White)
        makeMove<White>(move);
      else
        makeMove<Black>(move);
      if (c.state->rule50 > Rule50Cap) c.state->rule50 = Rule50Cap;
      c.stack[0] = *c.state;
      c.state = c.stack;
      if (c.historyIndex >= KeyHistoryTrimAt) shortenKeyHistory(c);
      previous = last;
      last = move;
      p = skipSpaces(end, lineEnd);
    }
  }
  c.ownLastMove = previous;

  // Step 3. Only the keys since the last irreversible move can repeat.
  shortenKeyHistory(c);
}
