// Table files: header parsing, position-to-index computation and entropy decoding.
//
// A file is outside input: every offset, size, block number and symbol read from it is checked
// against the mapping before use, and a damaged file is rejected instead of being read past
// its end.
#include <cstring>
#include <new>

#include "tablebase/tb_format.h"

namespace {

// ---- Index tables ----

// Symmetry of the a1-h8 diagonal: 0 on it, 1 above (rank > file), -1 below.
constexpr int offDiagonal(int sq) {
  return (sq >> 3) > (sq & 7) ? 1 : (sq >> 3) < (sq & 7) ? -1 : 0;
}
constexpr int flipDiagonal(int sq) { return ((sq >> 3) | (sq << 3)) & 63; }

// Index of the first man within the a1-d1-d4 triangle: off-diagonal squares 0..5, diagonal 6..9.
constexpr u8 triangle[64] = {
    6, 0, 1, 2, 2, 1, 0, 6,
    0, 7, 3, 4, 4, 3, 7, 0,
    1, 3, 8, 5, 5, 8, 3, 1,
    2, 4, 5, 9, 9, 5, 4, 2,
    2, 4, 5, 9, 9, 5, 4, 2,
    1, 3, 8, 5, 5, 8, 3, 1,
    0, 7, 3, 4, 4, 3, 7, 0,
    6, 0, 1, 2, 2, 1, 0, 6};
constexpr u8 triangleSquare[10] = {1, 2, 3, 10, 11, 19, 0, 9, 18, 27};

// Squares below the diagonal 0..27, the diagonal itself 28..35.
constexpr u8 lowerIndex[64] = {
    28, 0,  1,  2,  3,  4,  5,  6,
    0,  29, 7,  8,  9,  10, 11, 12,
    1,  7,  30, 13, 14, 15, 16, 17,
    2,  8,  13, 31, 18, 19, 20, 21,
    3,  9,  14, 18, 32, 22, 23, 24,
    4,  10, 15, 19, 22, 33, 25, 26,
    5,  11, 16, 20, 23, 25, 34, 27,
    6,  12, 17, 21, 24, 26, 27, 35};

constexpr u8 diagonalIndex[64] = {
    0,  0,  0,  0,  0,  0,  0,  8,
    0,  1,  0,  0,  0,  0,  9,  0,
    0,  0,  2,  0,  0,  10, 0,  0,
    0,  0,  0,  3,  11, 0,  0,  0,
    0,  0,  0,  12, 4,  0,  0,  0,
    0,  0,  13, 0,  0,  5,  0,  0,
    0,  14, 0,  0,  0,  0,  6,  0,
    15, 0,  0,  0,  0,  0,  0,  7};

// Leading pawn: place along its file (a and h first, then b and g, ...), ranks 2 to 7.
constexpr u8 pawnFlap[64] = {
    0, 0,  0,  0,  0,  0,  0,  0,
    0, 6,  12, 18, 18, 12, 6,  0,
    1, 7,  13, 19, 19, 13, 7,  1,
    2, 8,  14, 20, 20, 14, 8,  2,
    3, 9,  15, 21, 21, 15, 9,  3,
    4, 10, 16, 22, 22, 16, 10, 4,
    5, 11, 17, 23, 23, 17, 11, 5,
    0, 0,  0,  0,  0,  0,  0,  0};

// Order of the other leading pawns: every square the leader can share with them ranks lower.
constexpr u8 pawnTwist[64] = {
    0,  0,  0,  0,  0,  0,  0,  0,
    47, 35, 23, 11, 10, 22, 34, 46,
    45, 33, 21, 9,  8,  20, 32, 44,
    43, 31, 19, 7,  6,  18, 30, 42,
    41, 29, 17, 5,  4,  16, 28, 40,
    39, 27, 15, 3,  2,  14, 26, 38,
    37, 25, 13, 1,  0,  12, 24, 36,
    0,  0,  0,  0,  0,  0,  0,  0};

constexpr u8 flapSquare[24] = {8,  16, 24, 32, 40, 48, 9,  17, 25, 33, 41, 49,
                               10, 18, 26, 34, 42, 50, 11, 19, 27, 35, 43, 51};

constexpr u8 fileToFile[8] = {0, 1, 2, 3, 3, 2, 1, 0};

// Placements of the first three unique men (pivot of encoding 0) and of the two kings
// (encoding 2), after symmetry.
constexpr u64 TripletPlacements = 31332;
constexpr u64 KingPairPlacements = 462;  // the 441 pairs not both on the diagonal come first

u64 binomial[TbMaxMen][64];  // binomial[k][n] = C(n, k + 1)
u64 pawnIndex[TbMaxMen][24];
u64 pawnFactor[TbMaxMen][4];
i16 kingPairIndex[10][64];

bool kingsTouch(int a, int b) {
  int df = (a & 7) - (b & 7), dr = (a >> 3) - (b >> 3);
  return df >= -1 && df <= 1 && dr >= -1 && dr <= 1;
}

// ---- Bounded reading of the mapping ----

u16 read16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 read32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

// Big-endian 32 bits at p, zero bytes past end.
u32 readBig32(const u8* p, const u8* end) {
  if (p + 4 <= end) return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
  u32 v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | (p + i < end ? p[i] : 0);
  return v;
}

struct FileReader {
  const u8* base;
  std::size_t size;
  std::size_t pos;
  bool has(std::size_t n) const { return pos <= size && n <= size - pos; }
  const u8* here() const { return base + pos; }
};

// ---- Piece order, groups and index factors ----

// Group sizes: the pivot group first, then runs of equal codes.
void setNorm(const TbTable& t, TbSide& s) {
  const int n = t.pieceCount;
  for (int i = 0; i < n; i++) s.norm[i] = 0;
  int first;
  if (t.hasPawns) {
    s.norm[0] = t.pawns[0];
    if (t.pawns[1]) s.norm[t.pawns[0]] = t.pawns[1];
    first = t.pawns[0] + t.pawns[1];
  } else {
    s.norm[0] = t.encType == 0 ? 3 : 2;
    first = s.norm[0];
  }
  for (int i = first; i < n; i += s.norm[i])
    for (int j = i; j < n && s.pieces[j] == s.pieces[i]; j++) s.norm[i]++;
}

u64 chooseCount(int k, int n) {  // C(n, k)
  if (k > n) return 0;
  u64 f = 1;
  for (int i = 0; i < k; i++) f = f * u64(n - i) / u64(i + 1);
  return f;
}

// Index factors; returns the number of positions indexed, 0 when the order is impossible.
u64 calcFactorsPiece(const TbTable& t, TbSide& s, int order) {
  const int n = t.pieceCount;
  int free = 64 - s.norm[0];
  u64 f = 1;
  bool pivotPlaced = false;
  for (int i = s.norm[0], k = 0; i < n || k == order; k++) {
    if (k == order) {
      s.factor[0] = f;
      f *= t.encType == 0 ? TripletPlacements : KingPairPlacements;
      pivotPlaced = true;
    } else {
      s.factor[i] = f;
      f *= chooseCount(s.norm[i], free);
      free -= s.norm[i];
      i += s.norm[i];
    }
  }
  return pivotPlaced ? f : 0;
}

u64 calcFactorsPawn(const TbTable& t, TbSide& s, int order, int order2, int file) {
  const int n = t.pieceCount;
  int i = s.norm[0];
  if (order2 < 0x0f) i += s.norm[i];
  int free = 64 - i;
  u64 f = 1;
  bool leadPlaced = false, otherPlaced = order2 >= 0x0f;
  for (int k = 0; i < n || k == order || k == order2; k++) {
    if (k == order) {
      s.factor[0] = f;
      f *= pawnFactor[s.norm[0] - 1][file];
      leadPlaced = true;
    } else if (k == order2) {
      s.factor[s.norm[0]] = f;
      f *= chooseCount(s.norm[s.norm[0]], 48 - s.norm[0]);
      otherPlaced = true;
    } else {
      s.factor[i] = f;
      f *= chooseCount(s.norm[i], free);
      free -= s.norm[i];
      i += s.norm[i];
    }
  }
  return leadPlaced && otherPlaced ? f : 0;
}

// The piece order of a side must hold exactly the table's men, equal codes side by side, and,
// in pawn tables, the leading pawns first and the other side's pawns next: the probe relies
// on all of it to fill its square list.
bool pieceOrderValid(const TbTable& t, const TbSide& s) {
  u8 counts[16] = {};
  for (int i = 0; i < t.pieceCount; i++) {
    const u8 code = s.pieces[i];
    const int type = code & 7;
    if (code > 15 || type < TbPawn || type > TbKing) return false;
    if (counts[code] && s.pieces[i - 1] != code) return false;  // a group split in two
    counts[code]++;
  }
  if (std::memcmp(counts, t.pieceCounts, sizeof counts) != 0) return false;
  if (t.hasPawns) {
    const int lead = t.pawns[0], other = t.pawns[1];
    if (s.pieces[0] != t.leadCode) return false;
    for (int i = 1; i < lead; i++)
      if (s.pieces[i] != s.pieces[0]) return false;
    for (int i = lead; i < lead + other; i++)
      if (s.pieces[i] != (s.pieces[0] ^ TbColorBit)) return false;
    if (lead + other < t.pieceCount && (s.pieces[lead + other] & 7) == TbPawn) return false;
  }
  return true;
}

// Piece order bytes of one part: an order nibble (two for pawns on both sides) and a code
// nibble per man, low nibbles for the first side to move, high ones for the second.
bool readPieceOrder(TbTable& t, const u8* data, int sides, int file, u64 tbSize[2]) {
  const int lead = t.hasPawns && t.pawns[1] ? 2 : 1;
  for (int side = 0; side < sides; side++) {
    TbSide& s = t.sides[file][side];
    const int shift = side ? 4 : 0;
    for (int i = 0; i < t.pieceCount; i++) s.pieces[i] = (data[i + lead] >> shift) & 0x0f;
    if (!pieceOrderValid(t, s)) return false;
    setNorm(t, s);
    const int order = (data[0] >> shift) & 0x0f;
    if (t.hasPawns) {
      const int order2 = t.pawns[1] ? (data[1] >> shift) & 0x0f : 0x0f;
      if (t.pawns[1] && order2 == 0x0f) return false;
      tbSize[side] = calcFactorsPawn(t, s, order, order2, file);
    } else {
      tbSize[side] = calcFactorsPiece(t, s, order);
    }
    if (!tbSize[side]) return false;
  }
  return true;
}

// Symbol lengths by walking the pair tree; a symbol that refers to itself, directly or not,
// or to a symbol that does not exist marks a damaged file.
bool symbolLength(PairsData& d, u32 sym, u8* state) {
  if (state[sym] == 2) return true;
  if (state[sym] == 1) return false;
  state[sym] = 1;
  const u8* w = d.symPat + 3 * sym;
  const u32 right = u32(w[2]) << 4 | w[1] >> 4;
  if (right == 0x0fff) {
    d.symLen[sym] = 0;
  } else {
    const u32 left = u32(w[1] & 0x0f) << 8 | w[0];
    if (left >= d.numSyms || right >= d.numSyms) return false;
    if (!symbolLength(d, left, state) || !symbolLength(d, right, state)) return false;
    const u32 len = u32(d.symLen[left]) + d.symLen[right] + 1;
    if (len > 0xffff) return false;
    d.symLen[sym] = u16(len);
  }
  state[sym] = 2;
  return true;
}

// Encoding parameters of one sub-table and side; sizes[] gets the byte counts of its index
// table, size table and data blocks.
bool setupPairs(FileReader& r, PairsData& d, u64 tbSize, u64 sizes[3]) {
  sizes[0] = sizes[1] = sizes[2] = 0;
  d.tbSize = tbSize;
  if (!r.has(2)) return false;
  const u8* p = r.here();
  d.flags = p[0];
  if (p[0] & 0x80) {  // one value for every position
    d.idxBits = 0;
    d.constValue = p[1];
    r.pos += 2;
    return true;
  }
  if (!r.has(12)) return false;
  d.blockSize = p[1];
  d.idxBits = p[2];
  d.realNumBlocks = read32(p + 4);
  d.numBlocks = d.realNumBlocks + p[3];
  d.maxLen = p[8];
  d.minLen = p[9];
  if (d.idxBits < 1 || d.idxBits > 31 || d.blockSize > 24) return false;
  if (d.minLen < 1 || d.minLen > d.maxLen || d.maxLen > TbMaxCodeLength) return false;
  if (d.numBlocks < d.realNumBlocks || d.realNumBlocks == 0) return false;
  const int lengths = d.maxLen - d.minLen + 1;
  if (!r.has(12 + 2 * std::size_t(lengths))) return false;
  d.numSyms = read16(p + 10 + 2 * lengths);
  if (d.numSyms == 0 || d.numSyms > TbMaxSymbols) return false;
  const std::size_t paramBytes = 12 + 2 * std::size_t(lengths) + 3 * std::size_t(d.numSyms);
  if (!r.has(paramBytes + (d.numSyms & 1))) return false;
  d.symPat = p + 12 + 2 * lengths;

  for (int i = 0; i < lengths; i++) d.offset[d.minLen + i] = read16(p + 10 + 2 * i);
  // Canonical code: the longest codes count up from 0, each shorter length starts where
  // the codes of the next longer one end.
  d.base[d.maxLen] = 0;
  for (int l = d.maxLen - 1; l >= d.minLen; l--)
    d.base[l] = (d.base[l + 1] + d.offset[l] - d.offset[l + 1]) / 2;
  for (int l = d.minLen; l <= d.maxLen; l++) d.base[l] <<= 64 - l;

  d.symLen.reset(new (std::nothrow) u16[d.numSyms]);
  u8 state[TbMaxSymbols] = {};
  if (!d.symLen) return false;
  for (u32 s = 0; s < d.numSyms; s++)
    if (!symbolLength(d, s, state)) return false;

  d.numIndices = (tbSize + (u64(1) << d.idxBits) - 1) >> d.idxBits;
  sizes[0] = 6 * d.numIndices;
  sizes[1] = 2 * u64(d.numBlocks);
  sizes[2] = u64(d.realNumBlocks) << d.blockSize;
  r.pos += paramBytes + (d.numSyms & 1);
  return true;
}

// Points every non-constant part at its index table, size table and blocks, which follow the
// parameters in that order, each section for all parts before the next; blocks start on
// 64-byte boundaries.
bool placeSections(FileReader& r, PairsData* parts[], u64 (*sizes)[3], int count) {
  for (int section = 0; section < 3; section++) {
    for (int i = 0; i < count; i++) {
      if (section == 2) r.pos = (r.pos + 63) & ~std::size_t(63);
      if (!parts[i] || parts[i]->idxBits == 0) continue;
      const u64 bytes = sizes[i][section];
      if (bytes > r.size || !r.has(std::size_t(bytes))) return false;
      const u8* at = r.here();
      if (section == 0) parts[i]->indexTable = at;
      else if (section == 1) parts[i]->sizeTable = at;
      else parts[i]->data = at;
      r.pos += std::size_t(bytes);
    }
  }
  return true;
}

// ---- Position to index ----

u64 encodePiece(const TbTable& t, const TbSide& s, int* pos) {
  const int n = t.pieceCount;
  if (pos[0] & 0x04)
    for (int i = 0; i < n; i++) pos[i] ^= 0x07;
  if (pos[0] & 0x20)
    for (int i = 0; i < n; i++) pos[i] ^= 0x38;
  int i = 0;
  while (i < n && !offDiagonal(pos[i])) i++;
  if (i < (t.encType == 0 ? 3 : 2) && offDiagonal(pos[i]) > 0)
    for (int k = 0; k < n; k++) pos[k] = flipDiagonal(pos[k]);

  u64 idx;
  if (t.encType == 0) {
    const int a = pos[1] > pos[0];
    const int b = (pos[2] > pos[0]) + (pos[2] > pos[1]);
    if (offDiagonal(pos[0]))
      idx = triangle[pos[0]] * 63 * 62 + (pos[1] - a) * 62 + (pos[2] - b);
    else if (offDiagonal(pos[1]))
      idx = 6 * 63 * 62 + diagonalIndex[pos[0]] * 28 * 62 + lowerIndex[pos[1]] * 62 + pos[2] - b;
    else if (offDiagonal(pos[2]))
      idx = 6 * 63 * 62 + 4 * 28 * 62 + diagonalIndex[pos[0]] * 7 * 28 +
            (diagonalIndex[pos[1]] - a) * 28 + lowerIndex[pos[2]];
    else
      idx = 6 * 63 * 62 + 4 * 28 * 62 + 4 * 7 * 28 + diagonalIndex[pos[0]] * 7 * 6 +
            (diagonalIndex[pos[1]] - a) * 6 + (diagonalIndex[pos[2]] - b);
    i = 3;
  } else {
    const int kk = kingPairIndex[triangle[pos[0]]][pos[1]];
    if (kk < 0) return ~u64(0);  // touching kings: no such position
    idx = u64(kk);
    i = 2;
  }
  idx *= s.factor[0];

  while (i < n) {
    const int len = s.norm[i];
    for (int j = i; j < i + len; j++)
      for (int k = j + 1; k < i + len; k++)
        if (pos[j] > pos[k]) std::swap(pos[j], pos[k]);
    u64 sum = 0;
    for (int m = i; m < i + len; m++) {
      const int p = pos[m];
      int below = 0;
      for (int l = 0; l < i; l++) below += p > pos[l];
      sum += binomial[m - i][p - below];
    }
    idx += sum * s.factor[i];
    i += len;
  }
  return idx;
}

// Puts the leading pawn first (the one nearest the edge file, then the lowest) and returns the
// sub-table's file.
int pawnFile(const TbTable& t, int* pos) {
  for (int i = 1; i < t.pawns[0]; i++)
    if (pawnFlap[pos[0]] > pawnFlap[pos[i]]) std::swap(pos[0], pos[i]);
  return fileToFile[pos[0] & 7];
}

u64 encodePawn(const TbTable& t, const TbSide& s, int* pos) {
  const int n = t.pieceCount;
  if (pos[0] & 0x04)
    for (int i = 0; i < n; i++) pos[i] ^= 0x07;

  const int lead = t.pawns[0];
  for (int i = 1; i < lead; i++)
    for (int j = i + 1; j < lead; j++)
      if (pawnTwist[pos[i]] < pawnTwist[pos[j]]) std::swap(pos[i], pos[j]);
  const int last = lead - 1;
  u64 idx = pawnIndex[last][pawnFlap[pos[0]]];
  for (int i = last; i > 0; i--) idx += binomial[last - i][pawnTwist[pos[i]]];
  idx *= s.factor[0];

  int i = lead;
  const int pawnEnd = i + t.pawns[1];
  if (pawnEnd > i) {
    for (int j = i; j < pawnEnd; j++)
      for (int k = j + 1; k < pawnEnd; k++)
        if (pos[j] > pos[k]) std::swap(pos[j], pos[k]);
    u64 sum = 0;
    for (int m = i; m < pawnEnd; m++) {
      const int p = pos[m];
      int below = 0;
      for (int k = 0; k < i; k++) below += p > pos[k];
      sum += binomial[m - i][p - below - 8];
    }
    idx += sum * s.factor[i];
    i = pawnEnd;
  }

  while (i < n) {
    const int len = s.norm[i];
    for (int j = i; j < i + len; j++)
      for (int k = j + 1; k < i + len; k++)
        if (pos[j] > pos[k]) std::swap(pos[j], pos[k]);
    u64 sum = 0;
    for (int m = i; m < i + len; m++) {
      const int p = pos[m];
      int below = 0;
      for (int k = 0; k < i; k++) below += p > pos[k];
      sum += binomial[m - i][p - below];
    }
    idx += sum * s.factor[i];
    i += len;
  }
  return idx;
}

// ---- Entropy decoding ----

// Value number idx of a part; -1 when the file contradicts itself.
int decompress(const TbTable& t, const PairsData& d, u64 idx) {
  if (d.idxBits == 0) return d.constValue;
  if (idx >= d.tbSize) return -1;

  const u8* entry = d.indexTable + 6 * (idx >> d.idxBits);
  u32 block = read32(entry);
  i64 lit = i64(idx & ((u64(1) << d.idxBits) - 1)) - (i64(1) << (d.idxBits - 1)) + read16(entry + 4);
  if (block >= d.numBlocks) return -1;
  if (lit < 0) {
    do {
      if (block == 0) return -1;
      block--;
      lit += read16(d.sizeTable + 2 * block) + 1;
    } while (lit < 0);
  } else {
    while (lit > read16(d.sizeTable + 2 * block)) {
      lit -= read16(d.sizeTable + 2 * block) + 1;
      if (++block >= d.numBlocks) return -1;
    }
  }
  if (block >= d.realNumBlocks) return -1;

  const u8* end = t.map + t.mapSize;
  const u8* ptr = d.data + (std::size_t(block) << d.blockSize);
  const u64 blockBits = u64(8) << d.blockSize;
  u64 code = u64(readBig32(ptr, end)) << 32 | readBig32(ptr + 4, end);
  ptr += 8;
  int pending = 0;  // bits of code consumed since the last refill
  u64 used = 0;
  u32 sym;
  for (;;) {
    int len = d.minLen;
    while (code < d.base[len]) len++;
    sym = d.offset[len] + u32((code - d.base[len]) >> (64 - len));
    if (sym >= d.numSyms) return -1;
    if (lit < i64(d.symLen[sym]) + 1) break;
    lit -= i64(d.symLen[sym]) + 1;
    used += len;
    if (used > blockBits) return -1;  // the block ended before its values did
    code <<= len;
    pending += len;
    if (pending >= 32) {
      pending -= 32;
      code |= u64(readBig32(ptr, end)) << pending;
      ptr += 4;
    }
  }

  while (d.symLen[sym] != 0) {
    const u8* w = d.symPat + 3 * sym;
    const u32 left = u32(w[1] & 0x0f) << 8 | w[0];
    if (lit < i64(d.symLen[left]) + 1) {
      sym = left;
    } else {
      lit -= i64(d.symLen[left]) + 1;
      sym = u32(w[2]) << 4 | w[1] >> 4;
    }
  }
  return d.symPat[3 * sym];
}

// ---- From the position to the part and index ----

struct Orientation {
  int colorFlip;   // 8: the table's first side is Black on this board
  int squareFlip;  // 0x38: mirror the board top to bottom as well (pawn tables)
  int side;        // which of the two stored sides to move
};

Orientation orientationOf(const TbTable& t, const TbProbeSquares& sq) {
  if (t.symmetric) {
    const bool black = sq.sideToMove != 0;
    return {black ? TbColorBit : 0, black ? 0x38 : 0, 0};
  }
  if (sq.key != t.key) return {TbColorBit, 0x38, sq.sideToMove == 0};
  return {0, 0, sq.sideToMove != 0};
}

// Fills pos[] from index `from` on with the squares of the side's piece order; false when the
// board does not hold exactly those men.
bool gatherSquares(const TbTable& t, const TbSide& s, const TbProbeSquares& sq,
                   const Orientation& o, int from, int* pos) {
  for (int i = from; i < t.pieceCount;) {
    int len = 1;
    while (i + len < t.pieceCount && s.pieces[i + len] == s.pieces[i]) len++;
    Bitboard b = sq.byCode[s.pieces[i] ^ o.colorFlip];
    if (__builtin_popcountll(b) != len) return false;
    for (; b; b &= b - 1) pos[i++] = __builtin_ctzll(b) ^ o.squareFlip;
  }
  return true;
}

// The part (file) and index of the position; -1 part on failure.
struct PartIndex {
  int file;
  u64 idx;
};

PartIndex locate(const TbTable& t, int side, const TbProbeSquares& sq, const Orientation& o) {
  int pos[TbMaxMen] = {};
  if (!t.hasPawns) {
    const TbSide& s = t.sides[0][side];
    if (!gatherSquares(t, s, sq, o, 0, pos)) return {-1, 0};
    return {0, encodePiece(t, s, pos)};
  }
  // The leading pawns decide the file, and with it the piece order of the rest.
  const int leadCode = t.sides[0][0].pieces[0];
  Bitboard b = sq.byCode[leadCode ^ o.colorFlip];
  if (__builtin_popcountll(b) != t.pawns[0]) return {-1, 0};
  int i = 0;
  for (; b; b &= b - 1) pos[i++] = __builtin_ctzll(b) ^ o.squareFlip;
  const int file = pawnFile(t, pos);
  const TbSide& s = t.sides[file][side];
  if (!gatherSquares(t, s, sq, o, i, pos)) return {-1, 0};
  return {file, encodePawn(t, s, pos)};
}

bool tableHeaderValid(const TbTable& t, u32 magic) {
  return t.map && t.mapSize >= 5 && read32(t.map) == magic;
}

}  // namespace

