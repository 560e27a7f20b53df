// Material table: hand-worked entries, colour symmetry over every signature, and the table that
// fills itself on first look-up, from one thread or several at once.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "eval/evaluation.h"

namespace {

class MaterialTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    table = new std::vector<MaterialEntry>(MaterialTableEntries);
    for (u32 index = 0; index < u32(MaterialTableEntries); ++index) (*table)[index] = computeMaterialEntry(index);
  }
  static void TearDownTestSuite() {
    delete table;
    table = nullptr;
  }
  static std::vector<MaterialEntry>* table;
};
std::vector<MaterialEntry>* MaterialTable::table = nullptr;

// Signature from the board's own weights. Letters: Q R L (light bishop) D (dark bishop) N P,
// upper case White, lower case Black; anything else is ignored.
u32 indexOf(const char* men) {
  u32 index = 0;
  for (const char* p = men; *p; ++p) {
    int code = 0;
    switch (*p | 0x20) {
      case 'q': code = WhiteQueen; break;
      case 'r': code = WhiteRook; break;
      case 'l': code = WhiteLightBishop; break;
      case 'd': code = WhiteDarkBishop; break;
      case 'n': code = WhiteKnight; break;
      case 'p': code = WhitePawn; break;
      default: continue;
    }
    index += materialWeights[code + (*p >= 'a' ? 1 : 0)];
  }
  return index;
}

// Swaps the colours of a signature; mirroring the ranks turns a light-square bishop dark.
u32 colourSwapped(u32 index) {
  int digit[12];
  const int radix[12] = {3, 3, 3, 3, 2, 2, 2, 2, 3, 3, 9, 9};
  for (int k = 0; k < 12; ++k) {
    digit[k] = int(index % radix[k]);
    index /= radix[k];
  }
  // Digit order: wq bq wr br wl bl wd bd wn bn wp bp.
  const int swapped[12] = {digit[1], digit[0], digit[3], digit[2], digit[7], digit[6],
                           digit[5], digit[4], digit[9], digit[8], digit[11], digit[10]};
  u32 result = 0;
  for (int k = 11; k >= 0; --k) result = result * radix[k] + swapped[k];
  return result;
}

TEST(MaterialSignature, ColourSwapOfKnownSignatures) {
  EXPECT_EQ(colourSwapped(indexOf("R")), indexOf("r"));
  EXPECT_EQ(colourSwapped(indexOf("L PP l")), indexOf("D d pp"));
  EXPECT_EQ(colourSwapped(indexOf("QRLNPPP qqnp")), indexOf("QQNP qrdnppp"));
}

