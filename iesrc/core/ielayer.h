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

class TIELayer : public TObject {
 public:
  // With useGivenBitmap the layer takes `bitmap` as it is; otherwise it makes a blank bitmap of
  // the same size, pixel format and storage (a wrapped TBitmap gets a TBitmap of its own). The
  // layer owns its bitmap either way.
  TIELayer(TObject* view, bool useGivenBitmap, TIEBitmap* bitmap);
  ~TIELayer() override;
  TIELayer(const TIELayer&) = delete;
  TIELayer& operator=(const TIELayer&) = delete;

  // Every field with a reset value gets it; ResampleFilter, UseOwnFilter and Name stay.
  void ResetProperties();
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

 private:
  double rotation_ = 0;
};