void initIndexTables() {
  for (int k = 0; k < TbMaxMen; k++)
    for (int n = 0; n < 64; n++) binomial[k][n] = chooseCount(k + 1, n);

  for (int lead = 0; lead < TbMaxMen - 1; lead++) {
    for (int file = 0; file < 4; file++) {
      u64 s = 0;
      for (int i = 6 * file; i < 6 * file + 6; i++) {
        pawnIndex[lead][i] = s;
        s += lead == 0 ? 1 : binomial[lead - 1][pawnTwist[flapSquare[i]]];
      }
      pawnFactor[lead][file] = s;
    }
  }

  // King pairs with the first king in the triangle: every legal pair once, those with both
  // kings on the diagonal last. On the diagonal the second king stays on or below it.
  int code = 0;
  for (int t = 0; t < 10; t++)
    for (int s2 = 0; s2 < 64; s2++) kingPairIndex[t][s2] = -1;
  for (int t = 0; t < 10; t++) {
    const int s1 = triangleSquare[t];
    for (int s2 = 0; s2 < 64; s2++) {
      if (kingsTouch(s1, s2)) continue;
      if (!offDiagonal(s1) && offDiagonal(s2) > 0) continue;
      if (!offDiagonal(s1) && !offDiagonal(s2)) continue;
      kingPairIndex[t][s2] = i16(code++);
    }
  }
  for (int t = 0; t < 10; t++) {
    const int s1 = triangleSquare[t];
    if (offDiagonal(s1)) continue;
    for (int s2 = 0; s2 < 64; s2++)
      if (!kingsTouch(s1, s2) && !offDiagonal(s2)) kingPairIndex[t][s2] = i16(code++);
  }
}

