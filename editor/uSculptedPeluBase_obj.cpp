// OBJ mesh files: the export (mesh, material file and PNG texture) laid out by the stitching, and
// the import of meshes laid out the same way.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "editor/uSculptedPeluBase.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Streams.h"

namespace {

// --- Export layout ------------------------------------------------------------------------------

// OBJ indexes (from 1) of the vertex and texture coordinate of point (c, r) in a layout. For the
// texture coordinate a column C-1 is its own line wherever the layout writes one, so a corner that
// closes a row across the seam keeps the right side of the picture.
struct ObjLayout {
  uint8_t stitch;
  int32_t C, R;

  int32_t Vertices() const {
    switch (stitch) {
      case kStitchPlane: return C * R;
      case kStitchCylinder: return (C - 1) * R;
      default: return (C - 1) * (R - 2) + 2;
    }
  }
  int32_t Faces() const { return stitch == kStitchSphere ? 2 * (C - 1) * (R - 2) : 2 * (C - 1) * (R - 1); }
  int32_t Vertex(int32_t c, int32_t r) const {
    if (stitch == kStitchPlane) return r * C + c + 1;
    c %= C - 1;
    if (stitch == kStitchCylinder) return r * (C - 1) + c + 1;
    if (r == 0) return 1;
    if (r == R - 1) return Vertices();
    return (r - 1) * (C - 1) + c + 2;
  }
  int32_t Texture(int32_t c, int32_t r) const {
    if (stitch != kStitchSphere || r == 0) return r * C + c + 1;
    return (C - 1) + (r - 1) * C + c + 1;
  }
};

std::string Corner(const ObjLayout& l, int32_t c, int32_t r) {
  return std::to_string(l.Vertex(c, r)) + "/" + std::to_string(l.Texture(c, r));
}

void AddFace(TStringList& out, const std::string& a, const std::string& b, const std::string& c) {
  out.Add("f " + a + " " + b + " " + c);
}

void AddCellFaces(TStringList& out, const ObjLayout& l, int32_t c, int32_t r) {
  // Column c + 1 is written unreduced: Vertex wraps it onto column 0, Texture keeps column C-1.
  AddFace(out, Corner(l, c, r), Corner(l, c + 1, r), Corner(l, c + 1, r + 1));
  AddFace(out, Corner(l, c, r), Corner(l, c + 1, r + 1), Corner(l, c, r + 1));
}

std::string Num(double v) { return Format(PeluFormatSettings, "%1.8f", v); }

}  // namespace

void ExportObj(const SculptModel& m, const std::string& fileName) {
  const int32_t C = m.Cols, R = m.Rows;
  const ObjLayout l{m.Stitch == kStitchPlane || m.Stitch == kStitchCylinder ? m.Stitch : kStitchSphere, C, R};

  // The material names the picture actually written: a renamed one when the name was taken.
  const std::string png = AutoRenameFileName(ChangeFileExt(fileName, ""), ".png");
  const std::string mtl = ChangeFileExt(fileName, ".mtl");
  TStringList material;
  material.Add("newmtl osvel");
  material.Add("map_Kd " + ExtractFileName(png));

  TStringList out;
  out.Add("# Exported from MAVETO Series");
  out.Add("mtllib " + ExtractFileName(mtl));
  out.Add("o OSVEL_TOBRI");
  out.Add(std::string(l.stitch == kStitchSphere ? "# " : "#") + std::to_string(l.Vertices()) + " vertices, " +
          std::to_string(l.Faces()) + " faces");
  out.Add("g OSVEL_default");
  out.Add("usemtl osvel");

  auto vertex = [&](int32_t c, int32_t r) {
    const SculptPoint& p = m.Points[c][r];
    out.Add("v " + Num(p.X) + " " + Num(p.Y) + " " + Num(p.Z));
  };
  auto texture = [&](int32_t c, int32_t r) {
    out.Add("vt " + Num(static_cast<double>(1.0L - static_cast<long double>(c) / (C - 1))) + " " +
            Num(static_cast<double>(1.0L - static_cast<long double>(r) / (R - 1))));
  };
  if (l.stitch == kStitchSphere) {
    vertex(0, 0);
    for (int32_t r = 1; r <= R - 2; ++r)
      for (int32_t c = 0; c <= C - 2; ++c) vertex(c, r);
    vertex(C - 1, R - 1);
    for (int32_t r = 0; r < R; ++r) {
      const int32_t last = (r == 0 || r == R - 1) ? C - 2 : C - 1;
      for (int32_t c = 0; c <= last; ++c) texture(c, r);
    }
    // The pole corners take their pole row's coordinate at the fan's column.
    for (int32_t c = 0; c <= C - 2; ++c) AddFace(out, Corner(l, c, 0), Corner(l, c + 1, 1), Corner(l, c, 1));
    for (int32_t r = 1; r <= R - 3; ++r)
      for (int32_t c = 0; c <= C - 2; ++c) AddCellFaces(out, l, c, r);
    for (int32_t c = 0; c <= C - 2; ++c) {
      const int32_t prev = c == 0 ? C - 2 : c - 1;
      AddFace(out, Corner(l, c == 0 ? C - 1 : c, R - 2), Corner(l, c, R - 1), Corner(l, prev, R - 2));
    }
  } else {
    const int32_t lastColumn = l.stitch == kStitchPlane ? C - 1 : C - 2;
    for (int32_t r = 0; r < R; ++r)
      for (int32_t c = 0; c <= lastColumn; ++c) vertex(c, r);
    for (int32_t r = 0; r < R; ++r)
      for (int32_t c = 0; c < C; ++c) texture(c, r);
    for (int32_t r = 0; r <= R - 2; ++r)
      for (int32_t c = 0; c <= C - 2; ++c) AddCellFaces(out, l, c, r);
  }
  // The mesh is the one file that names the others, so it is the one replaced last: all three
  // are complete on disk first, then the old mesh goes, then the picture and the material take
  // their places and the mesh comes back. A mesh on disk never names the files of another save.
  // Names are written as the file system holds them (UTF-8), so other programs find the files.
  TSafeFileWriter objFile(fileName);
  objFile.Write(out.Text());
  TSafeFileWriter mtlFile(mtl);
  mtlFile.Write(material.Text());
  std::string target;
  std::string picture;
  try {
    picture = EncodePicture(png, TextureBitmap.get(), nullptr, target);
  } catch (const Exception& e) {
    std::string reason = e.Message();
    if (reason.find(ExtractFileName(png)) == std::string::npos)
      reason = "Cannot write file \"" + ExpandFileName(png) + "\". " + reason;
    throw Exception(reason);
  }
  TSafeFileWriter pngFile(target);
  pngFile.Write(picture);
  pngFile.Prepare();
  mtlFile.Prepare();
  objFile.Prepare();
  objFile.Withdraw();
  pngFile.Commit();
  mtlFile.Commit();
  objFile.Commit();
}
