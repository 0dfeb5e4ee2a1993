#pragma once
// The sculpt model: the grid of control points of a sculpted prim, its size and stitching, and the
// operations on the whole model that every command uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/rtl/Formats.h"

class TBitmap;

// One control point. X grows to the right and Z downward in the 2-D view; Y is the relief height.
struct SculptPoint {
  double X;
  double Y;
  double Z;
};

// Capacity in each direction: the most columns (size 3) and the most rows (size 6).
constexpr int kSculptCapacity = 257;
constexpr int kSizeCount = 7;

// Largest coordinate: one code step above 1.
constexpr double kMaxCoord = 128.0 / 127.0;

// StitchType values.
constexpr uint8_t kStitchSphere = 0;
constexpr uint8_t kStitchPlane = 1;
constexpr uint8_t kStitchCylinder = 2;

// PrimKind values. 4 is the Half Cylinder and 5 the Half Sphere, unlike the New Project menu.
using PrimKind = uint8_t;
constexpr PrimKind kKindNone = 0;
constexpr PrimKind kKindNormal = 1;
constexpr PrimKind kKindPlane = 2;
constexpr PrimKind kKindPlane2 = 3;
constexpr PrimKind kKindHalfCylinder = 4;
constexpr PrimKind kKindHalfSphere = 5;

// The document. Only columns 0..Cols-1 and rows 0..Rows-1 are in use; 3.2 MB, so keep it on the heap.
struct SculptModel {
  uint8_t Stitch;
  int32_t SizeIndex;
  int32_t Cols;
  int32_t Rows;
  int32_t SelCount;
  SculptPoint Points[kSculptCapacity][kSculptCapacity];     // [column][row]
  SculptPoint RefPoints[kSculptCapacity][kSculptCapacity];  // [column][row]
  uint8_t Selected[kSculptCapacity][kSculptCapacity];       // [column][row], 1 = selected
};

// Number texts the editor writes into files: the decimal separator is always ".".
extern TFormatSettings PeluFormatSettings;

// A zero-filled model on the heap.
std::unique_ptr<SculptModel> NewSculptModel();

// The caption of a size ("32x32" .. "4x256"); empty outside 0..6.
const char* SizeIndexName(int32_t index);

// Grid size of a size index; an index outside 0..6 gives 33 columns. Rows = 1024 div (Cols-1) + 1.
void GridSizeOfIndex(int32_t index, int32_t& cols, int32_t& rows);

// Process-wide texture size and the two texture bitmaps that follow the model's size.
extern int32_t TexW;
extern int32_t TexH;
extern std::unique_ptr<TBitmap> TextureBitmap;
extern std::unique_ptr<TBitmap> TextureOverlayBitmap;
// Creates the two (empty, 32-bit) texture bitmaps; called once at start-up before any window, and
// by SetModelSize when they are missing.
void InitTextureBitmaps();
void FreeTextureBitmaps();

// Cols and Rows from SizeIndex, the texture size and both texture bitmaps resized to it.
void SetModelSize(SculptModel& m);
// Seam copies of the stitching and the selected count.
void FixSeamsAndCount(SculptModel& m);
// RefPoints := Points over the used block.
void CopyReference(SculptModel& m);
// Snaps the selected points to the "Grid" step; callers pass only "Grid" > 0.
void GridSnap(SculptModel& m);
// Every coordinate into [-1, 128/127]; NaN becomes -1.
void ClampModel(SculptModel& m);
// SelCount := 0 and every flag of the used block cleared.
void ClearSelection(SculptModel& m);
// Stretches each coordinate's range onto [-1, 128/127], then clamps and fixes the seams.
void NormaliseModel(SculptModel& m);

// Integer codes of a coordinate: evaluated in extended precision, narrowed to single precision,
// rounded half to even.
int32_t TemplateCode(double v);
int32_t TextureCoordX(double x);
int32_t TextureCoordZ(double z);
// Uses the "Zoom" setting.
int32_t ScreenCoord(double v);

// --- Shared by the prim kinds -------------------------------------------------------------------

// Pi in extended precision, for the angles of the half kinds' back columns.
constexpr long double kPiExt = 3.141592653589793238462643383279502884L;

// One row r of a half kind at depth z: the region columns 0..H spread over X = 1..-1, the back
// columns H+1..C-2 on the half circle, and the seam column C-1 a copy of column 0.
void FillHalfRoundRow(SculptModel& m, int r, double z);

