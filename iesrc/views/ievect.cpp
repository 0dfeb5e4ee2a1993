// The object list, handles, the bitmap table and measure units of the vector view.
#include "iesrc/views/ievect.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <typeindex>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/proc/roradirproc_component.h"

#include <QtCore/QTimer>

// The names follow the order of TIEUnits, so a unit value indexes its own name.
const char* const IEUnitNames[8] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};

// Any quality of 4 or more gives 0, the same value as vfqDefault (index 3).
uint8_t VectFontQualityValue(uint8_t quality) {
  static const uint8_t kValues[4] = {4, 5, 6, 0};
  return quality < 4 ? kValues[quality] : 0;
}

namespace {

// Two bitmaps count as the same only when their size, pixel format and alpha presence match, their
// pixel rows are byte-equal, and, when they have alpha, their alpha channels are byte-equal too.
bool SameBitmap(TIEBitmap* a, TIEBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat() ||
      a->HasAlphaChannel() != b->HasAlphaChannel())
    return false;
  // The byte length covers the used bits of a row rounded up to whole bytes: a 24-bit row 64
  // pixels wide gives (24 * 64 + 7) / 8 = 192 bytes.
  auto sameRows = [](TIEBitmap* x, TIEBitmap* y) {
    // Only the pixels: rows may carry padding of any value.
    const int32_t len = (IEBitsPerPixel[x->PixelFormat()] * x->Width() + 7) / 8;
    // The outer check only compares the main bitmaps; this check also covers the alpha channels
    // passed in from the last line.
    if (x->PixelFormat() != y->PixelFormat()) return false;
    for (int32_t row = 0; row < x->Height(); ++row)
      if (std::memcmp(x->GetScanLine(row), y->GetScanLine(row), len) != 0) return false;
    return true;
  };
  if (!sameRows(a, b)) return false;
  return !a->HasAlphaChannel() || sameRows(a->GetAlphaChannel(), b->GetAlphaChannel());
}

}  // namespace

namespace {
uint32_t g_clipboardFormat = 0;
}

// Stays 0 until RoradIrVectUnitInit has run.
uint32_t RoradIrVectClipboardFormat() { return g_clipboardFormat; }

void RoradIrVectUnitInit() {
  g_clipboardFormat = RegisterClipboardFormatName("RORADIR VECT");
  InstallTextShortcuts();
  ClearVectCustomClasses();
}

void RoradIrVectUnitFinal() { ClearVectCustomClasses(); }

// The text editors come first; the timer only gets its interval and handler here and is not
// started.
TRoradIrVect::TRoradIrVect(TComponent* owner, QWidget* parent) : TRoradIrView(owner, parent) {
  CreateTextEditors();
  vectTimer_ = new QTimer(this);
  vectTimer_->setInterval(50);
  QObject::connect(vectTimer_, &QTimer::timeout, this, [this] { TimerTick(); });
  // make_unique value-initialises the array, so all 60 bytes start at zero. The face name copied
  // below therefore needs no terminator of its own.
  template_.Font = std::make_unique<TVectFont>();
  TVectFont& f = *template_.Font;
  const int32_t height = -13, weight = 400;
  std::memcpy(&f[kVectFontHeight], &height, 4);
  std::memcpy(&f[kVectFontWeight], &weight, 4);
  std::memcpy(&f[kVectFontFace], "Arial", 5);
  // The template's picture: a 64 x 64 round "stop" sign of our own drawing.
  TIEBitmap hand(64, 64, ie24RGB);
  for (int32_t y = 0; y < 64; ++y) {
    auto* row = static_cast<uint8_t*>(hand.GetScanLine(y));
    for (int32_t x = 0; x < 64; ++x) {
      // The coordinates are doubled and centred, so the centre (31.5, 31.5) falls on whole
      // numbers. A radius of 60 doubled units is 30 pixels, the cross arms are the diagonal bands
      // |dx ∓ dy| < 8, and the cross stops at a radius of 18 pixels.
      const int32_t dx = 2 * x - 63, dy = 2 * y - 63, r2 = dx * dx + dy * dy;
      const bool disc = r2 <= 60 * 60;
      const bool cross = disc && (std::abs(dx - dy) < 8 || std::abs(dx + dy) < 8) && r2 <= 36 * 36;
      uint8_t* p = row + 3 * x;
      if (!disc) p[0] = p[1] = p[2] = 255;
      else if (cross) p[0] = p[1] = p[2] = 255;
      else p[0] = 0, p[1] = 0, p[2] = 224;
    }
  }
  // AddBitmap stores its own copy, so the local bitmap can go out of scope.
  template_.BitmapIndex = AddBitmap(&hand);
  UpdateUnitPerPixel();
}

