// Reading OBJ meshes laid out as the export writes them. The file is read line by line and only
// what the reader uses is kept, so a hostile file costs no more memory than a good one.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "editor/uSculptedPeluBase.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Streams.h"

namespace {

constexpr int32_t kMaxFaces = 2048;
constexpr int32_t kMaxTexCoords = 6144;
// The most points of any size (257 x 5 and 5 x 257).
constexpr int32_t kMaxVertices = 1285;
// Longer lines are cut: what follows is no field any reader here uses.
constexpr size_t kMaxLine = 4096;

struct Corner {
  int64_t v;
  int64_t t;  // 0: no texture index
};

struct Face {
  Corner corners[4];
  int32_t count;
};

struct TexCoord {
  double u, v;
  bool used;  // at least two numbers
};

struct ObjContent {
  int64_t faceLines = 0;
  int64_t vertexLines = 0;
  int32_t n = 0;  // the largest Round(1 / u)
  bool hasN = false;
  std::vector<SculptPoint> vertices;  // "v" lines with three numbers, in order
  std::vector<TexCoord> texCoords;
  std::vector<Face> faces;
};

// A number with "." as separator; anything else, and infinities and NaN, read as 0.
double Number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

// An index; 1 when the text is no integer.
int64_t Index(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return 1;
  return v;
}

// Fields separated by runs of blanks and control characters, at most `limit`; the count of all.
size_t Fields(std::string_view line, std::string_view* out, size_t limit) {
  size_t count = 0, i = 0;
  while (i < line.size()) {
    while (i < line.size() && static_cast<unsigned char>(line[i]) <= ' ') ++i;
    if (i == line.size()) break;
    const size_t start = i;
    while (i < line.size() && static_cast<unsigned char>(line[i]) > ' ') ++i;
    if (count < limit) out[count] = line.substr(start, i - start);
    ++count;
  }
  return count;
}

Corner ParseCorner(std::string_view s) {
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return {Index(s), 0};
  std::string_view b = s.substr(slash + 1);
  b = b.substr(0, b.find('/'));
  return {Index(s.substr(0, slash)), Index(b)};
}

void TakeLine(std::string& line, bool cut, ObjContent& obj) {
  std::replace(line.begin(), line.end(), ',', '.');
  std::string_view f[6];
  if (line.starts_with("f")) {
    ++obj.faceLines;
    const size_t count = Fields(line, f, 6);
    if (!cut && (count == 4 || count == 5) && obj.faces.size() < kMaxFaces) {
      Face face{};
      face.count = static_cast<int32_t>(count - 1);
      for (int32_t i = 0; i < face.count; ++i) face.corners[i] = ParseCorner(f[i + 1]);
      obj.faces.push_back(face);
    }
  } else if (line.starts_with("vt")) {
    const size_t count = Fields(line, f, 3);
    if (count < 2) return;
    const double u = Number(f[1]);
    if (u > 0) {
      const int32_t n = RoundToInt(static_cast<float>(1.0L / u));
      if (!obj.hasN || n > obj.n) obj.n = n;
      obj.hasN = true;
    }
    if (obj.texCoords.size() < kMaxTexCoords) obj.texCoords.push_back({u, count >= 3 ? Number(f[2]) : 0, count >= 3});
  } else if (line.starts_with("v ")) {
    ++obj.vertexLines;
    const size_t count = Fields(line, f, 4);
    if (!cut && count == 4 && obj.vertices.size() < kMaxVertices)
      obj.vertices.push_back({Number(f[1]), Number(f[2]), Number(f[3])});
  }
}

// Lines end at CR, LF or CR LF; a byte-order mark is skipped.
ObjContent ReadObj(const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead);
  ObjContent obj;
  std::string line;
  bool cut = false, first = true;
  char buf[65536];
  for (;;) {
    const int32_t got = stream.Read(buf, sizeof buf);
    if (got <= 0) break;
    std::string_view chunk(buf, static_cast<size_t>(got));
    if (first && chunk.starts_with("\xEF\xBB\xBF")) chunk.remove_prefix(3);
    first = false;
    for (char ch : chunk) {
      if (ch == '\r' || ch == '\n') {
        if (!line.empty()) TakeLine(line, cut, obj);
        line.clear();
        cut = false;
      } else if (line.size() < kMaxLine) {
        line.push_back(ch);
      } else {
        cut = true;
      }
    }
  }
  if (!line.empty()) TakeLine(line, cut, obj);
  return obj;
}

int32_t SizeOfN(int32_t n) {
  static constexpr int32_t kN[kSizeCount] = {32, 64, 128, 256, 16, 8, 4};
  for (int32_t i = 0; i < kSizeCount; ++i)
    if (kN[i] == n) return i;
  return -1;
}

int32_t SizeOfSphereCount(int64_t count) {
  static constexpr int32_t kCounts[kSizeCount] = {994, 962, 898, 770, 1010, 1018, 1022};
  for (int32_t i = 0; i < kSizeCount; ++i)
    if (kCounts[i] == count) return i;
  return -1;
}

