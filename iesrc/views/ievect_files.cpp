// The object block ("IEV"): writing, and a reader that checks every count against the bytes
// present and replaces the objects only once the whole block parsed.
#include <algorithm>
#include <cstring>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iezlib.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

namespace {

// The newest version letter: saving writes it and IsIEVStream accepts headers from '1' up to it.
constexpr uint8_t kVersion = 'Q';

void Put(TStream* s, const void* p, int64_t n) { s->WriteBuffer(p, n); }
template <class T>
void PutV(TStream* s, T v) {
  Put(s, &v, sizeof v);
}
// An int32 length, then the bytes; empty text writes only the length.
void PutText(TStream* s, const std::string& t) {
  PutV<int32_t>(s, static_cast<int32_t>(t.size()));
  if (!t.empty()) Put(s, t.data(), static_cast<int64_t>(t.size()));
}
void PutFont(TStream* s, const std::unique_ptr<TVectFont>& f) {
  // A flag byte, then 60 bytes of font data when a font exists.
  PutV<uint8_t>(s, f ? 1 : 0);
  if (f) Put(s, f->data(), 60);
}

}  // namespace

// A record is a fixed header followed by kind-dependent sections in a fixed order; a reader has to
// take the fields in this same order.
class TIEVWriter {
 public:
  static void Record(TStream* s, int32_t handle, TVectObject& o) {
    PutV<int32_t>(s, handle);
    PutV(s, o.X1), PutV(s, o.Y1), PutV(s, o.X2), PutV(s, o.Y2), PutV<uint8_t>(s, o.Kind);
    PutV<uint8_t>(s, o.KeepAspect);
    // A missing shadow is written as a default one, so the header keeps its size.
    const TIEVSoftShadow sh = o.Shadow ? *o.Shadow : TIEVSoftShadow();
    PutV<uint8_t>(s, sh.Enabled), PutV(s, sh.Radius), PutV(s, sh.OffsetX), PutV(s, sh.OffsetY);
    PutV(s, sh.Intensity), Put(s, sh.ShadowColor.data(), 3);
    PutText(s, o.Name);
    PutV(s, o.Tag);
    PutV<int32_t>(s, o.PenColor), PutV<uint8_t>(s, o.PenStyle), PutV(s, o.PenWidth);
    PutV<int32_t>(s, o.BrushColor), PutV<uint8_t>(s, o.BrushStyle), PutV<uint8_t>(s, o.Style);
    PutV(s, o.Transparency), PutV<uint8_t>(s, o.Highlight), PutV<uint8_t>(s, o.FontQuality);
    PutV<int32_t>(s, static_cast<int32_t>(o.UserData.size()));
    if (!o.UserData.empty()) Put(s, o.UserData.data(), static_cast<int64_t>(o.UserData.size()));
    if (o.Kind == vokLabelLine)
      PutV<int32_t>(s, o.LabelBrushColor), PutV<uint8_t>(s, o.LabelBrushStyle), PutV<uint8_t>(s, o.LabelAtEnd),
          PutV<uint8_t>(s, o.LabelShape);
    if (o.Kind == vokLine || o.Kind == vokLabelLine)
      PutV<uint8_t>(s, o.StartShape), PutV<uint8_t>(s, o.EndShape), PutV(s, o.ShapeWidth), PutV(s, o.ShapeLength);
    if (o.Kind == vokArc) PutV(s, o.ArcStart), PutV(s, o.ArcEnd);
    if (o.Kind == vokPicture) PutV(s, o.BitmapIndex), PutV<uint8_t>(s, o.BitmapBorder), PutText(s, o.Text);
    if (o.Kind == vokText || o.Kind == vokLabelLine || o.Kind == vokCustom) {
      PutV<uint8_t>(s, o.TextAlign), PutV<uint8_t>(s, o.AutoSize);
      PutText(s, o.Text);
      PutFont(s, o.Font);
      PutV<int32_t>(s, static_cast<int32_t>(o.CurvePoints.size()));
      // The curve angle is written only after a non-empty point list.
      if (!o.CurvePoints.empty()) {
        for (auto& pt : o.CurvePoints) PutV(s, pt.first), PutV(s, pt.second);
        PutV(s, o.CurveCharAngle);
      }
    }
    if (o.Kind == vokMemo) {
      PutText(s, o.Text);
      PutFont(s, o.Font);
      // The per-character indexes are written only with one entry per character, 4 bytes each.
      const bool indexes = o.CharFormatIndex.size() == o.Text.size() && !o.Text.empty();
      PutV<uint8_t>(s, indexes);
      if (indexes) Put(s, o.CharFormatIndex.data(), static_cast<int64_t>(o.CharFormatIndex.size()) * 4);
      PutV<int32_t>(s, static_cast<int32_t>(o.CharFormats.size()));
      for (auto& f : o.CharFormats) Put(s, &f, sizeof f);
      PutV<uint8_t>(s, o.UniformFormat), PutV<uint8_t>(s, o.AutoSize), PutV(s, o.LineSpacing);
      PutV<int32_t>(s, o.MemoBorderColor), PutV<uint8_t>(s, o.MemoBorderStyle), PutV<uint8_t>(s, o.TextAlign);
      PutV(s, o.FixedLineHeight), PutV<uint8_t>(s, o.HasBackPicture);
      if (o.HasBackPicture) PutV(s, o.BitmapIndex), PutV<uint8_t>(s, o.BitmapBorder);
      PutV(s, o.MarginLeft), PutV(s, o.MarginTop), PutV(s, o.MarginRight), PutV(s, o.MarginBottom);
      PutV<uint8_t>(s, o.MemoBackStyle);
    }
    PutV<uint8_t>(s, o.TextEditable);
    if (o.Kind == vokRuler) PutV<uint8_t>(s, o.RulerUnit), PutV<uint8_t>(s, o.RulerStyle), PutFont(s, o.Font);
    if (o.Kind == vokPolyline) {
      PutV<int32_t>(s, static_cast<int32_t>(o.Points.size()));
      for (auto& pt : o.Points) PutV<int32_t>(s, pt.X), PutV<int32_t>(s, pt.Y);
      PutV<int32_t>(s, o.PointsBox.Left), PutV<int32_t>(s, o.PointsBox.Top);
      PutV<int32_t>(s, o.PointsBox.Right), PutV<int32_t>(s, o.PointsBox.Bottom);
      PutV<uint8_t>(s, o.Closed);
    }
    if (o.Kind == vokAngle) {
      for (auto& pt : o.AnglePoints) PutV<int32_t>(s, pt.X), PutV<int32_t>(s, pt.Y);
      PutFont(s, o.Font);
    }
    if (o.Kind == vokCustom) {
      const std::string name = o.Custom ? VectCustomClassName(*o.Custom) : std::string();
      // A flag byte, then the class name and the custom part's own data.
      PutV<uint8_t>(s, name.empty() ? 0 : 1);
      if (!name.empty()) {
        PutText(s, name);
        o.Custom->SaveToStream(s);
      }
    }
  }
};