bool setupWdlTable(TbTable& t) {
  if (!tableHeaderValid(t, WdlMagic)) return false;
  FileReader r{t.map, t.mapSize, 5};
  t.split = t.map[4] & 0x01;
  t.files = t.map[4] & 0x02 ? 4 : 1;
  if (bool(t.map[4] & 0x02) != bool(t.hasPawns)) return false;
  const int sides = t.split ? 2 : 1;
  const int orderBytes = t.pieceCount + (t.hasPawns && t.pawns[1] ? 2 : 1);
  u64 tbSize[4][2] = {};
  for (int f = 0; f < t.files; f++) {
    if (!r.has(std::size_t(orderBytes))) return false;
    if (!readPieceOrder(t, r.here(), sides, f, tbSize[f])) return false;
    r.pos += orderBytes;
  }
  r.pos += r.pos & 1;

  PairsData* parts[8] = {};
  u64 sizes[8][3] = {};
  int count = 0;
  for (int f = 0; f < t.files; f++)
    for (int side = 0; side < 2; side++, count++) {
      if (side >= sides) continue;
      parts[count] = &t.sides[f][side].pairs;
      if (!setupPairs(r, *parts[count], tbSize[f][side], sizes[count])) return false;
    }
  return placeSections(r, parts, sizes, count);
}