// Text editing ends with the destroying flag, so no focus is given back to the dying view. Records
// are freed while bitmaps_ still exists, because FreeRecord releases table entries.
TRoradIrVect::~TRoradIrVect() {
  EndTextEditing(true);
  editedObject_ = -1;
  CancelInteraction();
  vectTimer_->stop();
  ClearObjUndo();
  for (auto& record : objects_) FreeRecord(record);
  FreeRecord(template_);
}

// DrawnRect starts inverted (2e9 on the low sides, -2e9 on the high sides), so the first point
// sets all four sides.
void TRoradIrVect::WidenDrawnRect(TVectObject& o, int32_t x, int32_t y) {
  o.DrawnRect.Left = std::min(o.DrawnRect.Left, x);
  o.DrawnRect.Top = std::min(o.DrawnRect.Top, y);
  o.DrawnRect.Right = std::max(o.DrawnRect.Right, x);
  o.DrawnRect.Bottom = std::max(o.DrawnRect.Bottom, y);
}

// -1 is the template, and -2 is the last object. With an empty list, -2 becomes -1 after the
// template test has already passed, so the result is nullptr and not the template.
TVectObject* TRoradIrVect::GetObject(int32_t handle) {
  if (handle == -1) return &template_;
  if (handle == -2) handle = static_cast<int32_t>(objects_.size()) - 1;
  if (handle < 0 || handle >= static_cast<int32_t>(objects_.size())) return nullptr;
  return &objects_[handle];
}