bool TRoradIrVect::IsIEVStream(TStream* stream) {
  const int64_t at = stream->Position();
  // Peeks 4 bytes and restores the position in any case.
  uint8_t head[4] = {};
  const bool ok = stream->Read(head, 4) == 4 && std::memcmp(head, "IEV", 3) == 0 && head[3] >= '1' &&
                  head[3] <= kVersion;
  stream->SetPosition(at);
  return ok;
}

void TRoradIrVect::SaveObjectsToStream(TStream* stream) {
  // The bitmaps are packed before their uses are counted.
  PackBitmaps();
  const int64_t start = stream->Position();
  Put(stream, "IEV", 3);
  PutV<uint8_t>(stream, kVersion);
  // A place for the block length, patched after writing.
  PutV<int32_t>(stream, 0);
  PutV(stream, unitScale_);
  PutV<int32_t>(stream, static_cast<int32_t>(bitmaps_.size()));
  for (size_t i = 0; i < bitmaps_.size(); ++i) {
    int32_t uses = bitmaps_[i].Bitmap ? bitmaps_[i].Uses : 0;
    // The template's own use is left out, so a bitmap only the template uses gets a count of 0 and
    // no PNG.
    if (static_cast<int32_t>(i) == template_.BitmapIndex) --uses;
    PutV(stream, uses);
    if (uses > 0) {
      TRoradIrIO io(nullptr);
      io.AttachedIEBitmap(bitmaps_[i].Bitmap.get());
      io.SaveToStreamPNG(stream);
    }
  }
  // The object list is built in memory first and then compressed in one piece; order_ fixes the
  // record order.
  TMemoryStream list;
  PutV<int32_t>(&list, ObjectsCount());
  for (int32_t h : order_) TIEVWriter::Record(&list, h, objects_[h]);
  {
    // The scope ends the compression stream before the end position is read.
    TIEZCompressionStream z(stream);
    z.WriteBuffer(list.Memory(), list.Size());
    z.Finish();
  }
  const int64_t end = stream->Position();
  // The length runs from the "IEV" mark to the end and goes at offset 4, after the 4-byte header.
  const int32_t length = static_cast<int32_t>(end - start);
  stream->SetPosition(start + 4);
  PutV(stream, length);
  stream->SetPosition(end);
}

