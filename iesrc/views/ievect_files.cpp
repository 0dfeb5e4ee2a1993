// The object block ("IEV"): writing, and a reader that checks every count against the bytes
// present and replaces the objects only once the whole block parsed.
#include <cstring>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iezlib.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr uint8_t kVersion = 'Q';
constexpr int32_t kMaxNesting = 64;

void Put(TStream* s, const void* p, int64_t n) { s->WriteBuffer(p, n); }
template <class T>
void PutV(TStream* s, T v) {
  Put(s, &v, sizeof v);
}
void PutText(TStream* s, const std::string& t) {
  PutV<int32_t>(s, static_cast<int32_t>(t.size()));
  if (!t.empty()) Put(s, t.data(), static_cast<int64_t>(t.size()));
}
void PutFont(TStream* s, const std::unique_ptr<TVectFont>& f) {
  PutV<uint8_t>(s, f ? 1 : 0);
  if (f) Put(s, f->data(), 60);
}

}  // namespace

// Reads the inflated object list from memory; every fault raises EReadError.
class TIEVReader {
 public:
  TIEVReader(const uint8_t* p, size_t n, uint8_t version, const TVectObject& templ)
      : p_(p), end_(p + n), v_(version), template_(templ) {}

  std::vector<TVectObject> Objects;

