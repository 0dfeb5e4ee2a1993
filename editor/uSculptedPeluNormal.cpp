#include "editor/uSculptedPeluNormal.h"

#include "editor/uPeluHeightDraw.h"

namespace uSculptedPeluNormal {

namespace {
// The closed solid needs five columns and four rows around the region, and a region of at least
// one cell: smaller grids would index outside the point arrays.
bool Fits(int32_t cols, int32_t rows) { return cols >= 9 && rows >= 9; }
bool SizeFits(const SculptModel& m) { return Fits(m.Cols, m.Rows); }
}  // namespace

void PrimApplyRelief(SculptModel& m) {
  if (!SizeFits(m)) return;
  const int C = m.Cols, R = m.Rows;
  const double L = RimLevel(), B = BackLevel();
  auto& P = m.Points;

  for (int c = 0; c < C; ++c) {  // pole rows
    P[c][0] = {0.0, L, -1.0};
    P[c][R - 1] = {0.0, L, 1.0};
  }
  // The first and last region rows lie on the ends: pinned before their heights are sampled, so
  // that the height comes from where the point stays (and where a file puts it back).
  for (int c = 0; c <= C - 7; ++c) {
    P[c][2].Z = -1.0;
    P[c][R - 3].Z = 1.0;
  }
  for (int r = 2; r <= R - 3; ++r) {  // body rows: top face, side, back, side, seam
    for (int c = 0; c <= C - 7; ++c) P[c][r].Y = ReliefHeight(HeightUnder(P[c][r]));
    P[C - 6][r] = {P[C - 7][r].X, L, P[C - 7][r].Z};
    P[C - 5][r] = {P[C - 7][r].X, B, P[C - 7][r].Z};
    P[C - 4][r] = {0.0, B, static_cast<double>((static_cast<long double>(P[C - 7][r].Z) + P[0][r].Z) / 2)};
    P[C - 3][r] = {P[0][r].X, B, P[0][r].Z};
    P[C - 2][r] = {P[0][r].X, L, P[0][r].Z};
    P[C - 1][r] = P[0][r];
  }
  for (int c = 0; c <= C - 7; ++c) {  // cap rows of the region
    P[c][1] = {P[c][2].X, P[c][0].Y, -1.0};
    P[c][R - 2] = {P[c][R - 3].X, P[c][R - 1].Y, 1.0};
  }
  P[C - 6][1] = {P[C - 7][1].X, L, P[C - 7][1].Z};
  P[C - 6][R - 2] = {P[C - 7][R - 2].X, L, P[C - 7][R - 2].Z};
  for (int c = C - 5; c <= C - 3; ++c) {
    P[c][1] = {static_cast<double>(static_cast<long double>(P[c][2].X) / 2),
               static_cast<double>((static_cast<long double>(P[c][2].Y) + P[c][0].Y) / 2), -1.0};
    P[c][R - 2] = {static_cast<double>(static_cast<long double>(P[c][R - 3].X) / 2),
                   static_cast<double>((static_cast<long double>(P[c][R - 3].Y) + P[c][R - 1].Y) / 2), 1.0};
  }
  P[C - 2][1] = {P[0][1].X, L, P[0][1].Z};
  P[C - 2][R - 2] = {P[0][R - 2].X, L, P[0][R - 2].Z};
  P[C - 1][1] = P[0][1];
  P[C - 1][R - 2] = P[0][R - 2];
  for (int c = 0; c < C; ++c) {  // first and last region rows stay on the ends
    P[c][2].Z = -1.0;
    P[c][R - 3].Z = 1.0;
  }
}

void PrimGenerate(SculptModel& m, TBitmap* heightBitmap, bool reset) {
  if (reset) ResetHeightMap(heightBitmap);
  const int C = m.Cols, R = m.Rows;
  if (SizeFits(m)) {
    for (int r = 2; r <= R - 3; ++r)
      for (int c = 0; c <= C - 7; ++c) {
        m.Points[c][r].X = static_cast<double>(1.0L - 2.0L * c / (C - 7));
        m.Points[c][r].Z = static_cast<double>(2.0L * (r - 2) / (R - 5) - 1.0L);
      }
  }
  PrimApplyRelief(m);
}

namespace {
PrimRegion Region(int32_t cols, int32_t rows) { return {0, cols - 7, 2, rows - 3}; }
PrimRegion TextureCells(int32_t cols, int32_t rows) { return {0, cols - 8, 2, rows - 4}; }
PictureFrame Frame(int32_t cols, int32_t rows) { return {cols - 7, rows - 5, 6, 2}; }
}  // namespace

const TemplateKind kTemplate = {kKindNormal, kStitchSphere, Region, false, Fits, PrimGenerate,
                                 PrimApplyRelief, TextureCells, Frame};

}  // namespace uSculptedPeluNormal