int32_t TRoradIrVect::AddObject(const TVectObject& src) {
  const size_t count = objects_.size();
  // The reserve runs at 0, 512, 1024 and so on. Room for count + 522 covers the next 512 appends
  // without moving the vector. After a move, each custom object's Record pointer must be set again
  // to the record's new address.
  if (count % 512 == 0) {
    objects_.reserve(count + 522);
    order_.reserve(count + 522);
    for (auto& r : objects_)
      if (r.Custom) r.Custom->Record = &r;
  }
  objects_.emplace_back();
  const int32_t handle = static_cast<int32_t>(count);
  TVectObject& o = objects_.back();
  // Plain values first; owned blocks are copied by kind below.
  o.X1 = src.X1, o.Y1 = src.Y1, o.X2 = src.X2, o.Y2 = src.Y2;
  o.Kind = src.Kind;
  o.Transparency = src.Transparency;
  o.KeepAspect = src.KeepAspect;
  o.StartShape = src.StartShape, o.EndShape = src.EndShape;
  o.ShapeWidth = src.ShapeWidth, o.ShapeLength = src.ShapeLength;
  o.LabelBrushColor = src.LabelBrushColor, o.LabelBrushStyle = src.LabelBrushStyle;
  o.LabelAtEnd = src.LabelAtEnd, o.LabelShape = src.LabelShape, o.LabelRect = src.LabelRect;
  o.PenColor = src.PenColor, o.PenStyle = src.PenStyle, o.PenWidth = src.PenWidth;
  o.BrushColor = src.BrushColor, o.BrushStyle = src.BrushStyle, o.Highlight = src.Highlight;
  o.ArcStart = src.ArcStart, o.ArcEnd = src.ArcEnd;
  // The index is set to -1 before SetObjBitmapIndex runs below. Otherwise that call would release
  // the source's table entry as if it were this record's own.
  o.BitmapIndex = -1;
  o.BitmapBorder = src.BitmapBorder;
  o.FontQuality = src.FontQuality, o.TextAlign = src.TextAlign, o.AutoSize = src.AutoSize;
  o.UniformFormat = src.UniformFormat, o.CurveCharAngle = src.CurveCharAngle, o.TextEditable = src.TextEditable;
  o.LineSpacing = src.LineSpacing, o.MemoBorderColor = src.MemoBorderColor, o.MemoBorderStyle = src.MemoBorderStyle;
  o.FixedLineHeight = src.FixedLineHeight, o.HasBackPicture = src.HasBackPicture;
  o.MarginLeft = src.MarginLeft, o.MarginTop = src.MarginTop;
  o.MarginRight = src.MarginRight, o.MarginBottom = src.MarginBottom;
  o.MemoBackStyle = src.MemoBackStyle, o.Tag = src.Tag, o.Style = src.Style;
  o.RulerUnit = src.RulerUnit, o.RulerStyle = src.RulerStyle, o.Closed = src.Closed;
  o.DragOrigin = src.DragOrigin, o.DrawnRect = src.DrawnRect, o.DrawnPenWidth = src.DrawnPenWidth;
  // Each record owns its own shadow; a source without one gets the default shadow.
  o.Shadow = std::make_unique<TIEVSoftShadow>(src.Shadow ? *src.Shadow : TIEVSoftShadow());
  order_.push_back(handle);
  // The clone is bound to this view, its new record and its new handle, so it does not point back
  // at the source.
  if (src.Kind == vokCustom && src.Custom) {
    o.Custom = src.Custom->Clone();
    if (o.Custom) {
      o.Custom->Owner = this;
      o.Custom->Record = &o;
      o.Custom->SetHandle(handle);
    }
  }
  auto copyFont = [&] {
    if (src.Font) o.Font = std::make_unique<TVectFont>(*src.Font);
  };
  switch (src.Kind) {
    case vokPicture:
      // This shares the entry (its use count goes up) or copies the picture, depending on
      // ShareBitmaps.
      SetObjBitmapIndex(handle, src.BitmapIndex);
      o.Text = src.Text;
      break;
    case vokText:
    case vokLabelLine:
    case vokCustom:
      o.Text = src.Text;
      copyFont();
      o.CurvePoints = src.CurvePoints;
      break;
    case vokMemo:
      if (src.HasBackPicture) SetObjBitmapIndex(handle, src.BitmapIndex);
      o.Text = src.Text;
      copyFont();
      o.CharFormatIndex = src.CharFormatIndex;
      // The per-character format list is cut or padded with 0 to exactly one entry per text byte.
      o.CharFormatIndex.resize(o.Text.size(), 0);
      o.CharFormats = src.CharFormats;
      break;
    case vokRuler:
    case vokAngle:
      copyFont();
      break;
    default:
      break;
  }
  o.Name = src.Name;
  // Line-like kinds keep their endpoint order because it gives their direction. Every other kind
  // is normalised so X1 <= X2 and Y1 <= Y2: (50, 10)-(20, 40) becomes (20, 10)-(50, 40).
  if (src.Kind != vokLine && src.Kind != vokRuler && src.Kind != vokPolyline && src.Kind != vokLabelLine) {
    if (o.X2 < o.X1) std::swap(o.X1, o.X2);
    if (o.Y2 < o.Y1) std::swap(o.Y1, o.Y2);
  }
  if (src.Kind == vokPolyline) {
    o.Points = src.Points;
    o.PointsBox = src.PointsBox;
  } else {
    o.AnglePoints = src.AnglePoints;
  }
  return handle;
}

// The table entry is released before the index is cleared, so the use count stays right. The
// record itself stays in the vector.
void TRoradIrVect::FreeRecord(TVectObject& r) {
  ReleaseBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  r.Name.clear();
  r.Font.reset();
  r.Text.clear();
  r.CharFormatIndex.clear();
  r.CharFormats.clear();
  r.CurvePoints.clear();
  r.Points.clear();
  r.ViewPoints.clear();
  r.Shadow.reset();
  r.Custom.reset();
  r.UserData.clear();
}

