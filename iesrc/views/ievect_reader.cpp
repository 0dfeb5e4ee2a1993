// Reading the object block: the head and the bitmap table from the stream, the object list
// inflated under a cap and parsed from memory. Every count and length is checked against the
// bytes present; any fault raises, and nothing of a view is touched here.
#include <algorithm>
#include <cstring>
#include <functional>
#include <typeindex>

#include "iesrc/core/hyieutils_bitmap.h"
#include "iesrc/core/iezlib.h"
#include "iesrc/io/roradirio.h"
#include "iesrc/views/ievect.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Parses a stored block of drawing objects and keeps a registry of custom object classes that
// records may name. ReadIEVBlock checks the head and reads the scale and bitmap table straight
// from the stream, then inflates the object list into memory under IEVInflateLimit and hands it to
// TIEVReader, which walks records depth first; ReadIEVRecord parses a single record from a
// caller's buffer. Counts and lengths are checked against the bytes left before anything is
// allocated or copied, and IEVObjectLimit caps records across all nesting. Any fault throws
// EReadError.
constexpr int32_t kMaxNesting = 64;

// One registered custom class: the name stored in records, the factory that makes it, and the C++
// type used to map an object back to its name.
struct TCustomClass {
  std::string Name;
  TVectCustomFactory Factory;
  std::type_index Type;
};
// Created on the first registration and dropped by ClearVectCustomClasses; a null list means no
// classes are registered.
std::unique_ptr<std::vector<TCustomClass>>& CustomClasses() {
  static std::unique_ptr<std::vector<TCustomClass>> list;
  return list;
}

}  // namespace

void RegisterVectCustomClass(const std::string& name, TVectCustomFactory factory, const std::type_info& type) {
  if (!CustomClasses()) CustomClasses() = std::make_unique<std::vector<TCustomClass>>();
  // Duplicate names are kept; lookups by name take the first.
  CustomClasses()->push_back({name, std::move(factory), std::type_index(type)});
}

std::unique_ptr<TVectCustomObject> CreateVectCustomObject(const std::string& name) {
  if (!CustomClasses()) return nullptr;
  for (auto& c : *CustomClasses())
    if (c.Name == name) {
      auto object = c.Factory();
      // Each made object is initialized before it is returned; a null from the factory is passed
      // on as null.
      if (object) object->Initialize();
      return object;
    }
  return nullptr;
}

std::string VectCustomClassName(const TVectCustomObject& object) {
  if (!CustomClasses()) return {};
  for (auto& c : *CustomClasses())
    if (c.Type == std::type_index(typeid(object))) return c.Name;
  return {};
}

void ClearVectCustomClasses() { CustomClasses().reset(); }

namespace {

void CheckObjectCount(int64_t count) {
  // A count equal to the limit is allowed.
  if (count > IEVObjectLimit) {
    throw EReadError("Object list holds more than " + std::to_string(IEVObjectLimit) + " objects");
  }
}

}  // namespace

// Reads the inflated object list from memory; every fault raises EReadError.
class TIEVReader {
 public:
  // Reads from p up to p + n; version is the block's version byte, which decides which fields each
  // record holds, and templ supplies ruler and font defaults. The buffer and template must outlive
  // the reader.
  TIEVReader(const uint8_t* p, size_t n, uint8_t version, const TVectObject& templ)
      : start_(p), p_(p), end_(p + n), v_(version), template_(templ) {}

  std::vector<TVectObject> Objects;
  // Set once any group record has finished reading; it is never cleared.
  bool LastWasGroup = false;
  size_t Used() const { return static_cast<size_t>(p_ - start_); }

