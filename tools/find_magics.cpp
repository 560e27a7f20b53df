// Finds the slider-table multipliers for the fixed shifts and prints them as C++ data for
// board/magics.cpp. The search is seeded, so every run prints the same constants.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using u64 = std::uint64_t;

// Multipliers fixed in advance for the first two and the last square of each kind.
struct GivenMagic {
  int square;
  u64 magic;
};
constexpr GivenMagic GivenBishop[] = {{0, 0x48610528020080}, {1, 0xc4100212410004}, {63, 0x2081204004200}};
constexpr GivenMagic GivenRook[] = {{0, 0x800011400080a6}, {1, 0x4000100120004e}, {63, 0x1400810044086a}};

constexpr int RookSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int BishopSteps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Walks each ray from s until the first occupied square, which is included.
u64 slowAttacks(int s, u64 occ, const int (*steps)[2]) {
  u64 result = 0;
  for (int d = 0; d < 4; ++d) {
    int f = (s & 7) + steps[d][0], r = (s >> 3) + steps[d][1];
    for (; onBoard(f, r); f += steps[d][0], r += steps[d][1]) {
      result |= u64(1) << (r * 8 + f);
      if (occ >> (r * 8 + f) & 1) break;
    }
  }
  return result;
}

// Relevant occupancy: the rays without the last square of each, which never blocks anything.
u64 relevantMask(int s, const int (*steps)[2]) {
  u64 result = 0;
  for (int d = 0; d < 4; ++d) {
    int f = (s & 7) + steps[d][0], r = (s >> 3) + steps[d][1];
    for (; onBoard(f + steps[d][0], r + steps[d][1]); f += steps[d][0], r += steps[d][1])
      result |= u64(1) << (r * 8 + f);
  }
  return result;
}

struct Random {
  u64 state;
  u64 next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
  u64 sparse() { return next() & next() & next(); }
};

struct SquareData {
  std::vector<u64> subsets;
  std::vector<u64> attacks;
  int bits;
};

SquareData squareData(int s, const int (*steps)[2]) {
  SquareData d;
  u64 mask = relevantMask(s, steps);
  d.bits = __builtin_popcountll(mask);
  u64 subset = 0;
  do {
    d.subsets.push_back(subset);
    d.attacks.push_back(slowAttacks(s, subset, steps));
    subset = (subset - mask) & mask;
  } while (subset != 0);
  return d;
}

// A multiplier serves when no two subsets with different attack sets share a slot.
bool serves(const SquareData& d, u64 magic, std::vector<u64>& slots, std::vector<unsigned>& stamp,
            unsigned epoch) {
  int shift = 64 - d.bits;
  for (std::size_t k = 0; k < d.subsets.size(); ++k) {
    u64 slot = (d.subsets[k] * magic) >> shift;
    if (stamp[slot] != epoch) {
      stamp[slot] = epoch;
      slots[slot] = d.attacks[k];
    } else if (slots[slot] != d.attacks[k]) {
      return false;
    }
  }
  return true;
}

bool findMagics(const int (*steps)[2], const GivenMagic* given, int givenCount, Random& random,
                u64 (&magics)[64], int (&shifts)[64]) {
  std::vector<u64> slots(4096);
  std::vector<unsigned> stamp(4096, 0);
  unsigned epoch = 0;
  for (int s = 0; s < 64; ++s) {
    SquareData d = squareData(s, steps);
    shifts[s] = 64 - d.bits;
    u64 mask = relevantMask(s, steps);
    bool fixed = false;
    for (int g = 0; g < givenCount; ++g) {
      if (given[g].square != s) continue;
      fixed = true;
      if (!serves(d, given[g].magic, slots, stamp, ++epoch)) {
        std::fprintf(stderr, "given multiplier of square %d does not serve\n", s);
        return false;
      }
      magics[s] = given[g].magic;
    }
    while (!fixed) {
      u64 candidate = random.sparse();
      // Too few bits in the top byte of the product rarely index well: skip the full test.
      if (__builtin_popcountll((mask * candidate) >> 56) < 6) continue;
      if (serves(d, candidate, slots, stamp, ++epoch)) {
        magics[s] = candidate;
        fixed = true;
      }
    }
  }
  return true;
}

void printTable(const char* type, const char* name, const u64* values, bool hex) {
  std::printf("constexpr %s %s[64] = {\n", type, name);
  int perLine = hex ? 4 : 8;  // shifts: one rank a line
  for (int s = 0; s < 64; ++s) {
    if (s % perLine == 0) std::printf("    ");
    if (hex)
      std::printf("0x%llx,", static_cast<unsigned long long>(values[s]));
    else
      std::printf("%d,", static_cast<int>(values[s]));
    std::printf(s % perLine == perLine - 1 ? "\n" : " ");
  }
  std::printf("};\n");
}

}  // namespace

int main() {
  auto start = std::chrono::steady_clock::now();
  Random random{0x2545f4914f6cdd1dull};
  u64 bishopMagics[64], rookMagics[64];
  int bishopShifts[64], rookShifts[64];
  if (!findMagics(BishopSteps, GivenBishop, 3, random, bishopMagics, bishopShifts)) return 1;
  if (!findMagics(RookSteps, GivenRook, 3, random, rookMagics, rookShifts)) return 1;
  u64 shiftValues[64];
  printTable("Bitboard", "bishopMagics", bishopMagics, true);
  printTable("Bitboard", "rookMagics", rookMagics, true);
  for (int s = 0; s < 64; ++s) shiftValues[s] = u64(bishopShifts[s]);
  printTable("u8", "bishopShifts", shiftValues, false);
  for (int s = 0; s < 64; ++s) shiftValues[s] = u64(rookShifts[s]);
  printTable("u8", "rookShifts", shiftValues, false);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "found in %.0f ms\n", ms);
  return 0;
}
