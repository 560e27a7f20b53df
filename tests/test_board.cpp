// Board set-up: keys, FEN reading, material signature, piece-square sums and the set-up helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "tests/test_context.h"

namespace {

// Reads only the first two characters and checks neither, so it also accepts a pointer into a
// longer run of names: in "h1h8a1a8", an offset of 2 gives h8.
Square sq(const char* name) { return makeSquare(name[0] - 'a', name[1] - '1'); }

// Reads the text from a buffer of exactly its length, so that a read past the end shows.
void setupExact(const std::string& text) {
  // The extra byte holds the terminator. The buffer is freed on return, so the checks made
  // afterwards also need set-up to keep no pointer into the text.
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
  setupFromFen(buffer.get());
}

TEST(Keys, FirstKeysDrawOrderAndEmptySquare) {
  EngineContext& c = makeTestContext();
  // Two literal keys pin the sequence itself; the loops below then tie the other keys to it.
  EXPECT_EQ(c.sideKey, 0x6fac86b3e19955cdull);
  EXPECT_EQ(c.epFileKeys[0], 0x76b481e6b53451edull);

  // The same generator, stepped here by hand, in the drawing order of the tables.
  u64 state = 1;
  auto draw = [&state] {
    u64 key = 0;
    for (int i = 0; i < 4; ++i) {
      // The state wraps modulo 2^64, which is part of the sequence.
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // Each step gives bits 32 to 47 of the state, and the first of the four steps ends up in the
      // key's top 16 bits.
      key = key << 16 | ((state >> 32) & 0xffff);
    }
    return key;
  };
  std::set<Key> distinct;
  // Each draw moves the state on, so the order of these checks is the order of the tables. One
  // mismatch would put everything after it out of step, hence ASSERT, which stops at the first.
  ASSERT_EQ(draw(), c.sideKey);
  for (Key k : c.epFileKeys) ASSERT_EQ(draw(), k);
  for (Key k : c.castlingKeys) ASSERT_EQ(draw(), k);
  for (int code = 0; code < PieceCodeCount; ++code)
    for (Square s = 0; s < 64; ++s) {
      // The empty square's keys are zero and use up no draw. XORing one into a key changes
      // nothing.
      if (code == NoPiece) {
        ASSERT_EQ(c.pieceSquareKeys[code][s], 0u);
        continue;
      }
      ASSERT_EQ(draw(), c.pieceSquareKeys[code][s]) << code << " " << s;
      distinct.insert(c.pieceSquareKeys[code][s]);
    }
  // Every code except NoPiece adds 64 keys, so 15 x 64 = 960 different values means that no two
  // are equal.
  EXPECT_EQ(distinct.size(), 15u * 64u);
}

struct FenCase {
  const char* fen;
  // `ep` is the square set-up should keep, not the one in the text: 0 means none, as when no pawn
  // of the side to move could capture there.
  int side, castling, ep, pieceCount;
  // Whether the material index should carry the MaterialOutOfTable flag. In the cases below, three
  // knights, rooks or queens of one side set it, as do two bishops on squares of one colour.
  bool outOfTable;
};

TEST(SetupFromFen, FieldsOfWellFormedText) {
  makeTestContext();
  // The wrap cases follow from square numbers with a1 as 0. A white pawn capturing on a6 (40) can
  // only come from b5 (33), but 40 - 9 = 31 is h4 and 40 - 1 = 39 is h5, so arithmetic without a
  // file check would find a pawn on the far edge.
  const FenCase cases[] = {
      {StartFen, 0, 15, 0, 32, false},
      {"8/8/8/8/8/8/8/8 w - - 0 1", 0, 0, 0, 0, false},
      {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 1, 15, 0, 32, false},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", 1, 15, sq("e3"), 32, false},
      {"4k3/8/8/pP6/8/8/8/4K3 w - a6 0 1", 0, 0, sq("a6"), 4, false},
      {"4k3/8/8/p7/7P/8/8/4K3 w - a6 0 1", 0, 0, 0, 4, false},  // no wrap from a to h
      {"4k3/8/8/p6P/8/8/8/4K3 w - a6 0 1", 0, 0, 0, 4, false},
      {"4k3/8/8/1p6/8/8/8/4K3 w - a6 0 1", 0, 0, 0, 3, false},  // no pawn behind the square
      {"r3k2r/8/8/8/8/8/8/R3K2R w Qk - 0 1", 0, WhiteLong | BlackShort, 0, 6, false},
      {"r3k2r/8/8/8/8/8/8/R3K2R b - - 45 80", 1, 0, 0, 6, false},
      {"4k3/8/8/8/8/8/8/1NNNK3 w - - 0 1", 0, 0, 0, 5, true},
      {"4k3/8/8/8/8/8/8/2NNK3 w - - 0 1", 0, 0, 0, 4, false},
      {"4k3/8/8/8/8/8/8/3BKB2 w - - 0 1", 0, 0, 0, 4, true},    // d1 and f1 are both light
      {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", 0, 0, 0, 4, false},  // c1 dark, f1 light
      {"qqq1k3/8/8/8/8/8/8/4K3 b - - 0 1", 1, 0, 0, 5, true},
      {"qq2k3/8/8/8/8/8/8/4K3 b - - 0 1", 1, 0, 0, 4, false},
      {"4k3/8/8/8/8/8/8/RRR1K3 w - - 0 1", 0, 0, 0, 5, true},
      {"  4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0, 0, 0, 2, false},  // leading spaces
  };
  for (const FenCase& k : cases) {
    setupExact(k.fen);
    EngineContext& c = ctx();
    const PlyState& st = *c.state;
    // Set-up starts again at the bottom of the ply stack, whatever ply the context was on before.
    EXPECT_EQ(c.state, c.stack) << k.fen;
    EXPECT_EQ(st.sideToMove, k.side) << k.fen;
    EXPECT_EQ(st.castling, k.castling) << k.fen;
    EXPECT_EQ(st.epSquare, k.ep) << k.fen;
    EXPECT_EQ(st.pieceCount, k.pieceCount) << k.fen;
    EXPECT_EQ((st.materialIndex & MaterialOutOfTable) != 0, k.outOfTable) << k.fen;
    // The move counters in the text are not taken over: the case ending in "45 80" expects 0 here
    // too.
    EXPECT_EQ(st.rule50, 0) << k.fen;
    EXPECT_EQ(c.historyIndex, 0) << k.fen;
    EXPECT_TRUE(positionIsConsistent()) << k.fen;
  }
}

TEST(SetupFromFen, StartPositionAndKeys) {
  EngineContext& c = makeTestContext();
  setupFromFen(StartFen);
  EXPECT_EQ(c.state->materialIndex, 944779u);
  EXPECT_EQ(c.state->psqScore, 0);  // the table is colour-symmetric
  // FEN has one letter for both kinds of bishop, so the code comes from the colour of the square:
  // c1 and f8 are dark, f1 and c8 light.
  EXPECT_EQ(c.board[sq("c1")], WhiteDarkBishop);
  EXPECT_EQ(c.board[sq("f1")], WhiteLightBishop);
  EXPECT_EQ(c.board[sq("c8")], BlackLightBishop);
  EXPECT_EQ(c.board[sq("f8")], BlackDarkBishop);
  EXPECT_EQ(c.board[sq("e8")], BlackKing);
  // Bits 48 to 55 are the seventh rank.
  EXPECT_EQ(c.pieces[BlackPawn], 0x00ff000000000000ull);
  EXPECT_EQ(c.keyHistory[0], c.state->key);

  setupFromFen("8/8/8/8/8/8/8/8 w - - 0 1");
  // With no men, no e.p. square and White to move, only the castling part is left. The entry for
  // "no rights" is therefore XORed in as well, and into the pawn key too.
  EXPECT_EQ(c.state->key, c.castlingKeys[0]);
  EXPECT_EQ(c.state->pawnKey, c.castlingKeys[0]);

  // The e.p. file is in the key exactly when the square is kept.
  setupFromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
  Key withEp = c.state->key;
  setupFromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1");
  // XOR cancels all that the two positions share, leaving the key of the e-file, which is file 4
  // counted from a.
  EXPECT_EQ(withEp ^ c.state->key, c.epFileKeys[4]);
  Key black = c.state->key;
  setupFromFen("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 1");
  // Only the side to move differs. The empty board above had no side key with White to move, so it
  // is Black's turn that adds it.
  EXPECT_EQ(black ^ c.state->key, c.sideKey);

  // Hand sum of the piece-square table: king e1, king a8 (mirrored a1, negated), knight h1.
  setupFromFen("k7/8/8/8/8/8/8/4K2N w - - 0 1");
  // The sums come to -39 for the middlegame and -17 for the endgame.
  EXPECT_EQ(c.state->psqScore, makeScore(21 - 22 - 38, -36 + 59 - 40));
}

// K Q k q name the outermost rook of a wing, a file letter the rook on that file; the same
// rights with the same rooks give the same key, and a right of another rook another key.
TEST(SetupFromFen, CastlingRightsInShredderAndXFen) {
  EngineContext& c = makeTestContext();
  struct Case {
    const char* xfen;
    const char* shredder;
    int castling;
    // A wing without a right still expects its standard corner. With "Kq" and white's rook on g1
    // the text is "g1h8a1a8", where only g1 and a8 belong to rights held.
    const char* rooks;  // white short, black short, white long, black long
  } cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 15, "h1h8a1a8"},
      {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w KQkq - 0 1", "1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", 15, "g1g8b1b8"},
      {"rk4r1/8/8/8/8/8/8/RK4R1 b Kq - 0 1", "rk4r1/8/8/8/8/8/8/RK4R1 b Ga - 0 1", WhiteShort | BlackLong, "g1h8a1a8"},
      {"4k3/8/8/8/8/8/8/4K1RR w G - 0 1", "4k3/8/8/8/8/8/8/4K1RR w G - 0 1", WhiteShort, "g1h8a1a8"},
      {"4k3/8/8/8/8/8/8/4K1RR w K - 0 1", "4k3/8/8/8/8/8/8/4K1RR w H - 0 1", WhiteShort, "h1h8a1a8"},
  };
  for (const Case& k : cases) {
    // Both notations are set up in the same context, so the second must also replace the castling
    // squares that the first left behind.
    setupFromFen(k.shredder);
    const Key key = c.state->key, pawnKey = c.state->pawnKey;
    setupFromFen(k.xfen);
    EXPECT_EQ(c.state->key, key) << k.xfen;
    EXPECT_EQ(c.state->pawnKey, pawnKey) << k.xfen;
    EXPECT_EQ(c.state->castling, k.castling) << k.xfen;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.castlingSquares.rook[i], sq(k.rooks + 2 * i)) << k.xfen << " " << i;
    EXPECT_TRUE(positionIsConsistent()) << k.xfen;
  }
  // The standard squares keep the standard keys; a right of another rook changes the key.
  setupFromFen("4k3/8/8/8/8/8/8/4K1RR w K - 0 1");
  const Key outer = c.state->key;
  // The rooks on g1 and h1 are missing from this sum on purpose: the pawn key takes in the
  // castling rights and the kings, but not the rooks.
  EXPECT_EQ(c.state->pawnKey, c.castlingKeys[WhiteShort] ^ c.pieceSquareKeys[WhiteKing][sq("e1")] ^
                                  c.pieceSquareKeys[BlackKing][sq("e8")]);
  setupFromFen("4k3/8/8/8/8/8/8/4K1RR w G - 0 1");
  // The men and the castling bits are the same in both positions, so the difference can only come
  // from which rook holds the right.
  EXPECT_NE(c.state->key, outer);
  setupFromFen("4k3/8/8/8/8/8/8/4K1RR w - - 0 1");
  EXPECT_NE(c.state->key, outer);
}

TEST(SetupFromFen, MalformedTextStaysInsideItsArrays) {
  EngineContext& c = makeTestContext();
  // The texts break off between and inside fields, overfill ranks and the board, name impossible
  // e.p. squares, and hold bytes above 127, which are negative where char is signed.
  const char* texts[] = {
      "",
      "   ",
      "rnbqkbnr",
      "rnbqkbnrrrrrrrrrrrrrrrrrrrr/pppppppppppp/8/8/8/8/8/8/8/8/8/8/8 w KQkq - 0 1",
      "9/9/9/9/9/9/9/9/9/9/9/9/9/9/9/9/9/9",
      "////////////////////////",
      "8/8/8/8/8/8/8//////////P",
      "8/8/8/8/8/8/8/\x01\x02\x03PPPP w - - 0 1",
      "00000000000000000000000000000000",
      "8/8/8/8/8/8/8/8/PPPPPPPP/PPPPPPPP",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq e",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq z9 0 1",
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq a0 0 1",
      "4k3/8/8/8/8/8/8/4K3 b - h1 0 1",
      "4k3/8/8/8/8/8/8/4K3 w - a8 0 1",
      "\xff\x80\xfe\x81\xc3\xa9/8/8/8/8/8/8/8 w - - 0 1",
      "K1K1K1K1/1K1K1K1K/bbbbbbbb/BBBBBBBB/qqqqqqqq/QQQQQQQQ/nnnnnnnn/NNNNNNNN b KQkqKQkq h6",
  };
  // Every byte of the context outside what set-up writes must be left as it was.
  const std::size_t size = sizeof(EngineContext);
  auto* live = reinterpret_cast<unsigned char*>(&c);
  std::unique_ptr<unsigned char[]> before(new unsigned char[size]);
  // Copies a field's present bytes over the snapshot, so the comparison passes over that field.
  // The field must lie inside the context, as its offset is taken from the context's start.
  auto keep = [&](const void* field, std::size_t length) {
    std::size_t offset = static_cast<const unsigned char*>(field) - live;
    std::memcpy(before.get() + offset, live + offset, length);
  };
  for (const char* text : texts) {
    // Taken anew for each text, because the set-up before it has already changed the live context.
    std::memcpy(before.get(), live, size);
    setupExact(text);
    keep(c.board, sizeof c.board);
    keep(c.pieces, sizeof c.pieces);
    keep(&c.state, sizeof c.state);
    // Only the first stack record and the first history key are exempt, so a write to a later one
    // fails the test. The castling squares are not exempt either: a text added here must leave the
    // castling rooks on the squares they already have.
    keep(&c.stack[0], sizeof c.stack[0]);
    keep(&c.historyIndex, sizeof c.historyIndex);
    keep(&c.keyHistory[0], sizeof c.keyHistory[0]);
    keep(&c.tableAge, sizeof c.tableAge);
    EXPECT_EQ(std::memcmp(before.get(), live, size), 0) << text;
    EXPECT_TRUE(positionIsConsistent()) << text;
    EXPECT_LE(c.state->castling, 15) << text;
  }

  // Random texts of FEN characters and stray bytes, each in a buffer of its exact length.
  const char alphabet[] = "pnbrqkPNBRQKx012345789/ -abcdefgh\x80\xff";
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 90, ' ');
    // The - 1 leaves out the alphabet's own terminator. A zero byte inside a text would end it
    // early, and the buffer would no longer fit it exactly.
    for (char& ch : text) ch = alphabet[random() % (sizeof alphabet - 1)];
    setupExact(text);
    ASSERT_TRUE(positionIsConsistent()) << text;
    ASSERT_EQ(c.state->epSquare == 0 || c.board[c.state->epSquare] == NoPiece, true) << text;
  }
}