TEST_F(MaterialTable, WorkedEntries) {
  struct Case {
    const char* name;
    const char* men;
    int index;  // -1 where no index is quoted
    int value, phase, flags, scaleWhite, scaleBlack, piecesWhite, piecesBlack;
  };
  constexpr int LW = LoneBishopWhite, LB = LoneBishopBlack, EW = EndgameWhite, EB = EndgameBlack;
  const Case cases[] = {
      {"start", "QRRLDNNPPPPPPPP qrrldnnpppppppp", 944779, 0, 128, 0, 32, 32, 7, 7},
      {"KRvK", "R", 9, 521, 0, EW | LB | EB, 32, 0, 1, 0},
      {"KNNvK", "NN", 2592, 0, 0, EW | LB | EB, 0, 0, 2, 0},
      // 93 for the pawn, 90 more because Black has nothing but fewer pawns.
      {"KPvK", "P", 11664, 183, 0, LW | EW | LB | EB, 28, 0, 0, 0},
      // D = 91, kept at 23/32; the lone-rook limit 25 applies to both sides.
      {"KRPvKR", "RP r", 11700, 65, 0, EW | EB, 25, 0, 1, 1},
      {"opposite bishops 4v3", "L PPPP d ppp", -1, 91, 0, LW | EW | LB | EB, 11, 11, 1, 1},
      // Two pawns up, White escapes the tighter opposite-bishop limit; Black does not.
      {"opposite bishops 5v3", "L PPPPP d ppp", -1, 182, 0, LW | EW | LB | EB, 15, 11, 1, 1},
      {"KQvKR", "Q r", 28, 453, 0, EW | EB, 32, 8, 1, 1},
      // The two knights keep 6/32 of their lead only while the lone king has a pawn to block it.
      {"KNNvKP", "NN p", 107568, 104, 0, EW | LB | EB, 32, 28, 2, 0},
      // Bishop and pawn against a bare king: Black, with pawns only and fewer, loses 90 more.
      {"KBPvK", "LP", 11745, 512, 0, LW | EW | LB | EB, 28, 0, 1, 0},
      // Rook and bishop against rook: a drawish ending that selects White's evaluator.
      {"KRBvKR", "RL r", 117, 83, 0, EW | EB, 28, 8, 2, 1},
      // The exchange up (rook against bishop, queens and knights on): imbalance row (13, -13)
      // at phase 122, and Black's bishop pair.
      {"exchange", "QRRLNNPPPPPPPP qrldnnpppppppp", 944428, 122, 122, 0, 32, 32, 6, 6},
      // Its colour twin: the interpolated pair rounds down on both sides, so the value is one
      // unit further from zero.
      {"exchange swapped", "QRLDNNPPPPPPPP qrrdnnpppppppp", -1, -123, 122, 0, 32, 32, 6, 6},
      // Queen against two rooks: row (8, 12) and a Black-favoured balance.
      {"QvRR", "QPPPPPP rrpppppp", 699895, -21, 9, EW, 32, 32, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const u32 index = indexOf(k.men);
    if (k.index >= 0) {
      EXPECT_EQ(index, u32(k.index));
    }
    const MaterialEntry& e = (*table)[index];
    EXPECT_EQ(e.value, k.value);
    EXPECT_EQ(e.phase, k.phase);
    EXPECT_EQ(e.flags, k.flags);
    EXPECT_EQ(e.scaleWhite, k.scaleWhite);
    EXPECT_EQ(e.scaleBlack, k.scaleBlack);
    EXPECT_EQ(e.piecesWhite, k.piecesWhite);
    EXPECT_EQ(e.piecesBlack, k.piecesBlack);
  }
}

// Swapping colours must leave phase and piece counts in place and swap the scales and the flag
// bits exactly. The balance before scaling is exact except for the arithmetic shift that
// interpolates the imbalance pair, which rounds both twins down (the twin's balance is -D or
// -D - 1); the stored value then rounds down again by >> 5. So value + twin value is 0, -1 or -2.
TEST_F(MaterialTable, ColourSwapOverEverySignature) {
  const auto swapFlags = [](u8 f) {
    return u8(((f & LoneBishopWhite) ? LoneBishopBlack : 0) | ((f & LoneBishopBlack) ? LoneBishopWhite : 0) |
              ((f & EndgameWhite) ? EndgameBlack : 0) | ((f & EndgameBlack) ? EndgameWhite : 0));
  };
  int failures = 0;
  for (u32 index = 0; index < u32(MaterialTableEntries) && failures < 10; ++index) {
    const u32 twinIndex = colourSwapped(index);
    ASSERT_LT(twinIndex, u32(MaterialTableEntries));
    ASSERT_EQ(colourSwapped(twinIndex), index);
    const MaterialEntry& e = (*table)[index];
    const MaterialEntry& t = (*table)[twinIndex];
    const int sum = e.value + t.value;
    const bool ok = e.phase == t.phase && e.piecesWhite == t.piecesBlack &&
                    e.piecesBlack == t.piecesWhite && e.scaleWhite == t.scaleBlack &&
                    e.scaleBlack == t.scaleWhite && t.flags == swapFlags(e.flags) && sum <= 0 &&
                    sum >= -2;
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "index " << index << " twin " << twinIndex << ": value " << e.value << "/"
                    << t.value << " phase " << int(e.phase) << "/" << int(t.phase) << " scales "
                    << int(e.scaleWhite) << "," << int(e.scaleBlack) << "/" << int(t.scaleWhite)
                    << "," << int(t.scaleBlack) << " flags " << int(e.flags) << "/" << int(t.flags);
    }
  }
}

// A zeroed table gives each entry as computed, on the first look-up and every later one, and it
// does so when several threads fill it at once (the sanitizer build checks the accesses).
TEST_F(MaterialTable, FillsOnFirstLookUp) {
  std::vector<MaterialEntry> lazy(MaterialTableEntries);
  std::memset(lazy.data(), 0, sizeof(MaterialEntry) * lazy.size());
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&lazy] {
      for (u32 index = 0; index < u32(MaterialTableEntries); ++index) materialEntry(lazy.data(), index);
    });
  for (std::thread& t : threads) t.join();
  int mismatches = 0;
  for (u32 index = 0; index < u32(MaterialTableEntries) && mismatches < 10; ++index) {
    const MaterialEntry e = materialEntry(lazy.data(), index);
    if (std::memcmp(&e, &(*table)[index], sizeof e) != 0 || !(lazy[index].flags & MaterialFilled)) {
      ++mismatches;
      ADD_FAILURE() << "index " << index << ": looked up " << e.value << " computed " << (*table)[index].value;
    }
  }
}

}  // namespace