bool TRoradIrVect::LoadObjectsFromStream(TStream* stream) {
  if (!IsIEVStream(stream)) return false;
  TIEVBlock block;
  // The whole block is parsed into block before anything of this view changes.
  ReadIEVBlock(stream, template_, block);
  auto& table = block.Table;
  const double scale = block.UnitScale;
  // Parsed: now replace the objects. The settings borrowed here come back whatever happens.
  struct TRestore {
    TRoradIrVect* v;
    bool share, autoUndo;
    ~TRestore() { v->ShareBitmaps = share, v->ObjAutoUndo = autoUndo; }
  } restore{this, ShareBitmaps, ObjAutoUndo};
  // The template's picture is copied before the table is replaced, then set again at the end.
  std::unique_ptr<TIEBitmap> templatePicture;
  if (TIEBitmap* b = TableBitmap(template_.BitmapIndex)) {
    templatePicture = std::make_unique<TIEBitmap>();
    templatePicture->Assign(b);
  }
  ShareBitmaps = true;
  ObjAutoUndo = false;
  RemoveAllObjects();
  ReleaseBitmap(template_.BitmapIndex);
  template_.BitmapIndex = -1;
  bitmaps_.clear();
  // Entries start with zero uses; any still at zero after the objects are added are freed.
  for (auto& b : table) bitmaps_.push_back({std::move(b), 0});
  unitScale_ = scale;
  UpdateUnitPerPixel();
  for (TVectObject& o : block.Objects) {
    const int32_t h = AddObject(o);
    // UserData is moved into the stored object after AddObject.
    objects_[h].UserData = std::move(o.UserData);
  }
  for (auto& e : bitmaps_)
    if (e.Uses == 0) e.Bitmap.reset();
  ShareBitmaps = true;
  if (templatePicture) SetObjBitmap(-1, templatePicture.get());
  VectorialChanged();
  Update();
  return true;
}

bool TRoradIrVect::LoadFromFileIEV(const std::string& fileName) {
  if (fileName.empty()) return false;
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  return LoadObjectsFromStream(&file);
}

int32_t TRoradIrVect::ReadObjectRecord(TStream* stream, uint8_t version) {
  const int64_t at = stream->Position();
  // All remaining bytes are read, then the stream is set just after what the record used.
  const int64_t left = std::max<int64_t>(0, stream->Size() - at);
  std::vector<uint8_t> bytes(static_cast<size_t>(left));
  if (left > 0) stream->ReadBuffer(bytes.data(), left);
  size_t used = 0;
  bool group = false;
  std::vector<TVectObject> records;
  try {
    records = ReadIEVRecord(bytes.data(), bytes.size(), version, template_, used, group);
  } catch (...) {
    // A failed parse puts the position back and passes the exception on.
    stream->SetPosition(at);
    throw;
  }
  stream->SetPosition(at + static_cast<int64_t>(used));
  int32_t handle = -4;
  for (TVectObject& o : records) {
    handle = AddObject(o);
    objects_[handle].UserData = std::move(o.UserData);
  }
  // Returns the last added handle; a group, or no record at all, gives -4.
  return group ? -4 : handle;
}

void TRoradIrVect::WriteObjectRecord(TStream* stream, int32_t handle) {
  if (handle >= 0 && handle < static_cast<int32_t>(objects_.size())) {
    TIEVWriter::Record(stream, handle, objects_[handle]);
    return;
  }
  // An invalid handle writes every object in order_, with no count before them.
  for (int32_t h : order_) TIEVWriter::Record(stream, h, objects_[h]);
}