TEST(SetupFromBoard, TableAgeWrapsAndResetsEntryAges) {
  EngineContext& c = makeTestContext();
  // The context is pointed at tables local to this test, so the saved pointers must be put back
  // before it returns. The checks in between are EXPECT, not ASSERT, so that a failure cannot skip
  // that.
  TTEntry* savedBase = c.ttBase;
  u64 savedEntries = c.ttEntries, savedMask = c.ttMask;
  GameTableEntry* savedGame = c.gameTable;

  TTEntry tt[8] = {};
  for (TTEntry& e : tt) e.age = 777;
  std::unique_ptr<GameTableEntry[]> game(new GameTableEntry[GameTableEntries]());
  game[0].age = game[GameTableEntries - 1].age = 555;
  c.ttBase = tt;
  c.ttEntries = 8;
  // Clears the index bits below a bucket's size, so that a masked index is the first entry of a
  // bucket: buckets of 4 would give 8 - 4 = 4, that is, entries 0 and 4.
  c.ttMask = 8 - TTBucketSize;
  c.gameTable = game.get();

  c.ttFreshAge = 1;  // ages counted from a clear that zeroed the table
  // One step below the limit: the next set-up reaches 32768 and leaves the entries alone, and the
  // one after it starts over at 2 with each entry set to 1, just behind the current age. An old
  // 777 would otherwise lie ahead of it.
  c.tableAge = 32767;
  setupFromFen(StartFen);
  EXPECT_EQ(c.tableAge, 32768);
  EXPECT_EQ(tt[7].age, 777);
  setupFromFen(StartFen);
  EXPECT_EQ(c.tableAge, 2);
  for (const TTEntry& e : tt) EXPECT_EQ(e.age, 1);
  // The first and the last entry together show that the reset covers both ends of the table.
  EXPECT_EQ(game[0].age, 1);
  EXPECT_EQ(game[GameTableEntries - 1].age, 1);

  c.ttBase = savedBase;
  c.ttEntries = savedEntries;
  c.ttMask = savedMask;
  c.gameTable = savedGame;
}

