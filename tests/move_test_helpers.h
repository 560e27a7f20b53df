// Helpers shared by the move tests: move text, generator output as text, and set-up with the
// board sets filled.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/test_context.h"

inline Square squareAt(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// "e2e4", "e7e8q", "b7a8b" (the bishop kind follows the square colour); an explicit kind wins.
inline Move moveFromText(const std::string& text, Move kind = KindNormal) {
  const Square from = squareAt(text.c_str()), to = squareAt(text.c_str() + 2);
  if (kind == KindNormal && text.size() > 4) {
    switch (text[4]) {
      case 'q': kind = KindPromoQueen; break;
      case 'r': kind = KindPromoRook; break;
      case 'n': kind = KindPromoKnight; break;
      case 'b': kind = isDarkSquare(to) ? KindPromoDarkBishop : KindPromoLightBishop; break;
      default: break;
    }
  }
  return makeMoveValue(from, to, kind);
}

inline std::string moveToString(Move move) {
  static const char letters[] = "????n?b?b?r?q";
  std::string text;
  text += char('a' + fileOf(moveFrom(move)));
  text += char('1' + rankOf(moveFrom(move)));
  text += char('a' + fileOf(moveTo(move)));
  text += char('1' + rankOf(moveTo(move)));
  if (isPromotion(move)) text += letters[moveKind(move) >> 12];
  return text;
}

// Generator output in emission order.
inline std::vector<Move> movesOf(const ScoredMove* first, const ScoredMove* end) {
  std::vector<Move> moves;
  for (const ScoredMove* p = first; p < end; ++p) moves.push_back(scoredMoveOf(*p));
  return moves;
}

inline std::vector<std::string> sortedText(const std::vector<Move>& moves) {
  std::vector<std::string> text;
  for (Move m : moves) text.push_back(moveToString(m));
  std::sort(text.begin(), text.end());
  return text;
}

// Sets up the position and fills the record's board sets, as the evaluation would.
inline EngineContext& setUp(const char* fen) {
  EngineContext& c = makeTestContext();
  setupFromFen(fen);
  fillBoardSets();
  return c;
}

inline std::vector<Move> legalMoves() {
  ScoredMove list[MaxMoves];
  return movesOf(list, generateLegalMoves(list));
}

// Plays moves given as text from the current position, finding each among the legal moves so
// that it carries its proper kind.
inline void playMoves(std::initializer_list<const char*> moves) {
  for (const char* text : moves) {
    Move found = 0;
    for (Move m : legalMoves())
      if (moveToString(m) == text) found = m;
    if (!found) {
      ADD_FAILURE() << "no legal move " << text;
      return;
    }
    if (ctx().state->sideToMove == White)
      makeMove<White>(found);
    else
      makeMove<Black>(found);
  }
}