void TRoradIrVect::RemoveAllObjects() {
  CancelInteraction();
  EndTextEditing();
  // The undo snapshot is taken before anything is cleared, so it holds the objects being removed.
  if (ObjAutoUndo) SaveObjUndo();
  // The template keeps its picture across the table's clearing.
  std::unique_ptr<TIEBitmap> templatePicture;
  if (TIEBitmap* b = TableBitmap(template_.BitmapIndex)) {
    templatePicture = std::make_unique<TIEBitmap>();
    templatePicture->Assign(b);
  }
  for (auto& record : objects_) FreeRecord(record);
  objects_.clear();
  objects_.shrink_to_fit();
  order_.clear();
  order_.shrink_to_fit();
  selection_.clear();
  bitmaps_.clear();
  template_.BitmapIndex = -1;
  if (templatePicture) template_.BitmapIndex = AddBitmap(templatePicture.get());
  VectorialChanged();
  Update();
}

void TRoradIrVect::VectorialChanged() {
  // This marks the current gesture as changed and resets changedOnce_ before calling the user's
  // handler.
  gestureChanged_ = true;
  changedOnce_ = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TRoradIrVect::UpdateUnlessTemplate(int32_t handle) {
  if (handle != -1) Update();
}

void TRoradIrVect::AddToSelection(int32_t handle, bool notify) {
  if (handle == -2) handle = static_cast<int32_t>(objects_.size()) - 1;
  TVectObject* o = GetObject(handle);
  // Negative handles (the template) are refused, as are objects without vosSelectable and handles
  // already selected, so the selection never holds duplicates.
  if (!o || handle < 0 || !(o->Style & vosSelectable) || IsSelected(handle)) return;
  selection_.push_back(handle);
  if (notify && OnSelectObject) OnSelectObject(this);
}

bool TRoradIrVect::IsSelected(int32_t handle) const {
  return std::find(selection_.begin(), selection_.end(), handle) != selection_.end();
}

void TRoradIrVect::RemoveFromSelection(int32_t handle) {
  auto it = std::find(selection_.begin(), selection_.end(), handle);
  if (it != selection_.end()) selection_.erase(it);
  // The handler is called even when the handle was not selected.
  if (OnSelectObject) OnSelectObject(this);
}

void TRoradIrVect::UnselectAll() {
  selection_.clear();
  if (OnSelectObject) OnSelectObject(this);
  Update();
}

void TRoradIrVect::SetObjFont(int32_t handle, const TVectFont& font, TColor color) {
  TVectObject* o = GetObject(handle);
  if (!o) return;
  o->Font = std::make_unique<TVectFont>(font);
  o->PenColor = color;
  UpdateUnlessTemplate(handle);
}

void TRoradIrVect::SetObjUserData(int32_t handle, const void* data, int32_t length) {
  TVectObject* o = GetObject(handle);
  if (!o) return;
  const auto* p = static_cast<const uint8_t*>(data);
  // A null pointer or a length of 0 or less leaves UserData empty.
  o->UserData.assign(p, p + (data && length > 0 ? length : 0));
  UpdateUnlessTemplate(handle);
}

TIEBitmap* TRoradIrVect::TableBitmap(int32_t index) const {
  // This returns nullptr both for an index outside the table and for a freed entry.
  if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return nullptr;
  return bitmaps_[index].Bitmap.get();
}

int32_t TRoradIrVect::TableUseCount(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return 0;
  return bitmaps_[index].Uses;
}

TIEBitmap* TRoradIrVect::GetObjBitmap(int32_t handle) {
  TVectObject* o = GetObject(handle);
  return o ? TableBitmap(o->BitmapIndex) : nullptr;
}

void TRoradIrVect::ReleaseBitmap(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(bitmaps_.size())) return;
  TBitmapEntry& e = bitmaps_[index];
  // The last use frees the bitmap but keeps the empty slot. Other objects' indexes stay valid this
  // way, and AddBitmap can fill the slot later.
  if (e.Uses <= 1) {
    e.Bitmap.reset();
    e.Uses = 0;
  } else {
    --e.Uses;
  }
}

