// TIELayer's copy, its coordinate conversions and the binary layer record that undo snapshots,
// the Photoshop codec and the vector files carry. Little-endian, as in memory.
#include <bit>
#include <cmath>
#include <cstring>

#include "iesrc/core/ielayer.h"
#include "platform/rtl/Exceptions.h"

// The record's multi-byte fields are copied straight from and to memory, so a stream written here
// reads back the same only on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "the layer record is written as in memory");

namespace {

// The record's size before its name and bitmap: every fixed field, the flag byte included.
constexpr int64_t kFixedRecordBytes = 123;
// The loupe fields travel as one 24-byte block: LoupeEnabled at byte 0, LoupeRate at bytes 8 to
// 15, LoupeShape at 16, LoupeSource at 17, and zero elsewhere.
constexpr int64_t kLoupeBlockBytes = 24;
// MaskLayer, DimOutside, the three doubles and the flag byte.
constexpr int64_t kBytesAfterName = 27;

// Writes the value's in-memory bytes, so the field's width is that of the type named at the call.
template <typename T>
void Put(TStream* s, T v) {
  s->WriteBuffer(&v, sizeof v);
}
template <typename T>
T Get(TStream* s) {
  T v{};
  // ReadBuffer raises on a short stream, so a truncated record ends the load with an exception
  // rather than a zero field.
  s->ReadBuffer(&v, sizeof v);
  return v;
}

// Trunc of a product that may leave the int32 range.
int32_t TruncInt(double v) {
  // Out-of-range values saturate: 3e9 gives INT32_MAX and -3e9 gives INT32_MIN; NaN fails both
  // comparisons and gives INT32_MIN.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
  return static_cast<int32_t>(v);
}

// Null when the view is missing or does not implement the geometry interface, which makes the
// conversions below return 0.
TIELayerViewGeometry* GeometryOf(TObject* view) { return dynamic_cast<TIELayerViewGeometry*>(view); }

}  // namespace

// Plain field copies with no reallocation; the bitmap's pixels are copied only when both layers
// already have a bitmap, and UserDataLength is left as this layer's own.
void TIELayer::CopyFrom(TIELayer* other) {
  if (!other || other == this) return;
  Width = other->Width;
  Height = other->Height;
  if (Bitmap && other->Bitmap) Bitmap->Assign(other->Bitmap);
  Visible = other->Visible;
  ShowBox = other->ShowBox;
  Selectable = other->Selectable;
  Transparency = other->Transparency;
  PosX = other->PosX;
  PosY = other->PosY;
  DrawnRect = other->DrawnRect;
  CropToBackground = other->CropToBackground;
  Locked = other->Locked;
  LoupeEnabled = other->LoupeEnabled;
  LoupeRate = other->LoupeRate;
  LoupeShape = other->LoupeShape;
  LoupeSource = other->LoupeSource;
  BlendOperation = other->BlendOperation;
  UserData = other->UserData;
  ResampleFilter = other->ResampleFilter;
  UseOwnFilter = other->UseOwnFilter;
  Name = other->Name;
  MaskLayer = other->MaskLayer;
  DimOutside = other->DimOutside;
}

// Removes the layer's zoomed offset, converts through the view, then scales from display width to
// bitmap width: PosX 100 at zoom 200 subtracts 200, and a result of 50 on a 200-wide display over
// a 100-wide bitmap gives 25.
int32_t TIELayer::ViewToBitmapX(int32_t x) {
  TIELayerViewGeometry* view = GeometryOf(View);
  const int32_t dw = DisplayWidth();
  if (dw == 0 || !view) return 0;
  const double zx = view->ZoomX() / 100.0;
  const int32_t bx = view->ViewToBitmapX(x - TruncInt(PosX * zx));
  return TruncInt(static_cast<double>(bx) / dw * Bitmap->Width());
}