  void Need(int64_t n) {
    // Negative lengths are refused too, so a length read as negative cannot move the cursor
    // backwards.
    if (n < 0 || n > end_ - p_) throw EReadError("Object list is truncated");
  }
  template <class T>
  T Get() {
    Need(sizeof(T));
    T v;
    // memcpy reads the value at any alignment, in host byte order.
    std::memcpy(&v, p_, sizeof v);
    p_ += sizeof v;
    return v;
  }
  // A count of items of `size` bytes each, refused when the bytes left cannot hold them.
  int32_t Count(int64_t size) {
    const int32_t n = Get<int32_t>();
    // Dividing the bytes left avoids overflowing n * size. With 100 bytes left and size 17, 5
    // passes and 6 throws.
    if (n < 0 || (size > 0 && n > (end_ - p_) / size)) throw EReadError("Object list has a bad count");
    return n;
  }
  std::string Text() {
    const int32_t n = Count(1);
    std::string t(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    // All n bytes are consumed, but the text stops at its first zero byte.
    const size_t zero = t.find('\0');
    if (zero != std::string::npos) t.resize(zero);
    return t;
  }
  void FontOf(TVectObject& o) {
    // A flag byte of 1 is followed by a 60-byte raw font record; any other value leaves the object
    // without a font.
    if (Get<uint8_t>() != 1) return;
    Need(60);
    o.Font = std::make_unique<TVectFont>();
    std::memcpy(o.Font->data(), p_, 60);
    p_ += 60;
  }
  void TemplateFont(TVectObject& o, int32_t height) {
    // Starts from the template's font, or a default record, then overwrites the height and writes
    // the face name zero-padded into its 32 bytes.
    o.Font = std::make_unique<TVectFont>(template_.Font ? *template_.Font : TVectFont{});
    std::memcpy(&(*o.Font)[kVectFontHeight], &height, 4);
    std::memset(&(*o.Font)[kVectFontFace], 0, 32);
    std::memcpy(&(*o.Font)[kVectFontFace], "Arial", 5);
  }

  void List() {
    // The count is checked as 17-byte items against the bytes left, then against the object cap.
    const int32_t count = Count(17);
    CheckObjectCount(count);
    // Moving objects as the list grows would touch their memory twice.
    Objects.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) Record(0);
    // The records must use the inflated bytes exactly.
    if (p_ != end_) throw EReadError("Object list has trailing bytes");
  }

  void Record(int32_t depth) {
    // Recursion depth is capped so deeply nested groups cannot exhaust the stack.
    if (depth > kMaxNesting) throw EReadError("Object groups nest too deep");
    // records_ counts every record, group records and nested ones included, so the cap holds
    // across nesting.
    CheckObjectCount(++records_);
    TVectObject o;
    o.RulerUnit = template_.RulerUnit;
    o.RulerStyle = template_.RulerStyle;
    o.LabelShape = 1;
    // From version '<' on, an extra int32 precedes the bounds and is skipped.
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
      // Older blocks keep the shadow defaults except for an offset of 2 on each axis.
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
    // Stays -1 except for a group record, whose child count is read among its fields and whose
    // children follow after all of them.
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
          // Each curve point is two doubles, 16 bytes, so the count is checked against the bytes
          // left before resizing; a count of zero or less reads no points and no angle.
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
      // A ruler without a stored font gets the template font at height 12; an angle gets height 10
      // below.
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
    // The custom object's data has no stored length, so it gets a copy of every byte left and the
    // cursor advances by however much LoadFromStream consumed.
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
    // A group is not kept as an object: its children are pushed into Objects in order, flattened.
    if (groupCount >= 0) {
      for (int32_t i = 0; i < groupCount; ++i) Record(depth + 1);
      LastWasGroup = true;
      return;
    }
    Objects.push_back(std::move(o));
  }

