#pragma once
// TIELayer: one layer of an image view, a bitmap with a position over layer 0, an optional
// display size and rotation, a whole-layer transparency and a few flags. The view owns its layers
// and draws them in list order; the layer knows its view only as an object (the view lives in a
// higher folder).
#include <array>
#include <cstdint>
#include <string>

#include "iesrc/core/hyiedefs.h"
#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Objects.h"

// What a layer asks of the view it belongs to: the view's coordinate conversions and zoom.
class TIELayerViewGeometry {
 public:
  virtual ~TIELayerViewGeometry() = default;
  virtual int32_t ViewToBitmapX(int32_t x) = 0;
  virtual int32_t ViewToBitmapY(int32_t y) = 0;
  virtual int32_t BitmapToViewX(int32_t bx) = 0;
  virtual int32_t BitmapToViewY(int32_t by) = 0;
  virtual double ZoomX() const = 0;
  virtual double ZoomY() const = 0;
};

class TIELayer : public TObject {
 public:
  // With useGivenBitmap the layer takes `bitmap` as it is; otherwise it makes a blank bitmap of
  // the same size, pixel format and storage (a wrapped TBitmap gets a TBitmap of its own). The
  // layer owns its bitmap either way.
  TIELayer(TObject* view, bool useGivenBitmap, TIEBitmap* bitmap);
  ~TIELayer() override;
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  // Every field with a reset value gets it; ResampleFilter, UseOwnFilter, Name and OwnsBitmap stay,
  // and owned UserData is freed.
  void ResetProperties();
  // When the layer owns its bitmap: frees it, the TBitmap it wraps and the TBitmap the layer made
  // or was given with it (kept apart, since freeing the image or moving it unwraps the TBitmap);
  // Bitmap becomes nil.
  void FreeOwnedBitmap();
  // Frees `unwrapped`, a TBitmap the layer's bitmap has stopped wrapping, when the layer owns it.
  void FreeUnwrappedTBitmap(TBitmap* unwrapped);
  // A whole multiple of 360 degrees is stored as 0.
  void SetRotation(double angle);
  double GetRotation() const { return rotation_; }
  int32_t DisplayWidth();
  int32_t DisplayHeight();

  int32_t Width = 0;   // display width; 0: the bitmap's
  int32_t Height = 0;  // display height; 0: the bitmap's
  TIEBitmap* MaskAlphaCache = nullptr;  // owned
  TObject* View = nullptr;
  TIEBitmap* Bitmap = nullptr;
  uint8_t Visible = 1;
  uint8_t ShowBox = 1;
  int32_t Transparency = 255;
  int32_t PosX = 0;
  int32_t PosY = 0;
  TRect DrawnRect{0, 0, 0, 0};
  uint8_t CropToBackground = 0;
  uint8_t Locked = 0;
  uint8_t Selectable = 1;
  uint8_t LoupeEnabled = 0;
  double LoupeRate = 2.0;
  uint8_t LoupeShape = 0;
  uint8_t LoupeSource = 1;
  uint8_t BlendOperation = 0;
  void* UserData = nullptr;
  int32_t UserDataLength = 0;  // above 0: the layer frees UserData
  uint8_t OwnsBitmap = 1;
  TResampleFilter ResampleFilter = rfNone;
  uint8_t UseOwnFilter = 0;
  std::string Name;
  uint8_t MaskLayer = 0;
  // The last draw: destination x, y, width, height in the view, source x, y, width, height.
  std::array<int32_t, 8> DrawGeometry{};
  std::array<TPoint, 4> RotatedCorners{};
  uint8_t DimOutside = 0;
  std::array<uint8_t, 16> Id{};
  double RotationCenterX = 0.5;
  double RotationCenterY = 0.5;