// Back level B = -T1/2 and rim level L = T0 - T1/2 from the current thickness settings.
double BackLevel();
double RimLevel();
// Relief height of a height byte: (T0 - T1/2) + (T1 - T0) * (h / 255).
double ReliefHeight(uint8_t h);
// The height byte under a point; indexes outside the map are brought to its edge.
uint8_t HeightUnder(const SculptPoint& p);
// Y := ReliefHeight(HeightUnder(P)) for columns c0..c1 and rows r0..r1.
void ApplyHeights(SculptModel& m, int c0, int c1, int r0, int r1);

// Turns a half kind by 180 degrees about the Z axis: the halves of columns 0..C-2 change places.
void RotateObject(SculptModel& m);
// The same as ClearSelection; the name the kinds and loaders use.
void ClearSelectionFlags(SculptModel& m);

// --- Template text files ------------------------------------------------------------------------

class TStringList;

// Columns c0..c1 and rows r0..r1 of a kind's editable region.
struct PrimRegion {
  int32_t c0, c1, r0, r1;
};

// The part of a picture that belongs to a kind's region: w x h cells from cell (x0, y0).
struct PictureFrame {
  int32_t w, h, x0, y0;
};

// A prim kind as the template routine and the kinds' shared operations (uSculptedPeluKinds) see
// it: what differs from kind to kind.
struct TemplateKind {
  PrimKind Kind;
  uint8_t Stitch;
  PrimRegion (*Region)(int32_t cols, int32_t rows);
  // The half kinds store their back columns H+1..C-2, over the region's rows, as X, Y, Z points.
  bool HalfBack;
  // False for a grid the kind cannot lay out.
  bool (*Fits)(int32_t cols, int32_t rows);
  void (*Generate)(SculptModel& m, TBitmap* heightBitmap, bool reset);
  void (*Relief)(SculptModel& m);
  // The texture cells (columns c0..c1, rows r0..r1) and the picture frame of the region.
  PrimRegion (*TextureCells)(int32_t cols, int32_t rows);
  PictureFrame (*Frame)(int32_t cols, int32_t rows);
};

// Valid templates are below 150 KB; a bigger file is not read as one.
constexpr int64_t kMaxTemplateBytes = 1 << 20;

// The kind (1..5) whose header is followed by its footer, 0 for anything else.
int32_t DetectTemplateType(const std::string& fileName);
int32_t DetectTemplateType(const TStringList& lines);
// Appends the 256 height lines: line k holds HeightMap[m * 256 + k], m = 0..255, in hex.
void HeightMapToHexLines(TStringList& list);
// Reads a kind's template into the model, the height map and the height bitmap (may be null):
// 0 when read, -1 when rejected. File errors raise.
int32_t ReadTemplate(const TemplateKind& kind, const std::string& fileName, SculptModel& m, TBitmap* heightBitmap);
int32_t ReadTemplate(const TemplateKind& kind, const TStringList& lines, SculptModel& m, TBitmap* heightBitmap);
// Writes the model and the height map as the kind's template, replacing an existing file.
void WriteTemplate(const TemplateKind& kind, const SculptModel& m, const std::string& fileName);

// --- Undo ring ----------------------------------------------------------------------------------

// The most points any size uses (257x5 and 5x257), and the depth of the ring.
constexpr int kUndoPoints = 1285;
constexpr int kUndoEntries = 256;

// One model state; point (c, r) at position r * Cols + c, Cols from the entry's own size index.
struct UndoSnapshot {
  uint8_t Stitch;
  int32_t SelCount;
  int32_t SizeIndex;
  SculptPoint Points[kUndoPoints];
  SculptPoint RefPoints[kUndoPoints];
  uint8_t Selected[kUndoPoints];
  // The kind goes with the points: a layout restored under another kind's relief would be wrecked
  // by the next stroke.
  PrimKind Kind;
  // The thicknesses the relief was built with, so that a restored relief and the sliders agree.
  double ScThickness0;
  double ScThickness1;
};

// 256 model states with the height map of each (about 33 MB: keep it on the heap). Entry 0 holds
// the state of window creation and is never marked valid. Valid = 1: Undo may step back from it.
struct UndoRing {
  int32_t Current;
  int32_t Newest;
  UndoSnapshot Entries[kUndoEntries];
  uint8_t Valid[kUndoEntries];
  uint8_t Heights[kUndoEntries][256 * 256];
};

