// Sculpt-map pictures: one colour block per control point (red height, green X, blue Z), written
// as PNG or Targa through the image library and read back from any picture it reads, followed by
// the detection of the stitching and the prim kind from the points' layout.
#include <algorithm>
#include <exception>
#include <new>

#include "editor/uReg.h"
#include "editor/uSculptedPeluBase.h"
#include "iesrc/io/roradirio.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/SafeFiles.h"
#include "platform/rtl/Streams.h"

// Turns a model's control points into sculpt-map pictures and back, and tells a model's stitching
// and prim kind from its points. Saving paints one colour block per point (PaintSculptMap),
// encodes the picture in memory (EncodePicture) and writes it to a name chosen by
// AutoRenameFileName, which calls ShowRenameWarning, when it is set, whenever it had to rename.
// Reading checks the header first, decodes the pixels, samples one pixel per point and then runs
// DetectStitching. LoadSculptMap turns any refusal into FailedLoad's empty grid, and the
// DetectKind functions dispatch on the stitching already chosen.
std::function<void(const std::string& text)> ShowRenameWarning;

namespace {

constexpr const char* kPictureAuthor = "TOBRI PROJECT";

// The colour code of a coordinate: extended-precision value, narrowed to single, half to even,
// saturated to 0..255 (wrapping would send a point past the rim to the far side of the map).
uint8_t ColourCode(long double value) {
  // The clamp runs on the int before the narrowing cast, so -3 gives 0 and 300 gives 255 instead
  // of wrapping.
  return static_cast<uint8_t>(std::clamp(RoundToInt(static_cast<float>(value)), 0, 255));
}

TColor PointColour(const SculptPoint& p) {
  // Red runs opposite to Y: Y = 1 gives 128 - 127 = 1 and Y = -1 gives 255; X and Z map -1..1 onto
  // 0..254.
  return RGB(ColourCode(128.0L - 127.0L * p.Y), ColourCode(127.0L * p.X + 127.0L), ColourCode(127.0L * p.Z + 127.0L));
}

SculptPoint DecodeColour(uint8_t r, uint8_t g, uint8_t b) {
  // Exact inverse of PointColour on its codes: green 254 gives (254 - 127) / 127 = 1 and red 1
  // gives Y = (128 - 1) / 127 = 1.
  return SculptPoint{static_cast<double>((static_cast<long double>(g) - 127.0L) / 127.0L),
                     static_cast<double>((128.0L - static_cast<long double>(r)) / 127.0L),
                     static_cast<double>((static_cast<long double>(b) - 127.0L) / 127.0L)};
}

bool Same(const SculptPoint& a, const SculptPoint& b) { return a.X == b.X && a.Y == b.Y && a.Z == b.Z; }
bool SameXZ(const SculptPoint& a, const SculptPoint& b) { return a.X == b.X && a.Z == b.Z; }

// Width / height of a sculpt map per size index, and its width at the smallest block (2 pixels).
constexpr double kRatios[kSizeCount] = {1.0, 4.0, 16.0, 64.0, 0.25, 0.0625, 0.015625};
constexpr int32_t kSmallestWidths[kSizeCount] = {64, 128, 256, 512, 32, 16, 8};

// The grey value of an alpha picture's pixel: white 255, black 0.
uint8_t AlphaOf(TColor c) {
  const uint32_t v = static_cast<uint32_t>(ColorToRGB(c));
  // The weights add up to 100, so a pure white pixel gives 255 * 100 / 100 = 255 and black gives
  // 0.
  return static_cast<uint8_t>(((v & 0xFF) * 21 + ((v >> 8) & 0xFF) * 71 + ((v >> 16) & 0xFF) * 8) / 100);
}

// The failed load: a 33x33 sphere-stitched grid without a selection; the points stay unwritten.
int32_t FailedLoad(SculptModel& m) {
  m.SizeIndex = 0;
  SetModelSize(m);
  m.Stitch = kStitchSphere;
  ClearSelectionFlags(m);
  return -1;
}

// Why a sculpt map cannot be read: the file's name and the reason.
[[noreturn]] void RefuseMap(const std::string& fileName, const std::string& why) {
  throw Exception("Cannot read a sculpt map from \"" + fileName + "\": " + why);
}

// The picture's size from its header alone, so that no pixel is decoded for a refused map.
void CheckHeader(const std::string& fileName, int32_t& sizeIndex, int32_t& blockSize) {
  int32_t width = 0, height = 0;
  std::string why;
  try {
    TRoradIrIO io(nullptr);
    io.ParamsFromFile(fileName);
    const TIOParamsVals& p = io.Params();
    // An unknown type or an aborted read with no message of its own still gets a reason, so the
    // refusal below always has text.
    if (p.FileType == fiUnknown || io.Aborting())
      why = io.LastError().empty() ? "it is no picture that can be read" : io.LastError();
    width = p.Width;
    height = p.Height;
  } catch (const Exception& e) {
    why = e.Message();
  } catch (const std::exception& e) {
    why = e.what();
  }
  // RefuseMap is called outside the try, so its exception is not caught by the handlers above and
  // leaves this function.
  if (!why.empty()) RefuseMap(fileName, why);
  if (width <= 0 || height <= 0) RefuseMap(fileName, "the picture's size cannot be read");
  // Only the header's width and height are used here; ReadSculptMap checks the decoded size again.
  if (!SculptMapSize(width, height, sizeIndex, blockSize))
    RefuseMap(fileName, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels is no sculpt-map size");
}

}  // namespace

void PaintSculptMap(TCanvas* canvas, int32_t a, const SculptModel& m) {
  canvas->Pen()->SetStyle(psClear);
  canvas->Brush()->SetStyle(bsSolid);
  // Each point paints a square reaching f pixels either way of (a*i, a*b), so the first row and
  // column are half cut by the picture's edge and the last ones, centred at w and h, show only
  // their inner half.
  const int32_t f = a / 2;
  for (int32_t b = 0; b < m.Rows; ++b)
    for (int32_t i = 0; i < m.Cols; ++i) {
      // Columns are mirrored: picture column i shows point Cols-1-i, matching the read in
      // ReadSculptMap.
      canvas->Brush()->SetColor(PointColour(m.Points[m.Cols - 1 - i][b]));
      canvas->Rectangle(a * i - f, a * b - f, a * i + f + 1, a * b + f + 1);
    }
}

int32_t SaveSculptMap(const SculptModel& m, const std::string& fileName, std::string* reason) {
  // a is the block size in pixels; the picture is a*(Cols-1) by a*(Rows-1), so the outer points
  // sit on its edges.
  const int32_t a = Settings.TgaSize / 32;
  const int32_t w = a * (m.Cols - 1), h = a * (m.Rows - 1);
  TBitmap picture(w, h, pf32bit);
  PaintSculptMap(picture.Canvas(), a, m);
  TBitmap alpha(w, h, pf24bit);
  TCanvas* canvas = alpha.Canvas();
  canvas->Pen()->SetStyle(psClear);
  canvas->Brush()->SetStyle(bsSolid);
  // The alpha picture is uniform: all black (AlphaOf 0) when transparency is set, all white (255)
  // otherwise.
  canvas->Brush()->SetColor(Settings.SculptTransparent ? clBlack : clWhite);
  canvas->FillRect(Rect(0, 0, w, h));
  return SavePicture(fileName, &picture, &alpha, reason);
}

std::string EncodePicture(const std::string& fileName, TBitmap* picture, TBitmap* alpha, std::string& target) {
  // Any extension other than .png, in any letter case, is written as Targa.
  const bool png = UpperCase(ExtractFileExt(fileName)) == ".PNG";
  const std::string baseName = ChangeFileExt(fileName, "");
  if (picture == nullptr || picture->Empty()) throw Exception("There is no picture to save.");
  TIEBitmap bitmap;
  TRoradIrIO io(nullptr);
  if (!bitmap.Allocate(picture->Width(), picture->Height(), ie24RGB))
    throw Exception("Not enough memory for a picture of " + std::to_string(picture->Width()) + " x " +
                    std::to_string(picture->Height()) + " pixels.");
  TCanvas* canvas = bitmap.GetCanvas();
  if (canvas == nullptr) throw Exception("Not enough memory for the picture to save.");
  canvas->Draw(0, 0, picture);
  if (alpha != nullptr) {
    TIEBitmap* channel = bitmap.GetAlphaChannel();
    if (!channel->CreateWithSize(alpha->Width(), alpha->Height(), ie8g))
      throw Exception("Not enough memory for the alpha channel.");
    TCanvas* source = alpha->Canvas();
    for (int32_t y = 0; y < alpha->Height(); ++y)
      for (int32_t x = 0; x < alpha->Width(); ++x) channel->SetPixel8(x, y, AlphaOf(source->Pixels(x, y)));
  }
  io.AttachedIEBitmap(&bitmap);
  TIOParamsVals& params = io.Params();
  const std::string imageName = ChangeFileExt(ExtractFileName(fileName), "");
  TMemoryStream bytes;
  if (png) {
    params.PNG_TextKeys.Add("Author");
    params.PNG_TextValues.Add(kPictureAuthor);
    params.PNG_TextKeys.Add("ImageName");
    params.PNG_TextValues.Add(imageName);
    params.PNG_Interlaced = false;
    params.PNG_Compression = 9;
    // target can differ from fileName: it keeps the base name, takes the format's extension and
    // may be renamed when taken; the caller must write to target.
    target = AutoRenameFileName(baseName, ".png");
    io.SaveToStreamPNG(&bytes);
  } else {
    params.TGA_Author = kPictureAuthor;
    params.TGA_ImageName = imageName;
    params.TGA_Compressed = true;
    target = AutoRenameFileName(baseName, ".tga");
    io.SaveToStreamTGA(&bytes);
  }
  // A writer may give up without raising: that is a failed save all the same.
  if (io.Aborting())
    throw Exception(io.LastError().empty() ? "Cannot write \"" + target + "\"." : io.LastError());
  // The encoded bytes are returned and nothing is written to disk here.
  return std::string(static_cast<const char*>(bytes.Memory()), static_cast<size_t>(bytes.Size()));
}

int32_t SavePicture(const std::string& fileName, TBitmap* picture, TBitmap* alpha, std::string* reason) {
  std::string target;
  try {
    const std::string bytes = EncodePicture(fileName, picture, alpha, target);
    WriteFileSafely(target, bytes);
    return 0;
  } catch (const Exception& e) {
    // reason may be null; the failure is then reported only by the -1.
    if (reason) *reason = e.Message();
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
  } catch (...) {
    // Before EncodePicture has chosen a target the message names the requested file instead.
    if (reason) *reason = "Cannot write \"" + (target.empty() ? fileName : target) + "\".";
  }
  return -1;
}

std::string AutoRenameFileName(const std::string& baseName, const std::string& extension) {
  std::string candidate = baseName + extension;
  // With overwriting allowed the plain name is returned even when the file exists, and no warning
  // is shown.
  if (Settings.FileOverWrite) return candidate;
  std::string base = baseName;
  int64_t counter = 0;
  bool dropSuffix = false;
  const size_t n = base.size();
  // A trailing "_ddd" of three digits with value 1 or more seeds the counter: for "head_007"
  // taken, the next tries are "head_008", "head_009". "x_000" has value 0, so it keeps its suffix
  // and becomes "x_000_001".
  if (n >= 5 && base[n - 4] == '_') {
    int32_t value = 0;
    bool digits = true;
    for (size_t i = n - 3; i < n; ++i) {
      // value is built even from non-digits, but digits then stays false and it is discarded.
      if (base[i] < '0' || base[i] > '9') digits = false;
      value = value * 10 + (base[i] - '0');
    }
    if (digits && value >= 1) {
      counter = value;
      dropSuffix = true;
    }
  }
  bool renamed = false;
  while (FileExists(candidate)) {
    if (dropSuffix) {
      // The old suffix is dropped only once, at the first rename, so later tries replace just the
      // new suffix.
      base.resize(base.size() - 4);
      dropSuffix = false;
    }
    ++counter;
    std::string digits = std::to_string(counter);
    // Counters pad to three digits; past 999 they just grow, as "_1000".
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    candidate = base + "_" + digits + extension;
    renamed = true;
  }
  if (renamed && ShowRenameWarning) ShowRenameWarning("FileName is Renamed to \"" + candidate + "\".");
  return candidate;
}

int32_t LoadPictureToBitmap(const std::string& fileName, TBitmap* bitmap, std::string* reason) {
  TIEBitmap loaded;
  TRoradIrIO io(nullptr);
  auto fail = [&](const std::string& why) {
    if (reason) *reason = why;
    return -1;
  };
  try {
    io.AttachedIEBitmap(&loaded);
    io.LoadFromFile(fileName);
    // A reader that gives up, or no reader for the extension, leaves nothing worth drawing.
    if (io.Aborting() || loaded.IsEmpty())
      return fail(io.LastError().empty() ? "the picture cannot be read" : io.LastError());
    // The picture is brought to 24-bit before drawing, then drawn into a 32-bit bitmap so that
    // ReadSculptMap can step 4 bytes per pixel.
    if (loaded.PixelFormat() != ie24RGB && !loaded.ConvertToPixelFormat(ie24RGB))
      return fail("the picture's pixel format cannot be converted");
    TBitmap* source = loaded.GetVclBitmap();
    if (source == nullptr) return fail("the picture cannot be converted");
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(loaded.Width(), loaded.Height());
    bitmap->Canvas()->Draw(0, 0, source);
    return 0;
  } catch (const Exception& e) {
    return fail(e.Message());
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("the picture cannot be read");
  }
}

bool SculptMapSize(int32_t width, int32_t height, int32_t& sizeIndex, int32_t& blockSize) {
  if (width <= 0 || height <= 0) return false;
  const double ratio = static_cast<double>(width) / static_cast<double>(height);
  for (int32_t s = 0; s < kSizeCount; ++s) {
    // The ratios differ from each other, so only one index can match; if width is not that index's
    // smallest width times 1, 2, 4 or 8, the picture is refused. Example: 256 x 64 has ratio 4
    // (index 1), and 256 = 128 * 2 gives block size 4.
    if (ratio != kRatios[s]) continue;
    for (int32_t p = 2; p <= 16; p *= 2)
      if (width == kSmallestWidths[s] * (p / 2)) {
        sizeIndex = s;
        blockSize = p;
        return true;
      }
    return false;
  }
  return false;
}

void ReadSculptMap(SculptModel& m, const std::string& fileName, int32_t hint) {
  int32_t sizeIndex = 0, p = 0;
  CheckHeader(fileName, sizeIndex, p);
  TBitmap picture;
  std::string why;
  if (LoadPictureToBitmap(fileName, &picture, &why) != 0) RefuseMap(fileName, why);
  // The pixels decide in the end: a header may promise another size than the reader delivers.
  if (!SculptMapSize(picture.Width(), picture.Height(), sizeIndex, p))
    RefuseMap(fileName, "a picture of " + std::to_string(picture.Width()) + " x " +
                            std::to_string(picture.Height()) + " pixels is no sculpt-map size");
  m.SizeIndex = sizeIndex;
  SetModelSize(m);
  const int32_t C = m.Cols, R = m.Rows;
  for (int32_t r = 0; r < R; ++r) {
    // Rows are sampled at r*p, and the last row at the picture's bottom pixel, since its block is
    // cut in half by the edge.
    const int32_t y = r < R - 1 ? r * p : picture.Height() - 1;
    const uint8_t* row = picture.ScanLine(y);
    for (int32_t h = 0; h < C; ++h) {
      // Column h > 0 is read at h*p - 1, so the last column lands on the picture's last pixel
      // ((C-1)*p - 1 = width - 1); bytes are blue, green, red, unused.
      const uint8_t* px = row + 4 * (h == 0 ? 0 : h * p - 1);
      m.Points[C - 1 - h][r] = DecodeColour(px[2], px[1], px[0]);
    }
  }
  m.Stitch = DetectStitching(m, hint);
  ClearSelectionFlags(m);
}

int32_t LoadSculptMap(SculptModel& m, const std::string& fileName, int32_t hint) {
  try {
    ReadSculptMap(m, fileName, hint);
    return 0;
  } catch (const Exception&) {
    // Only Exception is caught; the model is then left as FailedLoad sets it.
    return FailedLoad(m);
  }
}

uint8_t DetectStitching(const SculptModel& m, int32_t hint) {
  // hint 1 gives sphere, 3 plane, any other non-negative value cylinder; only a negative hint lets
  // the points decide.
  if (hint >= 0) return hint == 1 ? kStitchSphere : hint == 3 ? kStitchPlane : kStitchCylinder;
  const int32_t C = m.Cols, R = m.Rows;
  bool seam = true;
  // Exact equality is needed: a closed seam means every row's first and last points are identical.
  for (int32_t r = 0; r < R && seam; ++r) seam = Same(m.Points[0][r], m.Points[C - 1][r]);
  if (!seam) return kStitchPlane;
  bool poles = true;
  // Sphere needs every point of the top row equal to (0,0) and every point of the bottom row equal
  // to (0,R-1).
  for (int32_t c = 1; c < C && poles; ++c)
    poles = Same(m.Points[c][0], m.Points[0][0]) && Same(m.Points[c][R - 1], m.Points[0][R - 1]);
  return poles ? kStitchSphere : kStitchCylinder;
}

namespace {

// The five tests of the Normal relief's layout, exactly; needs at least 7 columns and 6 rows.
bool IsNormalLayout(const SculptModel& m) {
  // Smaller grids would index below column 0 or outside the rows, so callers rule out those sizes
  // first.
  const int32_t C = m.Cols, R = m.Rows;
  auto P = [&m](int32_t c, int32_t r) -> const SculptPoint& { return m.Points[c][r]; };
  for (int32_t c = 0; c < C; ++c)
    if (P(c, 0).X != 0 || P(c, 0).Z != -1 || P(c, R - 1).X != 0 || P(c, R - 1).Z != 1) return false;
  for (int32_t r = 2; r <= R - 3; ++r)
    if (!SameXZ(P(C - 6, r), P(C - 7, r)) || !SameXZ(P(C - 5, r), P(C - 7, r)) || P(C - 4, r).X != 0 ||
        !SameXZ(P(C - 3, r), P(0, r)) || !SameXZ(P(C - 2, r), P(0, r)) || !Same(P(C - 1, r), P(0, r)))
      return false;
  for (int32_t c = 0; c <= C - 7; ++c)
    if (P(c, 1).X != P(c, 2).X || P(c, 1).Y != P(c, 0).Y || P(c, 1).Z != -1 || P(c, R - 2).X != P(c, R - 3).X ||
        P(c, R - 2).Y != P(c, R - 1).Y || P(c, R - 2).Z != 1)
      return false;
  for (int32_t r : {1, R - 2}) {
    const double z = r == 1 ? -1 : 1;
    if (!SameXZ(P(C - 6, r), P(C - 7, r)) || !SameXZ(P(C - 2, r), P(0, r)) || !Same(P(C - 1, r), P(0, r)))
      return false;
    for (int32_t c = C - 5; c <= C - 3; ++c)
      if (P(c, r).Z != z) return false;
  }
  for (int32_t c = 0; c < C; ++c)
    if (P(c, 2).Z != -1 || P(c, R - 3).Z != 1) return false;
  return true;
}

}  // namespace

PrimKind DetectSphereKind(const SculptModel& m) {
  // 4x256 offers neither sphere kind (and has too few columns for the Normal tests).
  if (m.SizeIndex == 6) return kKindNone;
  // Size index 3 offers no Normal kind, so a matching layout there gives no kind rather than half
  // sphere.
  if (IsNormalLayout(m)) return m.SizeIndex == 3 ? kKindNone : kKindNormal;
  return kKindHalfSphere;
}

PrimKind DetectPlaneKind(const SculptModel& m) {
  // A corner point repeated along both its row and its column marks the second plane kind, which
  // size indexes 3 and 6 do not offer.
  if (Same(m.Points[0][0], m.Points[1][0]) && Same(m.Points[0][0], m.Points[0][1]))
    return m.SizeIndex == 3 || m.SizeIndex == 6 ? kKindNone : kKindPlane2;
  return kKindPlane;
}

PrimKind DetectCylinderKind(const SculptModel& m) { return m.SizeIndex == 6 ? kKindNone : kKindHalfCylinder; }

PrimKind DetectKindOfLayout(const SculptModel& m) {
  switch (m.Stitch) {
    case kStitchSphere: return DetectSphereKind(m);
    case kStitchPlane: return DetectPlaneKind(m);
    case kStitchCylinder: return DetectCylinderKind(m);
    // Any stitch value other than the three known ones gives no kind.
    default: return kKindNone;
  }
}