bool setupDtzTable(TbTable& t) {
  if (!tableHeaderValid(t, DtzMagic)) return false;
  FileReader r{t.map, t.mapSize, 5};
  t.split = 0;
  t.files = t.map[4] & 0x02 ? 4 : 1;
  if (bool(t.map[4] & 0x02) != bool(t.hasPawns)) return false;
  const int orderBytes = t.pieceCount + (t.hasPawns && t.pawns[1] ? 2 : 1);
  u64 tbSize[4][2] = {};
  for (int f = 0; f < t.files; f++) {
    if (!r.has(std::size_t(orderBytes))) return false;
    if (!readPieceOrder(t, r.here(), 1, f, tbSize[f])) return false;
    r.pos += orderBytes;
  }
  r.pos += r.pos & 1;

  PairsData* parts[4] = {};
  u64 sizes[4][3] = {};
  for (int f = 0; f < t.files; f++) {
    parts[f] = &t.sides[f][0].pairs;
    if (!setupPairs(r, *parts[f], tbSize[f][0], sizes[f])) return false;
  }
  // Value maps: for the parts that have them, four runs of a length byte and that many values.
  for (int f = 0; f < t.files; f++) {
    if (!(parts[f]->flags & DtzHasMap)) continue;
    for (int m = 0; m < 4; m++) {
      if (!r.has(1)) return false;
      const u8 len = *r.here();
      if (!r.has(1 + std::size_t(len)) || r.pos + 1 > 0xffff) return false;
      t.mapOffset[f][m] = u16(r.pos + 1);
      t.mapLength[f][m] = len;
      r.pos += 1 + std::size_t(len);
    }
  }
  r.pos += r.pos & 1;
  return placeSections(r, parts, sizes, t.files);
}