// A zero-filled ring on the heap.
std::unique_ptr<UndoRing> NewUndoRing();
// The model and the current thicknesses ("ScThickness0", "ScThickness1").
void TakeSnapshot(const SculptModel& m, PrimKind kind, UndoSnapshot& entry);
// Stitching, size (Cols and Rows too), points, references, selection, count and the thicknesses
// (into Settings); returns the kind.
PrimKind RestoreSnapshot(const UndoSnapshot& entry, SculptModel& m);
// Every entry invalid, Current = Newest = 0, the state into entry 0.
void UndoInit(UndoRing& ring, const SculptModel& m, PrimKind kind, const uint8_t* heights);
// The state into the entry after Current, which becomes the newest and valid. After undos the
// entries ahead are abandoned: they and the oldest entry left lose Valid, so no Undo reaches them.
void UndoPush(UndoRing& ring, const SculptModel& m, PrimKind kind, const uint8_t* heights);
// Steps to the previous (next) entry and restores it with its heights, then SetModelSize; returns
// the entry's kind.
PrimKind UndoBack(UndoRing& ring, SculptModel& m, uint8_t* heights);
PrimKind UndoForward(UndoRing& ring, SculptModel& m, uint8_t* heights);
// The enable tests of Undo and Redo: the current entry is valid and the previous one is not the
// newest; the next entry is valid and the current one is not the newest.
bool UndoPossible(const UndoRing& ring);
bool RedoPossible(const UndoRing& ring);

// --- Sculpt-map pictures ------------------------------------------------------------------------

class TCanvas;

// The warning box of a renamed save; the main window installs it (none without it).
extern std::function<void(const std::string& text)> ShowRenameWarning;

// The colour blocks of every point, a x a pixels each, columns mirrored, row 0 on top.
void PaintSculptMap(TCanvas* canvas, int32_t a, const SculptModel& m);
// The sculpt map at "TgaSize" with its alpha ("SculptTransparent") through SavePicture.
int32_t SaveSculptMap(const SculptModel& m, const std::string& fileName, std::string* reason = nullptr);
// PNG for a ".png" name (any case), else Targa, under the name AutoRenameFileName gives: 0 saved,
// -1 failed, with the failure's text in *reason when asked for.
int32_t SavePicture(const std::string& fileName, TBitmap* picture, TBitmap* alpha, std::string* reason = nullptr);
// baseName + extension, or with a "_000" counter past the files that exist ("FileOverWrite" off).
std::string AutoRenameFileName(const std::string& baseName, const std::string& extension);
// The bytes SavePicture writes, and in *target the name it writes them under; raises on failure.
std::string EncodePicture(const std::string& fileName, TBitmap* picture, TBitmap* alpha, std::string& target);
// Any picture the image library reads by extension, into a 32-bit bitmap: 0 loaded, -1 failed,
// with the reason in *reason when asked for.
int32_t LoadPictureToBitmap(const std::string& fileName, TBitmap* bitmap, std::string* reason = nullptr);
// The size index and block size of a sculpt map of that many pixels; false when none fits.
bool SculptMapSize(int32_t width, int32_t height, int32_t& sizeIndex, int32_t& blockSize);
// Fills the model from a sculpt map: 0 read (selection cleared); -1 refused, the model then a 33x33
// sphere-stitched grid whose points were not rewritten.
int32_t LoadSculptMap(SculptModel& m, const std::string& fileName, int32_t hint);
// As LoadSculptMap, but a map that cannot be read raises an Exception that names the file and the
// reason, and leaves the model and the texture size as they were.
void ReadSculptMap(SculptModel& m, const std::string& fileName, int32_t hint);
// A hint of 0 or more decides; a negative one lets seam and poles decide, by exact comparison.
uint8_t DetectStitching(const SculptModel& m, int32_t hint);
// The kind a layout belongs to; 0 when its size is not offered for that kind.
PrimKind DetectSphereKind(const SculptModel& m);
PrimKind DetectPlaneKind(const SculptModel& m);
PrimKind DetectCylinderKind(const SculptModel& m);
// The detection that matches the model's stitching; 0 for any other stitching.
PrimKind DetectKindOfLayout(const SculptModel& m);