  void Need(int64_t n) {
    if (n < 0 || n > end_ - p_) throw EReadError("Object list is truncated");
  }
  template <class T>
  T Get() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  // A count of items of `size` bytes each, refused when the bytes left cannot hold them.
  int32_t Count(int64_t size) {
    const int32_t n = Get<int32_t>();
    if (n < 0 || (size > 0 && n > (end_ - p_) / size)) throw EReadError("Object list has a bad count");
    return n;
  }
  std::string Text() {
    const int32_t n = Count(1);
    std::string t(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    const size_t zero = t.find('\0');
    if (zero != std::string::npos) t.resize(zero);
    return t;
  }
  void FontOf(TVectObject& o) {
    if (Get<uint8_t>() != 1) return;
    Need(60);
    o.Font = std::make_unique<TVectFont>();
    std::memcpy(o.Font->data(), p_, 60);
    p_ += 60;
  }
  void TemplateFont(TVectObject& o, int32_t height) {
    o.Font = std::make_unique<TVectFont>(template_.Font ? *template_.Font : TVectFont{});
    std::memcpy(&(*o.Font)[kVectFontHeight], &height, 4);
    std::memset(&(*o.Font)[kVectFontFace], 0, 32);
    std::memcpy(&(*o.Font)[kVectFontFace], "Arial", 5);
  }

  void List() {
    const int32_t count = Count(17);
    for (int32_t i = 0; i < count; ++i) Record(0);
    if (p_ != end_) throw EReadError("Object list has trailing bytes");
  }

  void Record(int32_t depth) {
    if (depth > kMaxNesting) throw EReadError("Object groups nest too deep");
    TVectObject o;
    o.RulerUnit = template_.RulerUnit;
    o.RulerStyle = template_.RulerStyle;
    o.LabelShape = 1;
    if (v_ >= '<') Get<int32_t>();
    o.X1 = Get<int32_t>(), o.Y1 = Get<int32_t>(), o.X2 = Get<int32_t>(), o.Y2 = Get<int32_t>();
    o.Kind = Get<uint8_t>();
    if (v_ >= 'M') o.KeepAspect = Get<uint8_t>() != 0;
    TIEVSoftShadow& sh = *o.Shadow;
    if (v_ >= '=') {
      sh.Enabled = Get<uint8_t>() != 0;
      sh.Radius = Get<double>();
      sh.OffsetX = Get<int32_t>();
      sh.OffsetY = Get<int32_t>();
    } else {
      sh.OffsetX = sh.OffsetY = 2;
    }
    if (v_ >= 'O') {
      sh.Intensity = Get<int32_t>();
      for (auto& c : sh.ShadowColor) c = Get<uint8_t>();
    }
    o.Name = Text();
    o.Tag = Get<int32_t>();
    o.PenColor = Get<int32_t>(), o.PenStyle = Get<uint8_t>(), o.PenWidth = Get<int32_t>();
    o.BrushColor = Get<int32_t>(), o.BrushStyle = Get<uint8_t>(), o.Style = Get<uint8_t>();
    if (v_ >= '=') o.Transparency = Get<int32_t>();
    if (v_ >= '@') o.Highlight = Get<uint8_t>() != 0;
    if (v_ >= 'Q') o.FontQuality = Get<uint8_t>();
    if (v_ >= 'I') {
      const int32_t n = Count(1);
      o.UserData.assign(p_, p_ + n);
      p_ += n;
    }
    int32_t groupCount = -1;
    switch (o.Kind) {
      case vokNone:
        groupCount = Count(17);
        break;
      case vokLabelLine:
        o.LabelBrushColor = Get<int32_t>(), o.LabelBrushStyle = Get<uint8_t>(), o.LabelAtEnd = Get<uint8_t>();
        if (v_ >= 'P') o.LabelShape = Get<uint8_t>();
        break;
      default:
        break;
    }
    if (o.Kind == vokLine || o.Kind == vokLabelLine) {
      o.StartShape = Get<uint8_t>(), o.EndShape = Get<uint8_t>();
      o.ShapeWidth = Get<int32_t>(), o.ShapeLength = Get<int32_t>();
    }
    if (o.Kind == vokArc) o.ArcStart = Get<double>(), o.ArcEnd = Get<double>();
    if (o.Kind == vokPicture) {
      o.BitmapIndex = Get<int32_t>();
      if (v_ >= 'B') o.BitmapBorder = Get<uint8_t>() != 0;
      if (v_ >= 'F') o.Text = Text();
    }
    if (o.Kind == vokText || o.Kind == vokLabelLine || o.Kind == vokCustom) {
      if (v_ >= '4') o.TextAlign = Get<uint8_t>();
      if (v_ >= '9') o.AutoSize = Get<uint8_t>() != 0;
      o.Text = Text();
      FontOf(o);
      if (v_ >= '?') {
        const int32_t n = Get<int32_t>();
        if (n > 0) {
          if (n > (end_ - p_) / 16) throw EReadError("Object list has a bad curve count");
          o.CurvePoints.resize(n);
          for (auto& pt : o.CurvePoints) pt.first = Get<double>(), pt.second = Get<double>();
          o.CurveCharAngle = Get<int32_t>();
        }
      }
    }
    if (o.Kind == vokMemo) Memo(o);
    if (v_ >= 'J') o.TextEditable = Get<uint8_t>() != 0;
    if (o.Kind == vokRuler) {
      if (v_ >= '5') o.RulerUnit = Get<uint8_t>(), o.RulerStyle = Get<uint8_t>();
      if (v_ >= 'A') FontOf(o);
      if (!o.Font) TemplateFont(o, 12);
    }
    if (o.Kind == vokPolyline && v_ >= '8') {
      const int32_t n = Count(8);
      o.Points.resize(n);
      for (auto& pt : o.Points) pt.X = Get<int32_t>(), pt.Y = Get<int32_t>();
      o.PointsBox.Left = Get<int32_t>(), o.PointsBox.Top = Get<int32_t>();
      o.PointsBox.Right = Get<int32_t>(), o.PointsBox.Bottom = Get<int32_t>();
      if (v_ >= ';') o.Closed = Get<uint8_t>() != 0;
    }
    if (o.Kind == vokAngle) {
      if (v_ >= ':')
        for (auto& pt : o.AnglePoints) pt.X = Get<int32_t>(), pt.Y = Get<int32_t>();
      if (v_ >= 'K') FontOf(o);
      if (!o.Font) TemplateFont(o, 10);
    }
    if (o.Kind == vokCustom && v_ >= 'N' && Get<uint8_t>() == 1) {
      const std::string name = Text();
      o.Custom = CreateVectCustomObject(name);
      if (!o.Custom) throw EReadError("Unknown custom object class \"" + name + "\"");
      TMemoryStream rest;
      if (end_ > p_) rest.WriteBuffer(p_, end_ - p_);
      rest.SetPosition(0);
      o.Custom->LoadFromStream(&rest);
      p_ += rest.Position();
    }
    if (groupCount >= 0) {
      for (int32_t i = 0; i < groupCount; ++i) Record(depth + 1);
      return;
    }
    Objects.push_back(std::move(o));
  }

  void Memo(TVectObject& o) {
    o.Text = Text();
    FontOf(o);
    if (v_ < 'C' || Get<uint8_t>() == 1) {
      Need(static_cast<int64_t>(o.Text.size()) * 4);
      o.CharFormatIndex.resize(o.Text.size());
      for (auto& i : o.CharFormatIndex) i = Get<int32_t>();
    }
    const int32_t formats = Count(sizeof(TVectCharFormat));
    o.CharFormats.resize(formats);
    for (auto& f : o.CharFormats) {
      std::memcpy(&f, p_, sizeof f);
      p_ += sizeof f;
    }
    for (int32_t i : o.CharFormatIndex)
      if (i < 0 || i >= formats) throw EReadError("Memo names a missing character format");
    o.UniformFormat = Get<uint8_t>() != 0, o.AutoSize = Get<uint8_t>() != 0;
    o.LineSpacing = Get<int32_t>(), o.MemoBorderColor = Get<int32_t>(), o.MemoBorderStyle = Get<uint8_t>();
    o.TextAlign = Get<uint8_t>(), o.FixedLineHeight = Get<int32_t>();
    if (v_ >= 'I') {
      o.HasBackPicture = Get<uint8_t>() != 0;
      if (o.HasBackPicture) {
        o.BitmapIndex = Get<int32_t>();
        if (v_ >= 'B') o.BitmapBorder = Get<uint8_t>() != 0;
      }
    }
    if (v_ >= 'H') {
      o.MarginLeft = Get<double>(), o.MarginTop = Get<double>();
      o.MarginRight = Get<double>(), o.MarginBottom = Get<double>();
    }
    if (v_ >= 'L') o.MemoBackStyle = Get<uint8_t>();
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint8_t v_;
  const TVectObject& template_;
};

class TIEVWriter {
 public:
  static void Record(TStream* s, int32_t handle, TVectObject& o) {
    PutV<int32_t>(s, handle);
    PutV(s, o.X1), PutV(s, o.Y1), PutV(s, o.X2), PutV(s, o.Y2), PutV<uint8_t>(s, o.Kind);
    PutV<uint8_t>(s, o.KeepAspect);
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
      if (!o.CurvePoints.empty()) {
        for (auto& pt : o.CurvePoints) PutV(s, pt.first), PutV(s, pt.second);
        PutV(s, o.CurveCharAngle);
      }
    }
    if (o.Kind == vokMemo) {
      PutText(s, o.Text);
      PutFont(s, o.Font);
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
  uint8_t head[4] = {};
  const bool ok = stream->Read(head, 4) == 4 && std::memcmp(head, "IEV", 3) == 0 && head[3] >= '1' &&
                  head[3] <= kVersion;
  stream->SetPosition(at);
  return ok;
}

void TRoradIrVect::SaveObjectsToStream(TStream* stream) {
  PackBitmaps();
  const int64_t start = stream->Position();
  Put(stream, "IEV", 3);
  PutV<uint8_t>(stream, kVersion);
  PutV<int32_t>(stream, 0);
  PutV(stream, unitScale_);
  PutV<int32_t>(stream, static_cast<int32_t>(bitmaps_.size()));
  for (size_t i = 0; i < bitmaps_.size(); ++i) {
    int32_t uses = bitmaps_[i].Bitmap ? bitmaps_[i].Uses : 0;
    if (static_cast<int32_t>(i) == template_.BitmapIndex) --uses;
    PutV(stream, uses);
    if (uses > 0) {
      TRoradIrIO io(nullptr);
      io.AttachedIEBitmap(bitmaps_[i].Bitmap.get());
      io.SaveToStreamPNG(stream);
    }
  }
  TMemoryStream list;
  PutV<int32_t>(&list, ObjectsCount());
  for (int32_t h : order_) TIEVWriter::Record(&list, h, objects_[h]);
  {
    TIEZCompressionStream z(stream);
    z.WriteBuffer(list.Memory(), list.Size());
    z.Finish();
  }
  const int64_t end = stream->Position();
  const int32_t length = static_cast<int32_t>(end - start);
  stream->SetPosition(start + 4);
  PutV(stream, length);
  stream->SetPosition(end);
}

int64_t IEVInflateLimit = int64_t(1) << 30;

namespace {

std::vector<uint8_t> Inflate(TStream* stream, int64_t sourceLength, int64_t limit) {
  TIEZDecompressionStream z(stream, sourceLength);
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  for (;;) {
    const int64_t n = z.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    if (static_cast<int64_t>(out.size()) + n > limit) throw EReadError("Object list inflates too far");
    out.insert(out.end(), chunk, chunk + n);
  }
  if (!z.AtEnd()) throw EReadError("Object block ends inside its zlib stream");
  return out;
}

template <class T>
T Take(TStream* s) {
  T v;
  s->ReadBuffer(&v, sizeof v);
  return v;
}

}  // namespace

bool TRoradIrVect::LoadObjectsFromStream(TStream* stream) {
  if (!IsIEVStream(stream)) return false;
  uint8_t head[8];
  stream->ReadBuffer(head, 8);
  const uint8_t version = head[3];
  auto left = [&] { return stream->Size() - stream->Position(); };
  const double scale = version == '1' ? static_cast<double>(Take<int32_t>(stream)) : Take<double>(stream);
  const int32_t n = Take<int32_t>(stream);
  if (n < 0 || n > left() / 4) throw EReadError("Object block has a bad bitmap count");
  std::vector<std::unique_ptr<TIEBitmap>> table(n);
  for (auto& entry : table) {
    if (Take<int32_t>(stream) <= 0) continue;
    entry = std::make_unique<TIEBitmap>();
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(entry.get());
    if (version <= '2') io.LoadFromStreamBMP(stream);
    else io.LoadFromStreamPNG(stream);
    if (io.Aborting() || entry->Width() <= 0) throw EReadError("Object block has a damaged picture");
    if (version >= '7' && version <= '<') {
      const int32_t length = Take<int32_t>(stream);
      if (length < 0 || length > left()) throw EReadError("Object block has a bad alpha length");
      TIEBitmap* alpha = entry->GetAlphaChannel();
      const int64_t rowLen = alpha->GetRowLen(), rows = alpha->Height();
      const std::vector<uint8_t> bytes = Inflate(stream, length, rowLen * rows);
      if (static_cast<int64_t>(bytes.size()) != rowLen * rows) throw EReadError("Object block has short alpha rows");
      for (int64_t r = 0; r < rows; ++r)
        std::memcpy(alpha->GetScanLine(static_cast<int32_t>(rows - 1 - r)), bytes.data() + r * rowLen, rowLen);
    }
  }
  const std::vector<uint8_t> list = Inflate(stream, left(), IEVInflateLimit);
  TIEVReader reader(list.data(), list.size(), version, template_);
  reader.List();

  // Parsed: now replace the objects. The settings borrowed here come back whatever happens.
  struct TRestore {
    TRoradIrVect* v;
    bool share, autoUndo;
    ~TRestore() { v->ShareBitmaps = share, v->ObjAutoUndo = autoUndo; }
  } restore{this, ShareBitmaps, ObjAutoUndo};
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
  for (auto& b : table) bitmaps_.push_back({std::move(b), 0});
  unitScale_ = scale;
  UpdateUnitPerPixel();
  for (TVectObject& o : reader.Objects) {
    const int32_t h = AddObject(o);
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