int32_t TIELayer::ViewToBitmapY(int32_t y) {
  TIELayerViewGeometry* view = GeometryOf(View);
  const int32_t dh = DisplayHeight();
  if (dh == 0 || !view) return 0;
  const double zy = view->ZoomY() / 100.0;
  const int32_t by = view->ViewToBitmapY(y - TruncInt(PosY * zy));
  return TruncInt(static_cast<double>(by) / dh * Bitmap->Height());
}

// The inverse of ViewToBitmapX: bx 25 on a 100-wide bitmap shown 200 wide gives 50, which goes
// through the view and then gets PosX times the zoom added (200 for PosX 100 at zoom 200).
int32_t TIELayer::BitmapToViewX(int32_t bx) {
  TIELayerViewGeometry* view = GeometryOf(View);
  const int32_t bw = Bitmap ? Bitmap->Width() : 0;
  if (bw == 0 || !view) return 0;
  const int32_t c = TruncInt(static_cast<double>(bx) / bw * DisplayWidth());
  return view->BitmapToViewX(c) + TruncInt(PosX * (view->ZoomX() / 100.0));
}

int32_t TIELayer::BitmapToViewY(int32_t by) {
  TIELayerViewGeometry* view = GeometryOf(View);
  const int32_t bh = Bitmap ? Bitmap->Height() : 0;
  if (bh == 0 || !view) return 0;
  const int32_t c = TruncInt(static_cast<double>(by) / bh * DisplayHeight());
  return view->BitmapToViewY(c) + TruncInt(PosY * (view->ZoomY() / 100.0));
}

// The stream must be seekable: the leading length, which counts itself, is patched after the whole
// record is written, and the stream ends up at the record's end.
void TIELayer::SaveToStream(TStream* stream, bool withBitmap) {
  const int64_t start = stream->Position();
  // The length goes in once the record is complete.
  Put<int32_t>(stream, 0);
  stream->WriteBuffer(Id.data(), 16);
  Put<int32_t>(stream, Width);
  Put<int32_t>(stream, Height);
  Put<uint8_t>(stream, Visible);
  Put<uint8_t>(stream, ShowBox);
  Put<uint8_t>(stream, Selectable);
  Put<int32_t>(stream, Transparency);
  Put<int32_t>(stream, PosX);
  Put<int32_t>(stream, PosY);
  // DrawnRect is stored as four int32 values in Left, Top, Right, Bottom order, matching the read
  // in LoadFromStream.
  for (int32_t v : {DrawnRect.Left, DrawnRect.Top, DrawnRect.Right, DrawnRect.Bottom}) Put<int32_t>(stream, v);
  Put<uint8_t>(stream, CropToBackground);
  Put<uint8_t>(stream, Locked);
  uint8_t loupe[kLoupeBlockBytes] = {};
  loupe[0] = LoupeEnabled;
  std::memcpy(loupe + 8, &LoupeRate, 8);
  loupe[16] = LoupeShape;
  loupe[17] = LoupeSource;
  stream->WriteBuffer(loupe, kLoupeBlockBytes);
  Put<uint8_t>(stream, BlendOperation);
  // A memory address means nothing in a stream: the reference's place stays zero.
  Put<uint32_t>(stream, 0);
  Put<uint8_t>(stream, static_cast<uint8_t>(ResampleFilter));
  Put<uint8_t>(stream, UseOwnFilter);
  Put<int32_t>(stream, static_cast<int32_t>(Name.size()));
  if (!Name.empty()) stream->WriteBuffer(Name.data(), static_cast<int64_t>(Name.size()));
  Put<uint8_t>(stream, MaskLayer);
  Put<uint8_t>(stream, DimOutside);
  Put<double>(stream, rotation_);
  Put<double>(stream, RotationCenterX);
  Put<double>(stream, RotationCenterY);
  // The flag byte lets a record without a bitmap, or one saved without it, be told apart on
  // loading.
  const bool bitmap = withBitmap && Bitmap;
  Put<uint8_t>(stream, bitmap ? 1 : 0);
  if (bitmap) Bitmap->SaveRawToStream(stream);
  const int64_t end = stream->Position();
  const int64_t length = end - start;
  if (length > INT32_MAX) throw EWriteError("Layer record of " + std::to_string(length) + " bytes is too long");
  stream->SetPosition(start);
  Put<int32_t>(stream, static_cast<int32_t>(length));
  stream->SetPosition(end);
}