  // --- Copies, conversions and the layer record (ielayer_record.cpp)
  // Copies the fields a duplicate shares: not Rotation, the rotation centre or Id, and UserData
  // by reference only.
  void CopyFrom(TIELayer* other);
  // View coordinates to this layer's bitmap and back, through the view's conversions; 0 without
  // a view that converts.
  int32_t ViewToBitmapX(int32_t x);
  int32_t ViewToBitmapY(int32_t y);
  int32_t BitmapToViewX(int32_t bx);
  int32_t BitmapToViewY(int32_t by);
  // The binary layer record at the stream's position; the stream is left at the record's end.
  // The UserData reference is written as 4 zero bytes and skipped on reading.
  void SaveToStream(TStream* stream, bool withBitmap);
  // False when the record's bitmap does not read; a short stream raises EReadError.
  bool LoadFromStream(TStream* stream);

 private:
  double rotation_ = 0;
  // The TBitmap wrapped when the layer took or made its bitmap; freed with an owned bitmap.
  TBitmap* ownTBitmap_ = nullptr;
};

// --- The layers file "RIZODEVEDEROV" (ielayer_file.cpp): a 25-byte head (magic, version, codec,
// count), one header per layer, then each layer's data block at the position its header gives.
// Codec -2 blocks are raw bitmap streams after an int32 byte count, -1 the same deflated by zlib;
// other codecs are picture files as the I/O component writes them.
constexpr int32_t kLayersFileVersion = 6;
constexpr int64_t kLayersFileHeadBytes = 25;

// The magic and a version above 0 at the stream's position; the position is kept in every case.
bool IsLayersStream(TStream* stream);

// What reading a layers file does with the layers it finds (an image view, or a plain list).
class TIELayersFileTarget {
 public:
  virtual ~TIELayersFileTarget() = default;
  // Before the first layer: every layer but layer 0 goes.
  virtual void RemoveUpperLayers() = 0;
  // The file's layer `index`, current from now on: layer 0 for index 0, else a new blank layer.
  virtual TIELayer* NewLayer(int32_t index) = 0;
  // Whether blocks of `codec` (neither -1 nor -2) can be read: a raster format with a stream reader.
  virtual bool CodecReadable(int32_t codec) = 0;
  // Reads such a block at the stream's position into the current layer; false when it fails.
  virtual bool ReadCodecBlock(TStream* stream, int32_t codec, TIELayer* layer) = 0;
  // What such a block at the stream's position claims, found without reading its pixels: its
  // pixels and the fewest bytes its format holds them in; false when it tells nothing.
  virtual bool ClaimCodecBlock(TStream*, int32_t, int64_t& /*pixels*/, int64_t& /*minimumBytes*/) { return false; }
  // Whether the claims of all the layers' blocks, added up, fit the pixel limit and the `bytes` of
  // the file; asked once, before any layer is made. A refusal fails the file.
  virtual bool ClaimsFit(int64_t /*pixels*/, int64_t /*minimumBytes*/, int64_t /*bytes*/) { return true; }
};

enum class TIELayersReadResult : uint8_t { WrongMagic, BadVersion, Failed, Read };
// Reads the layers file at the stream's position into the target. WrongMagic (also for fewer
// than 25 bytes) and BadVersion change nothing; Failed keeps the layers read so far. Counts,
// lengths and positions are checked against the bytes present before anything is allocated, and
// so are the pictures of all the layers together (the target's ClaimsFit).
TIELayersReadResult ReadLayersFile(TStream* stream, TIELayersFileTarget& target);

// The writing side, for the image view's SaveLayersToStream.
void WriteLayersFileHead(TStream* stream, int32_t codec, int32_t count);
// Writes the layer's header with its data position left 0; gives where that field is.
int64_t WriteLayerFileHeader(TStream* stream, TIELayer* layer);
void PatchLayerDataPosition(TStream* stream, int64_t field, int64_t dataPosition);
// A codec -1 or -2 block of the bitmap at the stream's position.
void WriteRawLayerBlock(TStream* stream, TIEBitmap* bitmap, int32_t codec);
