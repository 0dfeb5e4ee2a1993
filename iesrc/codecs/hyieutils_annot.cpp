// Wang imaging annotations: the records of a tag 32932 block to marks and back.
#include <cmath>
#include <cstring>
#include <map>

#include "iesrc/codecs/hyieutils_annot.h"
#include "iesrc/proc/roradirproc.h"

// Both are read at load and save: Y scales text marks' font heights and sets the saved creation
// scale, and X and Y fill a picture mark's OiAnoDat words.
int32_t ScreenResolutionX = 96;
int32_t ScreenResolutionY = 96;

namespace {

constexpr int32_t kAttributeSize = 164;
constexpr int32_t kFontHeight = 48;

// Little-endian. Byte 3 is widened to uint32_t before its shift by 24, so a high bit there cannot
// overflow an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

using TNamedBlocks = std::map<std::string, std::vector<uint8_t>>;

// The bytes up to the first zero.
std::string ZeroTerminated(const std::vector<uint8_t>& data, size_t from = 0) {
  // A start past the end gives an empty string. strnlen is bounded by the bytes left, so data with
  // no zero yields all of the rest.
  if (from >= data.size()) return {};
  const auto* text = reinterpret_cast<const char*>(data.data() + from);
  return std::string(text, strnlen(text, data.size() - from));
}

class TBlockWriter {
 public:
  void U32(uint32_t v) {
    uint8_t b[4];
    Put32(b, v);
    out.insert(out.end(), b, b + 4);
  }
  void Bytes(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + size);
  }
  // A record of `type` holding one named block.
  void Named(uint32_t type, const char* name, const std::vector<uint8_t>& data) {
    // Record layout: type, the word 12, the name zero-padded to 8 bytes (an 8-character name has
    // no zero), the data's size, then the data.
    U32(type);
    U32(12);
    char padded[8] = {};
    std::memcpy(padded, name, strnlen(name, 8));
    Bytes(padded, 8);
    U32(static_cast<uint32_t>(data.size()));
    Bytes(data.data(), data.size());
  }
  std::vector<uint8_t> out;
};

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  data.push_back(0);
  return data;
}

// Each value becomes 4 little-endian bytes, followed by `zeros` zero bytes; Words({1, 2}, 24) is
// 32 bytes.
std::vector<uint8_t> Words(std::initializer_list<int32_t> values, size_t zeros = 0) {
  std::vector<uint8_t> data(values.size() * 4 + zeros, 0);
  size_t at = 0;
  for (int32_t v : values) Put32(&data[at], static_cast<uint32_t>(v)), at += 4;
  return data;
}

}  // namespace

int32_t TIEImagingObject::MarkType() const { return static_cast<int32_t>(Get32(Attributes)); }

// The list owns the object; the pointer stays valid until Clear or the list's destruction.
TIEImagingObject* TIEImagingAnnot::Add() {
  objects_.push_back(std::make_unique<TIEImagingObject>());
  return objects_.back().get();
}

void TIEImagingAnnot::Assign(const TIEImagingAnnot& other) {
  // Without this guard, Clear would empty `other` before it is copied.
  if (&other == this) return;
  Clear();
  for (const auto& o : other.objects_) {
    TIEImagingObject* copy = Add();
    std::memcpy(copy->Attributes, o->Attributes, kAttributeSize);
    copy->Points = o->Points;
    copy->Text = o->Text;
    copy->HasText = o->HasText;
    if (o->Image) {
      copy->Image = std::make_unique<TIEBitmap>();
      copy->Image->Assign(o->Image.get());
    }
  }
}