bool TIELayer::LoadFromStream(TStream* stream) {
  const int64_t start = stream->Position();
  const int64_t size = stream->Size();
  // 123 bytes is the record with an empty name and no bitmap, so all the fixed fields can be read
  // once this check passes.
  if (size - start < kFixedRecordBytes) throw EReadError("Stream read error");
  // Every field is read and checked before the layer changes.
  Get<int32_t>(stream);
  std::array<uint8_t, 16> id{};
  stream->ReadBuffer(id.data(), 16);
  const int32_t width = Get<int32_t>(stream), height = Get<int32_t>(stream);
  const uint8_t visible = Get<uint8_t>(stream), showBox = Get<uint8_t>(stream), selectable = Get<uint8_t>(stream);
  const int32_t transparency = Get<int32_t>(stream), posX = Get<int32_t>(stream), posY = Get<int32_t>(stream);
  TRect drawn;
  drawn.Left = Get<int32_t>(stream);
  drawn.Top = Get<int32_t>(stream);
  drawn.Right = Get<int32_t>(stream);
  drawn.Bottom = Get<int32_t>(stream);
  const uint8_t crop = Get<uint8_t>(stream), locked = Get<uint8_t>(stream);
  uint8_t loupe[kLoupeBlockBytes];
  stream->ReadBuffer(loupe, kLoupeBlockBytes);
  double loupeRate = 0;
  std::memcpy(&loupeRate, loupe + 8, 8);
  const uint8_t blend = Get<uint8_t>(stream);
  Get<uint32_t>(stream);  // the reference's place: the layer keeps its own UserData
  const uint8_t filter = Get<uint8_t>(stream), ownFilter = Get<uint8_t>(stream);
  const int32_t nameLength = Get<int32_t>(stream);
  // The name cannot be longer than what is left of the record's fixed part.
  if (nameLength < 0 || nameLength > size - stream->Position() - kBytesAfterName) return false;
  std::string name(static_cast<size_t>(nameLength), '\0');
  if (nameLength > 0) stream->ReadBuffer(name.data(), nameLength);
  const uint8_t mask = Get<uint8_t>(stream), dim = Get<uint8_t>(stream);
  const double rotation = Get<double>(stream), centerX = Get<double>(stream), centerY = Get<double>(stream);
  const uint8_t hasBitmap = Get<uint8_t>(stream);
  // A non-finite loupe rate, rotation or centre rejects the record while the layer is still
  // untouched.
  if (!std::isfinite(loupeRate) || !std::isfinite(rotation) || !std::isfinite(centerX) || !std::isfinite(centerY)) {
    return false;
  }
  Id = id;
  Width = width;
  Height = height;
  Visible = visible;
  ShowBox = showBox;
  Selectable = selectable;
  Transparency = transparency;
  PosX = posX;
  PosY = posY;
  DrawnRect = drawn;
  CropToBackground = crop;
  Locked = locked;
  LoupeEnabled = loupe[0];
  LoupeRate = loupeRate;
  LoupeShape = loupe[16];
  LoupeSource = loupe[17];
  BlendOperation = blend;
  ResampleFilter = static_cast<TResampleFilter>(filter);
  UseOwnFilter = ownFilter;
  Name = std::move(name);
  MaskLayer = mask;
  DimOutside = dim;
  // Goes through SetRotation so a whole turn such as 720 degrees is stored as 0.
  SetRotation(rotation);
  RotationCenterX = centerX;
  RotationCenterY = centerY;
  // Every field has been assigned by now, so a false result from the bitmap read still leaves the
  // layer's properties changed; a flagged bitmap needs the layer to have a Bitmap already.
  if (hasBitmap == 0) return true;
  if (!Bitmap) return false;
  return Bitmap->LoadRawFromStream(stream);
}