// --- Preview mesh and texture upload ------------------------------------------------------------

class TGLBaseMesh;
class TGLBitmap32;

// Draw the grid, the selected points and the block labels on the overlay (on by default).
extern bool OverlayGrid;
// Colour ($BBGGRR) of the selected-point markers on the overlay: red.
constexpr int32_t SelectedMarkerColour = 0x0000FF;

// Replaces the mesh with one face-group mesh object over every "View Level"-th point: vertices
// (-X, Y, -Z) from the last used row up, texture coordinates (-c/(Cols-1), -r/(Rows-1), 0),
// triangles (a, b, a+1), (a+1, b, b+1), smooth normals. Errors are swallowed.
void BuildPreviewMesh(const SculptModel& m, TGLBaseMesh* freeForm);
// TextureBitmap onto TextureOverlayBitmap, then the grid while OverlayGrid is set. The grid lines
// and labels are drawn once per size and font and then copied; the result is DrawOverlayGrid's.
void RefreshTextureOverlay(const SculptModel& m);
// The next refresh draws the grid lines and labels anew.
void ForgetOverlayStamps();
// Grid lines at the mirrored columns and at the rows, discs on selected points, block labels.
void DrawOverlayGrid(const SculptModel& m);
// The hexadecimal block numbers, two per block of two cells.
void DrawTextureLabels(TBitmap* bitmap, int32_t cols, int32_t rows);
// The hexadecimal digit of (i shr 1) and 15; n is not used.
char LabelChar(int32_t i, int32_t n);
// The overlay as RGBA, rows flipped (row 0 is the overlay's last), alpha 255.
void FillUploadBitmap(TGLBitmap32& bitmap);
// Hands the overlay to the mesh material's texture image; the next frame uploads it.
void UploadTexture(TGLBaseMesh* freeForm);

// --- Texture and base picture -------------------------------------------------------------------

class TIEBitmap;
struct TPoint;

// Redraws texture cells c0..c1 x r0..r1 of TextureBitmap from the base picture after the points:
// a cell whose corners stand axis-aligned is a resampled crop, any other ResampleQuadCell.
// A cell whose corners, base picture and pixels are as its last build left them is kept.
void BuildTexture(const SculptModel& m, TIEBitmap* base, int32_t c0, int32_t c1, int32_t r0, int32_t r1);
// The next BuildTexture redraws every cell it is asked for.
void ForgetBuiltTexture();
// Fills the 16 x 16 cell at (left, top) of the texture from the quadrilateral of base-picture
// pixels P00, P10, P01, P11 (in this order); samples are clamped to the picture.
void ResampleQuadCell(TIEBitmap* base, TBitmap* texture, const TPoint corners[4], int32_t left, int32_t top);
// Base picture, the frame's cells of the texture and the height map from one picture file;
// returns 0. Errors of the image library are not caught.
int32_t LoadBasePicture(const SculptModel& m, const std::string& fileName, TBitmap* heightBitmap, TIEBitmap* base,
                        int32_t w, int32_t h, int32_t x0, int32_t y0);
// The base picture from the frame (w, h, x0, y0 in cells) of a whole-texture picture.
void MapPictureToRegion(const SculptModel& m, TIEBitmap* picture, TIEBitmap* base, int32_t w, int32_t h, int32_t x0,
                        int32_t y0);
// The base picture from a white texture-sized picture with a one-pixel black outline.
void ClearRegionPicture(const SculptModel& m, TIEBitmap* base, int32_t w, int32_t h, int32_t x0, int32_t y0);
// Loads a picture file and maps the frame's part of it onto the base picture (operation 3 of
// every kind). Errors of the image library are not caught.
void LoadPictureToRegion(const SculptModel& m, const std::string& fileName, TIEBitmap* base, int32_t w, int32_t h,
                         int32_t x0, int32_t y0);

// --- OBJ mesh files -----------------------------------------------------------------------------

// Writes the model as an OBJ mesh laid out by its stitching, the texture as a PNG beside it and
// the material file naming that PNG.
void ExportObj(const SculptModel& m, const std::string& fileName);
// Fills the model, its size and stitching from an OBJ file laid out as ExportObj writes; 0 when
// read, -1 when the file matches no size, face count or vertex count. File errors raise.
int32_t ImportObj(SculptModel& m, const std::string& fileName);