TEST(SetupFromBoard, RestoreBoardAndRebuild) {
  EngineContext& c = makeTestContext();
  setupFromFen("r1bqk2r/pp3ppp/2n5/3pP3/1b1P4/2N5/PP3PPP/R1BQKB1R w KQkq d6 0 1");
  u8 saved[64];
  std::memcpy(saved, c.board, sizeof saved);
  Bitboard savedPieces[PieceCodeCount];
  std::memcpy(savedPieces, c.pieces, sizeof savedPieces);
  Key savedKey = c.state->key;
  EXPECT_EQ(c.state->epSquare, sq("d6"));

  setupFromFen(StartFen);
  // Rebuilds the bitboards from the 64 saved codes alone, after another position has overwritten
  // them.
  restoreBoard(saved);
  EXPECT_EQ(std::memcmp(c.pieces, savedPieces, sizeof savedPieces), 0);

  // The same men set up from the board alone give the same key.
  c.state->sideToMove = White;
  // A board does not tell the side to move, the rights or the e.p. square, so these go into the
  // record before set-up computes the keys from it.
  c.state->castling = 15;
  c.state->epSquare = u8(sq("d6"));
  setupFromBoard();
  EXPECT_EQ(c.state->key, savedKey);
  EXPECT_TRUE(positionIsConsistent());

  // The oracle notices a board that disagrees with its bitboards or its record.
  c.board[sq("a1")] = WhiteQueen;
  EXPECT_FALSE(positionIsConsistent());
  restoreBoard(saved);
  EXPECT_TRUE(positionIsConsistent());
  // The board and bitboards still agree here; only the stored sum is off, by one, so the oracle
  // must be recomputing it.
  c.state->psqScore += 1;
  EXPECT_FALSE(positionIsConsistent());
}