void TIEImagingAnnot::LoadFromBuffer(const void* buffer, int32_t length) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  if (!b || length < 8) return;
  // A zero second header word means each named block carries 4 more bytes before its data: a name
  // at X has its size at X+8 and its data at X+16, not X+12.
  const bool extraBytes = Get32(b + 4) == 0;
  TNamedBlocks defaults, current;
  uint8_t attributes[kAttributeSize] = {};
  // Turns the pending attribute record and the current mark's blocks into an object. A type below
  // 1, as in the zeroed record before any type-5 record, adds nothing.
  const auto finish = [&] {
    const int32_t type = static_cast<int32_t>(Get32(attributes));
    if (type < 1) return;
    TIEImagingObject* o = Add();
    std::memcpy(o->Attributes, attributes, kAttributeSize);
    if (type == 1 && current.count("OiDIB")) {
      const std::vector<uint8_t>& dib = current["OiDIB"];
      auto image = std::make_unique<TIEBitmap>();
      // When the DIB cannot be converted, the mark is kept without a picture.
      if (CopyDIBToBitmap(dib.data(), static_cast<int64_t>(dib.size()), image.get()) > 0) o->Image = std::move(image);
    } else if ((type == 3 || type == 4) && current.count("OiAnoDat")) {
      const std::vector<uint8_t>& data = current["OiAnoDat"];
      // Points start at byte 8, one x, y pair per 8 bytes; a 24-byte block gives two points.
      for (size_t at = 8; at + 8 <= data.size(); at += 8) {
        o->Points.push_back(static_cast<int32_t>(Get32(&data[at])));
        o->Points.push_back(static_cast<int32_t>(Get32(&data[at + 4])));
      }
    } else if (type >= 7 && type <= 10 && current.count("OiAnText")) {
      const std::vector<uint8_t>& data = current["OiAnText"];
      o->Text = ZeroTerminated(data, 16);
      o->HasText = true;
      int64_t scale = data.size() >= 12 ? static_cast<int32_t>(Get32(&data[8])) : 0;
      const int32_t screen = std::max(ScreenResolutionY, 1);
      // A missing or zero scale becomes 72000 / screen, which leaves the height as it is. At a 96
      // dpi screen, a scale of 1000 turns a height of 48 into 72000 / 1000 x 48 / 96 = 36.
      if (scale == 0) scale = 72000 / screen;
      if (scale != 0) {
        const double height = static_cast<int32_t>(Get32(o->Attributes + kFontHeight));
        const double scaled = std::nearbyint(72000.0 / scale * height / screen);
        // The clamp keeps the rounded height within int32 before it is stored back.
        Put32(o->Attributes + kFontHeight, static_cast<uint32_t>(static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0))));
      }
    }
  };
  // A named block of the set; false when it passes the block's end.
  const auto named = [&](int64_t& at, TNamedBlocks& set) {
    // Past the 8-byte name and the 4-byte size.
    const int64_t dataAt = at + 12 + (extraBytes ? 4 : 0);
    if (dataAt > length) return false;
    const std::string name(reinterpret_cast<const char*>(b + at), strnlen(reinterpret_cast<const char*>(b + at), 8));
    const int64_t size = Get32(b + at + 8);
    // Compared as a difference, so a huge size cannot overflow the sum.
    if (size > length - dataAt) return false;
    const int32_t type = static_cast<int32_t>(Get32(attributes));
    std::vector<uint8_t> data(b + dataAt, b + dataAt + size);
    if (name == "OiAnoDat") {
      // Types 1, 2 and 12 keep at most 56 bytes. Types 3 and 4 keep 8 + 8 x count, the count taken
      // from bytes 4..7: a count of 3 keeps 32 bytes.
      if (type == 1 || type == 2 || type == 12) {
        data.resize(std::min<size_t>(data.size(), 56));
      } else if ((type == 3 || type == 4) && data.size() >= 8) {
        data.resize(std::min<size_t>(data.size(), 8 + 8 * static_cast<size_t>(Get32(&data[4]))));
      }
    } else if (name == "OiFilNam" || name == "OiGroup" || name == "OiIndex") {
      data = Text(ZeroTerminated(data));
    } else if (name != "OiDIB" && name != "OiAnText") {
      at = dataAt + size;
      return true;
    }
    // A repeated name replaces the earlier block.
    set[name] = std::move(data);
    at = dataAt + size;
    return true;
  };
  int64_t at = 8;
  // Each record starts with a type word and a second word. Type 2 holds default blocks, type 6 the
  // current mark's blocks, and type 5 a new attribute record; any other type consumes only these 8
  // bytes.
  while (at + 8 <= length) {
    const uint32_t type = Get32(b + at);
    at += 8;
    if (type == 2) {
      if (!named(at, defaults)) break;
    } else if (type == 6) {
      if (!named(at, current)) break;
    } else if (type == 5) {
      finish();
      current.clear();
      if (at + kAttributeSize > length) {
        // A truncated record is zeroed, so the final finish adds no object for it.
        std::memset(attributes, 0, sizeof attributes);
        break;
      }
      std::memcpy(attributes, b + at, kAttributeSize);
      at += kAttributeSize;
    }
  }
  // Records the last mark, which no later type-5 record closes.
  finish();
  userChanged_ = false;
}

std::vector<uint8_t> TIEImagingAnnot::SaveToBuffer() const {
  if (objects_.empty()) return {};
  TBlockWriter w;
  w.U32(0);
  // A nonzero second word, so a reload reads the blocks without the 4 extra bytes.
  w.U32(1);
  w.Named(2, "OiGroup", Text("0"));
  w.Named(2, "OiIndex", Text("1"));
  for (size_t i = 0; i < objects_.size(); ++i) {
    const TIEImagingObject& o = *objects_[i];
    w.U32(5);
    w.U32(kAttributeSize);
    w.Bytes(o.Attributes, kAttributeSize);
    const int32_t type = o.MarkType();
    if (type == 1 && o.Image) {
      // 8 words plus 24 zero bytes make 56 bytes, the length a load keeps for type 1.
      w.Named(6, "OiAnoDat", Words({1, 1000, ScreenResolutionX, ScreenResolutionY, ScreenResolutionX,
                                    ScreenResolutionY, 0, 0}, 24));
      int64_t bytes = 0;
      void* block = _CopyBitmaptoDIBEx(o.Image.get(), 0, 0, 0, 0, 200, 200, &bytes);
      const auto* dib = static_cast<const uint8_t*>(block);
      w.Named(6, "OiDIB", dib ? std::vector<uint8_t>(dib, dib + bytes) : std::vector<uint8_t>());
      GlobalFreeAndNil(block);
    } else if (type == 3 || type == 4) {
      // The point count is written twice; a load takes it from bytes 4..7 and reads the points
      // from byte 8.
      std::vector<uint8_t> data = Words({o.PointCount(), o.PointCount()});
      for (int32_t v : o.Points) {
        uint8_t four[4];
        Put32(four, static_cast<uint32_t>(v));
        data.insert(data.end(), four, four + 4);
      }
      w.Named(6, "OiAnoDat", data);
    } else if (type >= 7 && type <= 10) {
      std::vector<uint8_t> data =
          Words({0, 1000, 72000 / std::max(ScreenResolutionY, 1), static_cast<int32_t>(o.Text.size() + 1)});
      const std::vector<uint8_t> text = Text(o.Text);
      data.insert(data.end(), text.begin(), text.end());
      w.Named(6, "OiAnText", data);
    }
    w.Named(6, "OiGroup", Text("0"));
    // Each mark's index is its position in the list.
    w.Named(6, "OiIndex", Text(std::to_string(i)));
  }
  return std::move(w.out);
}