int32_t TRoradIrVect::AddBitmap(TIEBitmap* bitmap) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(bitmap);
  // The first free slot is reused: with a table of [A, free, B], the new copy goes to index 1.
  for (size_t i = 0; i < bitmaps_.size(); ++i)
    if (!bitmaps_[i].Bitmap) {
      bitmaps_[i] = {std::move(copy), 1};
      return static_cast<int32_t>(i);
    }
  bitmaps_.push_back({std::move(copy), 1});
  return static_cast<int32_t>(bitmaps_.size()) - 1;
}

void TRoradIrVect::SetObjBitmap(int32_t handle, TIEBitmap* bitmap) {
  TVectObject* o = GetObject(handle);
  if (!o) return;
  // The old entry is released before the search, so this object's previous use no longer counts
  // toward it.
  ReleaseBitmap(o->BitmapIndex);
  o->BitmapIndex = -1;
  if (!bitmap) return;
  // With sharing on, an identical picture already in the table gains one use instead of a new
  // copy.
  if (ShareBitmaps)
    for (size_t i = 0; i < bitmaps_.size(); ++i)
      if (bitmaps_[i].Bitmap && SameBitmap(bitmaps_[i].Bitmap.get(), bitmap)) {
        ++bitmaps_[i].Uses;
        o->BitmapIndex = static_cast<int32_t>(i);
        return;
      }
  o->BitmapIndex = AddBitmap(bitmap);
}

void TRoradIrVect::SetObjBitmapIndex(int32_t handle, int32_t index) {
  TVectObject* o = GetObject(handle);
  if (!o) return;
  ReleaseBitmap(o->BitmapIndex);
  o->BitmapIndex = -1;
  // A negative index is stored as given, with no table entry.
  if (index < 0) {
    o->BitmapIndex = index;
    return;
  }
  TIEBitmap* b = TableBitmap(index);
  if (!b) return;  // past the table or a free entry: none
  if (ShareBitmaps) {
    ++bitmaps_[index].Uses;
    o->BitmapIndex = index;
  } else {
    o->BitmapIndex = AddBitmap(b);
  }
}

TRect TRoradIrVect::GetObjectsExtent() {
  // Left and Top stay 0. Right and Bottom become one past the largest coordinate: an object
  // reaching x = 99 gives Right = 100.
  TRect r{0, 0, 0, 0};
  for (auto& o : objects_) {
    r.Right = std::max(r.Right, std::max(o.X1, o.X2) + 1);
    r.Bottom = std::max(r.Bottom, std::max(o.Y1, o.Y2) + 1);
  }
  return r;
}

TRect TRoradIrVect::SelectionBounds() {
  // The rectangle starts inverted at the image size. An empty selection therefore returns {width,
  // height, 0, 0}.
  TRect r{GetImageBitmap()->Width(), GetImageBitmap()->Height(), 0, 0};
  for (int32_t h : selection_) {
    const TVectObject& o = objects_[h];
    r.Left = std::min(r.Left, std::min(o.X1, o.X2));
    r.Top = std::min(r.Top, std::min(o.Y1, o.Y2));
    r.Right = std::max(r.Right, std::max(o.X1, o.X2));
    r.Bottom = std::max(r.Bottom, std::max(o.Y1, o.Y2));
  }
  return r;
}

void TRoradIrVect::CopyObjectsTo(TRoradIrVect* other) {
  // Objects go in drawing order, so in the other view the handles 0, 1, 2… follow that order. They
  // are added after any objects already there.
  for (int32_t h : order_) {
    TVectObject& o = objects_[h];
    const bool picture = o.Kind == vokPicture || (o.Kind == vokMemo && o.HasBackPicture);
    const int32_t saved = o.BitmapIndex;
    // The index is hidden during AddObject so the other view does not look it up in its own table.
    // It is restored right after, and the picture is copied into the other view's table.
    if (picture) o.BitmapIndex = -1;  // the other view gets its own entry
    const int32_t nh = other->AddObject(o);
    o.BitmapIndex = saved;
    if (picture) {
      TVectObject* n = other->GetObject(nh);
      n->BitmapIndex = -1;
      if (TIEBitmap* b = TableBitmap(saved)) n->BitmapIndex = other->AddBitmap(b);
    }
  }
}