  void Memo(TVectObject& o) {
    o.Text = Text();
    FontOf(o);
    if (v_ < 'C' || Get<uint8_t>() == 1) {
      // One int32 index per text byte; the bytes are checked before resizing so a long text cannot
      // force a large allocation.
      Need(static_cast<int64_t>(o.Text.size()) * 4);
      o.CharFormatIndex.resize(o.Text.size());
      for (auto& i : o.CharFormatIndex) i = Get<int32_t>();
    }
    // Formats are copied as raw bytes, and their count is checked against their size first.
    const int32_t formats = Count(sizeof(TVectCharFormat));
    o.CharFormats.resize(formats);
    for (auto& f : o.CharFormats) {
      std::memcpy(&f, p_, sizeof f);
      p_ += sizeof f;
    }
    // Every index must name an existing format, checked once all formats are read.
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
  const uint8_t* start_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint8_t v_;
  const TVectObject& template_;
  int64_t records_ = 0;
};

// Caps on inflated object-list bytes (256 MiB) and on record count (524288); they are plain
// variables and can be changed before reading.
int64_t IEVInflateLimit = int64_t(1) << 28;
int64_t IEVObjectLimit = int64_t(1) << 19;

namespace {

// `head` sees the first bytes inflated (up to a chunk) before the rest is.
std::vector<uint8_t> Inflate(TStream* stream, int64_t sourceLength, int64_t limit,
                             const std::function<void(const std::vector<uint8_t>&)>& head = nullptr) {
  TIEZDecompressionStream z(stream, sourceLength);
  std::vector<uint8_t> out;
  uint8_t chunk[65536];
  for (;;) {
    const int64_t n = z.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    // The cap is checked before each chunk is appended, so the output never exceeds limit;
    // reaching it exactly is allowed.
    if (static_cast<int64_t>(out.size()) + n > limit) throw EReadError("Object list inflates too far");
    const bool first = out.empty();
    out.insert(out.end(), chunk, chunk + n);
    // head runs once, right after the first chunk, letting a caller refuse the data before the
    // rest inflates.
    if (first && head) head(out);
  }
  // When reading stops, the zlib stream must have reached its end, or the data is refused as cut
  // off.
  if (!z.AtEnd()) throw EReadError("Object block ends inside its zlib stream");
  return out;
}

template <class T>
T Take(TStream* s) {
  T v;
  // Reads a raw value in host byte order, with no range checks of its own.
  s->ReadBuffer(&v, sizeof v);
  return v;
}

}  // namespace


void ReadIEVBlock(TStream* stream, const TVectObject& templ, TIEVBlock& block) {
  uint8_t head[8];
  stream->ReadBuffer(head, 8);
  // The fourth head byte is the version and must lie in the accepted range; the last four head
  // bytes are not checked.
  if (std::memcmp(head, "IEV", 3) != 0 || head[3] < '1' || head[3] > 'Q') throw EReadError("Not an object block");
  const uint8_t version = head[3];
  block.Version = version;
  auto left = [&] { return stream->Size() - stream->Position(); };
  // The first version stores the scale as an int32, later ones as a double.
  block.UnitScale = version == '1' ? static_cast<double>(Take<int32_t>(stream)) : Take<double>(stream);
  const int32_t n = Take<int32_t>(stream);
  // Each table entry holds at least a 4-byte flag, which bounds the count by the bytes left.
  if (n < 0 || n > left() / 4) throw EReadError("Object block has a bad bitmap count");
  block.Table.resize(n);
  for (auto& entry : block.Table) {
    // A non-positive flag leaves the entry null.
    if (Take<int32_t>(stream) <= 0) continue;
    entry = std::make_unique<TIEBitmap>();
    TRoradIrIO io(nullptr);
    io.AttachedIEBitmap(entry.get());
    // Versions up to '2' store pictures as BMP, later ones as PNG.
    if (version <= '2') io.LoadFromStreamBMP(stream);
    else io.LoadFromStreamPNG(stream);
    if (io.Aborting() || entry->Width() <= 0) throw EReadError("Object block has a damaged picture");
    // Versions in this range follow the picture with a separately deflated alpha plane, which must
    // inflate to exactly the alpha bitmap's row length times its height.
    if (version >= '7' && version <= '<') {
      const int32_t length = Take<int32_t>(stream);
      if (length < 0 || length > left()) throw EReadError("Object block has a bad alpha length");
      TIEBitmap* alpha = entry->GetAlphaChannel();
      const int64_t rowLen = alpha->GetRowLen(), rows = alpha->Height();
      const int64_t alphaBytes = IECheckedMul(rowLen, rows);
      // A negative size from IECheckedMul is refused.
      if (alphaBytes < 0) throw EReadError("Object block has a bad alpha size");
      const std::vector<uint8_t> bytes = Inflate(stream, length, alphaBytes);
      if (static_cast<int64_t>(bytes.size()) != alphaBytes) throw EReadError("Object block has short alpha rows");
      // Rows are stored bottom-up: with 3 rows, stored row 0 goes to scanline 2.
      for (int64_t r = 0; r < rows; ++r)
        std::memcpy(alpha->GetScanLine(static_cast<int32_t>(rows - 1 - r)), bytes.data() + r * rowLen, rowLen);
    }
  }
  // The object count comes first: one beyond the cap needs no further inflating.
  const std::vector<uint8_t> list = Inflate(stream, left(), IEVInflateLimit, [](const std::vector<uint8_t>& start) {
    // With fewer than 4 inflated bytes the count stays 0 and passes here; the reader then refuses
    // the short list.
    int32_t count = 0;
    if (start.size() >= 4) std::memcpy(&count, start.data(), 4);
    CheckObjectCount(count);
  });
  TIEVReader reader(list.data(), list.size(), version, templ);
  reader.List();
  block.Objects = std::move(reader.Objects);
}

std::vector<TVectObject> ReadIEVRecord(const uint8_t* data, size_t size, uint8_t version, const TVectObject& templ,
                                       size_t& used, bool& group) {
  // Parses one top-level record with the same checks, allowing bytes after it; used reports how
  // many bytes it took, and group whether it was a group, whose children are the returned objects.
  TIEVReader reader(data, size, version, templ);
  reader.Record(0);
  used = reader.Used();
  group = reader.LastWasGroup;
  return std::move(reader.Objects);
}
