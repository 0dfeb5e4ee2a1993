// Stand-ins for the sculpt-map picture routines that the texture save, the OBJ export and the OBJ
// load need, until those routines land in their own file; that file replaces this one.
#include <memory>

#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "iesrc/hyieutils_bitmap.h"
#include "iesrc/roradirio.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/FileNames.h"

// Picks a file name that does not clobber an existing file, saves a picture under it as 24-bit PNG
// or TGA, and sorts a sculpt model into a primitive kind from its points and size index.
// SavePicture calls AutoRenameFileName once per save, so an existing file gets a numbered suffix
// unless overwriting is set. Size index 6 gives kKindNone for every sphere and cylinder and for
// the collapsed-corner plane.
std::string AutoRenameFileName(const std::string& baseName, const std::string& ext) {
  std::string candidate = baseName + ext;
  if (Settings.FileOverWrite) return candidate;
  std::string base = baseName;
  int64_t counter = 0;
  bool strip = false;
  // A trailing "_NNN" of three digits, 1 or more, is taken up as the counter: with "tree_007"
  // taken, the next try is "tree_008".
  if (base.size() >= 5 && base[base.size() - 4] == '_') {
    const std::string digits = base.substr(base.size() - 3);
    int64_t n = 0;
    bool number = true;
    for (char ch : digits) {
      if (ch < '0' || ch > '9') number = false;
      n = n * 10 + (ch - '0');
    }
    if (number && n >= 1) {
      counter = n;
      strip = true;
    }
  }
  while (FileExists(candidate)) {
    // The old suffix is cut only before the first retry, so later tries renumber the bare base.
    if (strip) base.resize(base.size() - 4);
    strip = false;
    ++counter;
    std::string digits = std::to_string(counter);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    candidate = base + "_" + digits + ext;
  }
  return candidate;
}

// Returns 0 on success and -1 on any exception; the last bitmap parameter is not read.
int32_t SavePicture(const std::string& fileName, TBitmap* picture, TBitmap*) {
  try {
    const bool png = UpperCase(ExtractFileExt(fileName)) == ".PNG";
    // Any extension other than .png, in any case, is saved as .tga.
    const std::string base = ChangeFileExt(fileName, "");
    TIEBitmap bitmap;
    TRoradIrIO io(nullptr);
    bitmap.CopyFromTBitmap(picture);
    bitmap.ConvertToPixelFormat(ie24RGB);
    io.AttachedIEBitmap(&bitmap);
    if (png)
      io.SaveToFilePNG(AutoRenameFileName(base, ".png"));
    else
      io.SaveToFileTGA(AutoRenameFileName(base, ".tga"));
    return 0;
  } catch (...) {
    return -1;
  }
}

PrimKind DetectSphereKind(const SculptModel& m) {
  const int C = m.Cols, R = m.Rows;
  auto& P = m.Points;
  // Nine columns and rows keep indexes C - 7 and R - 3 inside the grid.
  bool normal = C >= 9 && R >= 9;
  for (int r = 2; normal && r <= R - 3; ++r)
    normal = P[C - 4][r].X == 0 && P[C - 6][r].X == P[C - 7][r].X && P[C - 2][r].X == P[0][r].X;
  for (int c = 0; normal && c < C; ++c) normal = P[c][2].Z == -1 && P[c][R - 3].Z == 1 && P[c][0].X == 0;
  if (normal) return (m.SizeIndex == 3 || m.SizeIndex == 6) ? kKindNone : kKindNormal;
  return m.SizeIndex == 6 ? kKindNone : kKindHalfSphere;
}

PrimKind DetectPlaneKind(const SculptModel& m) {
  auto same = [](const SculptPoint& a, const SculptPoint& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; };
  // A first point equal to both neighbours marks a collapsed corner.
  if (same(m.Points[0][0], m.Points[1][0]) && same(m.Points[0][0], m.Points[0][1]))
    return (m.SizeIndex == 3 || m.SizeIndex == 6) ? kKindNone : kKindPlane2;
  return kKindPlane;
}

PrimKind DetectCylinderKind(const SculptModel& m) { return m.SizeIndex == 6 ? kKindNone : kKindHalfCylinder; }