// Without texture coordinates: the vertices in the sphere's order, poles filling their rows.
void ReadSphereInOrder(SculptModel& m, const std::vector<SculptPoint>& v) {
  const int32_t C = m.Cols, R = m.Rows;
  int32_t r = 0, c = 0;
  for (const SculptPoint& p : v) {
    if (r == 0 || r == R - 1) {
      for (int32_t k = 0; k < C; ++k) m.Points[k][r] = p;
      r = 1;  // after either pole
      c = 0;
      continue;
    }
    m.Points[c][r] = p;
    if (c == 0) m.Points[C - 1][r] = p;
    if (++c == C - 1) {
      c = 0;
      ++r;
    }
  }
}

}  // namespace

int32_t ImportObj(SculptModel& m, const std::string& fileName) {
  ObjContent obj = ReadObj(fileName);
  const int32_t size = obj.hasN ? SizeOfN(obj.n) : -1;
  if (size < 0) {
    m.Stitch = kStitchSphere;
    const int32_t sphere = SizeOfSphereCount(obj.vertexLines);
    m.SizeIndex = sphere < 0 ? 0 : sphere;
    SetModelSize(m);
    ClearSelectionFlags(m);
    if (sphere < 0) return -1;
    ReadSphereInOrder(m, obj.vertices);
  } else {
    m.SizeIndex = size;
    SetModelSize(m);
    const int32_t C = m.Cols, R = m.Rows;
    const int64_t F = obj.faceLines;
    if (F != 1024 && F != 2048 && F != 2 * (C - 1) * (R - 2)) {
      m.Stitch = kStitchSphere;
      ClearSelectionFlags(m);
      return -1;
    }
    if (obj.vertices.size() > static_cast<size_t>(C * R)) obj.vertices.resize(static_cast<size_t>(C * R));
    const int64_t V = static_cast<int64_t>(obj.vertices.size());
    const int64_t T = static_cast<int64_t>(obj.texCoords.size());
    // The first corner (faces and corners in file order) of each texture index; corners whose
    // indexes point outside their tables are ignored.
    std::vector<int64_t> vertexOfTex(static_cast<size_t>(T) + 1, 0);
    for (const Face& f : obj.faces)
      for (int32_t i = 0; i < f.count; ++i) {
        const Corner& k = f.corners[i];
        if (k.v < 1 || k.v > V || k.t < 1 || k.t > T) continue;
        if (vertexOfTex[k.t] == 0) vertexOfTex[k.t] = k.v;
      }
    // The vertex of each texel: the first texture coordinate (in file order) that a corner uses.
    std::vector<int64_t> vertexOfTexel(static_cast<size_t>(C * R), 0);
    for (int64_t t = 1; t <= T; ++t) {
      const TexCoord& tc = obj.texCoords[t - 1];
      if (!tc.used || vertexOfTex[t] == 0) continue;
      const int32_t tu = RoundToInt(static_cast<float>(static_cast<long double>(tc.u) * (C - 1)));
      const int32_t tv = RoundToInt(static_cast<float>(static_cast<long double>(tc.v) * (R - 1)));
      if (tu < 0 || tu >= C || tv < 0 || tv >= R) continue;
      int64_t& slot = vertexOfTexel[static_cast<size_t>(tv * C + tu)];
      if (slot == 0) slot = vertexOfTex[t];
    }
    // Point (c, r) sits at texel (C-1-c, R-1-r); a point no corner reaches keeps its value.
    auto take = [&](int32_t c, int32_t r, int32_t fromC, int32_t fromR) {
      const int64_t v = vertexOfTexel[static_cast<size_t>((R - 1 - fromR) * C + (C - 1 - fromC))];
      if (v != 0) m.Points[c][r] = obj.vertices[static_cast<size_t>(v - 1)];
    };
    auto fillRound = [&](int32_t r) {
      take(0, r, 0, r);
      take(C - 1, r, 0, r);
      for (int32_t c = 1; c <= C - 2; ++c) take(c, r, c, r);
    };
    if (V == (C - 1) * (R - 2) + 2) {
      m.Stitch = kStitchSphere;
      ClearSelectionFlags(m);
      for (int32_t c = 0; c < C; ++c) {
        take(c, 0, 0, 0);
        take(c, R - 1, C - 2, R - 1);
      }
      for (int32_t r = 1; r <= R - 2; ++r) fillRound(r);
    } else if (V == C * R) {
      m.Stitch = kStitchPlane;
      ClearSelectionFlags(m);
      for (int32_t r = 0; r < R; ++r)
        for (int32_t c = 0; c < C; ++c) take(c, r, c, r);
    } else if (V == (C - 1) * R) {
      m.Stitch = kStitchCylinder;
      ClearSelectionFlags(m);
      for (int32_t r = 0; r < R; ++r) fillRound(r);
    } else {
      m.Stitch = kStitchSphere;
      ClearSelectionFlags(m);
      return -1;
    }
  }
  bool outside = false;
  for (int32_t c = 0; c < m.Cols && !outside; ++c)
    for (int32_t r = 0; r < m.Rows && !outside; ++r) {
      const SculptPoint& p = m.Points[c][r];
      for (double v : {p.X, p.Y, p.Z})
        if (!(v >= -1.0 && v < 1.00787403)) outside = true;
    }
  if (outside) NormaliseModel(m);
  return 0;
}