void TRoradIrVect::Assign(TObject* source) {
  // The base view is assigned first; a null source then empties the object list.
  TRoradIrView::Assign(source);
  if (!source) {
    RemoveAllObjects();
    return;
  }
  if (auto* v = dynamic_cast<TRoradIrVect*>(source)) {
    v->CopyObjectsTo(this);
    SetUnitScale(v->UnitScale());
    VectorialChanged();
    Update();
  }
}

uint32_t TRoradIrVect::ObjFontStyle(int32_t handle) {
  TVectObject* o = GetObject(handle);
  if (!o || !o->Font) return 0;
  const TVectFont& f = *o->Font;
  int32_t weight;
  std::memcpy(&weight, &f[kVectFontWeight], 4);
  // A weight of 700 or more counts as bold: weight 700 with italic set gives 1 | 2 = 3.
  return (weight >= 700 ? 1u : 0u) | (f[kVectFontItalic] ? 2u : 0u) | (f[kVectFontUnderline] ? 4u : 0u) |
         (f[kVectFontStrikeOut] ? 8u : 0u);
}

void TRoradIrVect::PackBitmaps() {
  // map takes each old index to its new one, and freed slots map to -1. For [A, free, B], map is
  // [0, -1, 1].
  std::vector<int32_t> map(bitmaps_.size(), -1);
  std::vector<TBitmapEntry> packed;
  for (size_t i = 0; i < bitmaps_.size(); ++i)
    if (bitmaps_[i].Bitmap) {
      map[i] = static_cast<int32_t>(packed.size());
      packed.push_back(std::move(bitmaps_[i]));
    }
  bitmaps_ = std::move(packed);
  auto renumber = [&](TVectObject& o) {
    // Indexes past the old table become -1. The template is renumbered as well as the objects.
    if (o.BitmapIndex >= 0) o.BitmapIndex = o.BitmapIndex < static_cast<int32_t>(map.size()) ? map[o.BitmapIndex] : -1;
  };
  renumber(template_);
  for (auto& o : objects_) renumber(o);
}

void TRoradIrVect::UpdateUnitPerPixel() {
  double x = 1.0, y = 1.0;
  if (mUnit_ != ieuPIXELS) {
    // A DPI below 1 is treated as 1, which avoids a division by zero.
    x = 1.0 / std::max(1, DpiX());
    y = 1.0 / std::max(1, DpiY());
    // Each factor turns inches into the unit at the same index as TIEUnits. At 96 DPI in
    // centimetres, x = 2.54 / 96 ≈ 0.0265 cm per pixel, before the unit scale is applied.
    static const double kFactor[8] = {1, 1, 2.54 / 100000, 2.54 / 100, 2.54, 2.54 * 10, 2.54 * 10000, 2.54 * 10000000};
    x *= kFactor[mUnit_];
    y *= kFactor[mUnit_];
  }
  unitPerPixelX_ = x * unitScale_;
  unitPerPixelY_ = y * unitScale_;
}

void TRoradIrVect::SetMUnit(TIEUnits value) {
  mUnit_ = value;
  template_.RulerUnit = value;
  UpdateUnitPerPixel();
  // A hint already on screen is redrawn at its last position so it shows the new unit.
  if (MeasureHintShown()) ShowMeasureHint(-1000000, -1000000);
}

void TRoradIrVect::SetUnitScale(double value) {
  unitScale_ = value;
  UpdateUnitPerPixel();
  Update();
}

void TRoradIrVect::SetDpiX(int32_t value) {
  TRoradIrView::SetDpiX(value);
  UpdateUnitPerPixel();
  Update();
}

void TRoradIrVect::SetDpiY(int32_t value) {
  TRoradIrView::SetDpiY(value);
  UpdateUnitPerPixel();
  Update();
}

void TRoradIrVect::SetMouseInteract(TIEMouseInteract value) {
  TRoradIrView::SetMouseInteract(value);
  // For any interaction value other than 0, the editing tools are set again from the current tools
  // combined with the area, perimeter and no-click-create items. Any interaction in progress and
  // any text editing are then ended.
  if (value != 0) SetVectTools(vectTools_ * TVectTools{vtArea, vtPerimeter, vtNoClickCreate});
  CancelInteraction();
  EndTextEditing();
}