int readWdlValue(const TbTable& t, const TbProbeSquares& sq) {
  const Orientation o = orientationOf(t, sq);
  const int side = t.split ? o.side : 0;
  const PartIndex at = locate(t, side, sq, o);
  if (at.file < 0) return -1;
  const int v = decompress(t, t.sides[at.file][side].pairs, at.idx);
  return v > 4 ? -1 : v;
}

int readDtzValue(const TbTable& t, const TbProbeSquares& sq, int wdl) {
  // Map number and the flag that says the distance is stored in plies, by WDL value + 2.
  static constexpr int wdlToMap[5] = {1, 3, 0, 2, 0};
  static constexpr u8 pliesFlag[5] = {DtzLossPlies, 0, 0, 0, DtzWinPlies};
  const Orientation o = orientationOf(t, sq);
  int file = 0;
  if (!t.hasPawns) {
    if ((t.sides[0][0].pairs.flags & DtzStoresBlack) != o.side && !t.symmetric) return -2;
  }
  const PartIndex at = locate(t, 0, sq, o);
  if (at.file < 0) return -1;
  file = at.file;
  const PairsData& d = t.sides[file][0].pairs;
  if (t.hasPawns && (d.flags & DtzStoresBlack) != o.side) return -2;
  int v = decompress(t, d, at.idx);
  if (v < 0) return -1;
  if (d.flags & DtzHasMap) {
    const int m = wdlToMap[wdl + 2];
    if (v >= t.mapLength[file][m]) return -1;
    v = t.map[t.mapOffset[file][m] + v];
  }
  if (!(d.flags & pliesFlag[wdl + 2]) || (wdl & 1)) v *= 2;
  return v;
}