TEST(PieceSquareTable, MirroringAndSharedBishopTable) {
  for (Square s = 0; s < 64; ++s) {
    EXPECT_EQ(pieceSquareValue[NoPiece][s], 0);
    EXPECT_EQ(pieceSquareValue[1][s], 0);
    EXPECT_EQ(pieceSquareValue[WhiteLightBishop][s], pieceSquareValue[WhiteDarkBishop][s]);
    // White codes are two apart, with the black man of the same kind at the code after.
    for (int code = WhitePawn; code < PieceCodeCount; code += 2) {
      // s ^ 56 flips the rank (a1 to a8) and s ^ 7 flips the file (a1 to h1).
      EXPECT_EQ(pieceSquareValue[code + 1][s], -pieceSquareValue[code][s ^ 56]) << code << " " << s;
      EXPECT_EQ(pieceSquareValue[code][s], pieceSquareValue[code][s ^ 7]) << code << " " << s;
    }
  }
  struct Case {
    int code;
    const char* square;
    int mg, eg;
  } cases[] = {
      {WhitePawn, "d8", -9, 79},      {WhitePawn, "h2", -10, -2},   {WhiteKnight, "a8", -109, -30},
      {WhiteKnight, "e5", 10, 9},     {WhiteDarkBishop, "c1", -4, -9}, {WhiteRook, "g7", 4, 3},
      {WhiteQueen, "d1", 5, -44},     {WhiteKing, "b1", 24, -48},   {BlackPawn, "d1", 9, -79},
      {BlackKnight, "a1", 109, 30},   {BlackLightBishop, "c8", 4, 9}, {BlackKing, "g8", -24, 48},
  };
  // Black's rows can be worked out from White's: the white king on b1 has 24, -48; flipping the
  // rank gives b8, flipping the file gives g8, and negating gives the black king's -24, 48 there.
  for (const Case& k : cases)
    EXPECT_EQ(pieceSquareValue[k.code][sq(k.square)], makeScore(k.mg, k.eg)) << k.code << " " << k.square;
}

}  // namespace
