// GDI+ unit state, pens and brushes. GDI+ is Qt's painter here: loading only counts, and the
// use switch decides whether there is a "library" to load.
#include "iesrc/core/iegdiplus.h"

#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Numbers.h"

// Texts of the Exception thrown when a painter, a pen or a hatch brush cannot be built;
// TIEPen::Recreate throws the pen's for a non-finite width, TIEBrush::Recreate throws the hatch
// one for a style outside the six hatches, and TIECanvas::Painter throws the canvas one.
const char* const IECanvasCreateError = "Cannot create TIECanvas. GdipCreateFromHDC failed.";
const char* const IEPenCreateError = "Cannot create TIEPen. GdipCreatePen1 failed.";
const char* const IEBrushSolidError = "Cannot create TIEBrush. GdipCreateSolidFill failed.";
const char* const IEBrushHatchError = "Cannot create TIEBrush. GdipCreateHatchBrush failed.";

// Read by LoadGdiPlus and by GdiPlusActive; switching it off after a load makes GdiPlusActive
// false at once, although g_loaded and the count stay as they were.
bool GdiPlusEnabled = true;

namespace {

bool g_loaded = false;
// Number of LoadGdiPlus calls not yet balanced by UnloadGdiPlus.
int32_t g_count = 0;

// Splits $AARRGGBB into the QColor channels, for example 0x80FF0000 gives red 255, green 0, blue
// 0, alpha 128.
QColor ArgbColor(uint32_t argb) {
  return QColor(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

// LineJoinRound and any unknown value both give a round join.
Qt::PenJoinStyle QtJoin(int32_t join) {
  switch (join) {
    case LineJoinMiter: return Qt::MiterJoin;
    case LineJoinBevel: return Qt::BevelJoin;
    case LineJoinMiterClipped: return Qt::SvgMiterJoin;
    default: return Qt::RoundJoin;
  }
}

// Takes the dash index that TIEPen::SetStyle stores; 0 and any value outside 1..4 draw solid.
Qt::PenStyle QtDash(int32_t dash) {
  switch (dash) {
    case 1: return Qt::DashLine;
    case 2: return Qt::DotLine;
    case 3: return Qt::DashDotLine;
    case 4: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
  }
}

// GDI+ hatch styles horizontal .. diagonal cross, the order of bsHorizontal .. bsDiagCross.
Qt::BrushStyle QtHatch(int hatch) {
  // The caller must pass 0..5; TIEBrush::Recreate checks this range before calling.
  static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  return kHatches[hatch];
}

}  // namespace

// ColorToRGB resolves system colours first, so for rgb 0x0000FF (red in GetRValue's byte) and
// alpha 255 the result is 0xFFFF0000.
uint32_t IEColorToARGB(TColor color, uint8_t alpha) {
  const TColor rgb = ColorToRGB(color);
  return (static_cast<uint32_t>(alpha) << 24) | (static_cast<uint32_t>(GetRValue(rgb)) << 16) |
         (static_cast<uint32_t>(GetGValue(rgb)) << 8) | GetBValue(rgb);
}

bool GdiPlusLoaded() { return g_loaded; }
bool GdiPlusActive() { return GdiPlusEnabled && g_loaded; }
int32_t GdiPlusLoadCount() { return g_count; }

// Every call counts, even with the switch off, so each load needs one UnloadGdiPlus for the count
// to return to 0.
void LoadGdiPlus() {
  ++g_count;
  if (!g_loaded && GdiPlusEnabled) g_loaded = true;
}

void UnloadGdiPlus() {
  // An unbalanced release must not leave the count below the next load's balance.
  if (g_count > 0) --g_count;
  // Unloads only when the last outstanding load is released.
  if (g_loaded && g_count == 0) g_loaded = false;
}

// Returns to the start-up state; pens and brushes made earlier keep the Qt objects they already
// hold.
void GdiPlusUnitInit() {
  GdiPlusEnabled = true;
  g_loaded = false;
  g_count = 0;
}

void GdiPlusUnitFinal() {}

// ---------------------------------------------------------------------------------------------

TIEPen::TIEPen(TPen* pen)
    : pen_(pen), color_(pen->Color()), width_(static_cast<float>(pen->Width())), style_(pen->Style()),
      mode_(pen->Mode()) {
  // The QPen exists only when GDI+ is active at construction; otherwise gdi_ stays null and the
  // setters skip it.
  if (GdiPlusActive()) Recreate();
}

TIEPen::~TIEPen() = default;

// psClear gives alpha 0, so the QPen paints nothing while the TPen itself gets psClear.
uint32_t TIEPen::ARGB() const { return IEColorToARGB(color_, style_ == psClear ? 0 : transparency_); }

void TIEPen::Recreate() {
  gdi_.reset();
  // The old pen is already gone, so after this throw GdiPen returns null.
  if (!std::isfinite(width_)) throw Exception(IEPenCreateError);
  gdi_ = std::make_unique<QPen>(ArgbColor(ARGB()), static_cast<qreal>(width_));
  // GDI+ pens end flat.
  gdi_->setCapStyle(Qt::FlatCap);
  // SetStyle and SetLineJoin put the stored dash, colour and join on the new QPen; SetStyle also
  // passes the style to the TPen again.
  SetStyle(style_);
  SetLineJoin(lineJoin_);
}

void TIEPen::SetGdiColor() {
  if (gdi_) gdi_->setColor(ArgbColor(ARGB()));
}

void TIEPen::SetColor(TColor c) {
  color_ = c;
  if (GdiPlusActive()) SetGdiColor();
  pen_->SetColor(c);
}

void TIEPen::SetTransparency(uint8_t t) {
  transparency_ = t;
  if (GdiPlusActive()) SetGdiColor();
}

void TIEPen::SetWidth(float w) {
  width_ = w;
  // The QPen keeps the float width, while the TPen gets the truncated one: 2.7 gives 2 there.
  if (GdiPlusActive() && gdi_) gdi_->setWidthF(w);
  pen_->SetWidth(TruncToInt(w));
}

void TIEPen::SetStyle(TPenStyle s) {
  style_ = s;
  if (GdiPlusActive() && gdi_) {
    // The colour follows every style, not only psClear: a pen leaving psClear must show again.
    SetGdiColor();
    // Other styles use their ordinal as the dash index given to QtDash.
    dash_ = (s == psClear || s == psInsideFrame) ? 0 : static_cast<int32_t>(s);
    gdi_->setStyle(QtDash(dash_));
  }
  pen_->SetStyle(s);
}

void TIEPen::SetMode(TPenMode m) {
  mode_ = m;
  pen_->SetMode(m);
}

void TIEPen::SetLineJoin(int32_t j) {
  lineJoin_ = j;
  if (GdiPlusActive() && gdi_) gdi_->setJoinStyle(QtJoin(j));
}

void TIEPen::SetHandle(const TPen& pen) { pen_->Assign(pen); }

// ---------------------------------------------------------------------------------------------

TIEBrush::TIEBrush(TBrush* brush) : brush_(brush), color_(brush->Color()), style_(brush->Style()) {
  if (GdiPlusActive()) Recreate();
}

TIEBrush::~TIEBrush() = default;

uint32_t TIEBrush::ARGB() const { return IEColorToARGB(color_, style_ == bsClear ? 0 : transparency_); }

void TIEBrush::Recreate() {
  gdi_.reset();
  ground_.reset();
  // bsClear also gets a solid brush; ARGB gives it alpha 0.
  if (style_ == bsSolid || style_ == bsClear) {
    gdi_ = std::make_unique<QBrush>(ArgbColor(ARGB()), Qt::SolidPattern);
  } else {
    // The style's ordinal minus 2 gives the hatch index, so ordinal 2 is horizontal and ordinal 7
    // is diagonal cross; anything else throws.
    const int hatch = static_cast<int>(style_) - 2;
    if (hatch < 0 || hatch > 5) throw Exception(IEBrushHatchError);
    gdi_ = std::make_unique<QBrush>(ArgbColor(ARGB()), QtHatch(hatch));
    // With the default back transparency of 0 this ground is fully transparent, and
    // TIECanvas::FillWith skips it.
    ground_ = std::make_unique<QBrush>(ArgbColor(IEColorToARGB(backColor_, backTransparency_)), Qt::SolidPattern);
  }
}

void TIEBrush::SetColor(TColor c) {
  color_ = c;
  // Every brush setter rebuilds both QBrushes, because the colour and the style are fixed when a
  // QBrush is made.
  if (GdiPlusActive()) Recreate();
  brush_->SetColor(c);
}

void TIEBrush::SetTransparency(uint8_t t) {
  transparency_ = t;
  if (GdiPlusActive()) Recreate();
}

void TIEBrush::SetBackColor(TColor c) {
  backColor_ = c;
  if (GdiPlusActive()) Recreate();
}

void TIEBrush::SetBackTransparency(uint8_t t) {
  backTransparency_ = t;
  if (GdiPlusActive()) Recreate();
}

void TIEBrush::SetStyle(TBrushStyle s) {
  style_ = s;
  if (GdiPlusActive()) Recreate();
  brush_->SetStyle(s);
}
