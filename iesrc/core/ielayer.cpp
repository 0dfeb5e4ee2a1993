/*
 * Holds a layer's bitmap, its position, visibility, loupe, rotation and other display settings,
 * and a random identity. The constructor either adopts the given bitmap or makes its own: a
 * TIEBitmap wrapping a fresh TBitmap of the same size and format when the given one is
 * encapsulated, or one allocated with the same size, location and format otherwise. The wrapped
 * TBitmap is recorded in ownTBitmap_ so that FreeOwnedBitmap deletes it once; FreeUnwrappedTBitmap
 * clears that record when the wrapper releases it. ResetProperties restores the defaults and frees
 * the user data.
 */
#include "iesrc/core/ielayer.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace {

// A random version-4 identity.
std::array<uint8_t, 16> NewLayerId() {
  // One generator per process, seeded once from random_device.
  static std::mt19937_64 random{std::random_device{}()};
  std::array<uint8_t, 16> id{};
  for (size_t i = 0; i < id.size(); i += 8) {
    const uint64_t v = random();
    for (size_t k = 0; k < 8; ++k) id[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Sets the version nibble to 4 and the variant bits to binary 10.
  id[7] = static_cast<uint8_t>((id[7] & 0x0F) | 0x40);
  id[8] = static_cast<uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

}  // namespace

TIELayer::TIELayer(TObject* view, bool useGivenBitmap, TIEBitmap* bitmap) : View(view), Id(NewLayerId()) {
  if (useGivenBitmap) {
    Bitmap = bitmap;
  } else {
    Bitmap = new TIEBitmap();
    if (bitmap) {
      if (bitmap->IsEncapsulated()) {
        // The new layer wraps a TBitmap of its own, freed with the layer.
        TBitmap* source = bitmap->GetVclBitmap();
        // Takes the source's pixel format, or pf24bit when the source wraps no TBitmap.
        auto* own = new TBitmap(1, 1, source ? source->PixelFormat() : pf24bit);
        own->SetSize(bitmap->Width(), bitmap->Height());
        Bitmap->EncapsulateTBitmap(own, false);
      } else {
        Bitmap->SetLocation(bitmap->Location());
        Bitmap->Allocate(bitmap->Width(), bitmap->Height(), bitmap->PixelFormat());
      }
    }
  }
  OwnsBitmap = 1;
  // Recorded so that FreeOwnedBitmap can delete the TBitmap this layer wraps.
  if (Bitmap && Bitmap->IsEncapsulated()) ownTBitmap_ = Bitmap->GetVclBitmap();
  ResetProperties();
}

TIELayer::~TIELayer() {
  FreeOwnedBitmap();
  Bitmap = nullptr;
  if (UserDataLength > 0) std::free(UserData);
  UserData = nullptr;
  delete MaskAlphaCache;
  MaskAlphaCache = nullptr;
}

void TIELayer::FreeOwnedBitmap() {
  if (!OwnsBitmap) return;
  TBitmap* wrapped = Bitmap && Bitmap->IsEncapsulated() ? Bitmap->GetVclBitmap() : nullptr;
  delete Bitmap;
  Bitmap = nullptr;
  // Skips the recorded TBitmap here because it is deleted on the next line.
  if (wrapped != ownTBitmap_) delete wrapped;
  delete ownTBitmap_;
  ownTBitmap_ = nullptr;
}

void TIELayer::FreeUnwrappedTBitmap(TBitmap* unwrapped) {
  if (!unwrapped || !OwnsBitmap) return;
  // Clearing the record keeps FreeOwnedBitmap from deleting this TBitmap a second time.
  if (unwrapped == ownTBitmap_) ownTBitmap_ = nullptr;
  delete unwrapped;
}

void TIELayer::ResetProperties() {
  Width = 0;
  Height = 0;
  Visible = 1;
  ShowBox = 1;
  Transparency = 255;
  PosX = 0;
  PosY = 0;
  DrawnRect = TRect{0, 0, 0, 0};
  CropToBackground = 0;
  Locked = 0;
  Selectable = 1;
  LoupeEnabled = 0;
  LoupeRate = 2.0;
  LoupeShape = 0;
  LoupeSource = 1;
  BlendOperation = 0;
  // A block the layer owns would be lost with its reference.
  if (UserDataLength > 0) std::free(UserData);
  UserData = nullptr;
  UserDataLength = 0;
  // Who frees the bitmap is not a property: a view's external bitmap must stay the caller's.
  MaskLayer = 0;
  DrawGeometry.fill(0);
  RotatedCorners.fill(TPoint{});
  DimOutside = 0;
  RotationCenterX = 0.5;
  RotationCenterY = 0.5;
  SetRotation(0);
}

void TIELayer::SetRotation(double angle) {
  double whole = 0;
  const bool integral = std::modf(angle, &whole) == 0;
  // Whole multiples of 360, such as 360 or -720, are stored as 0; 360.5 is kept as given.
  if (integral && std::fmod(whole, 360.0) == 0) {
    rotation_ = 0;
  } else {
    rotation_ = angle;
  }
}

int32_t TIELayer::DisplayWidth() {
  // A width of 0 means the bitmap's own width, and 0 when there is no bitmap.
  if (Width != 0) return Width;
  return Bitmap ? Bitmap->Width() : 0;
}

int32_t TIELayer::DisplayHeight() {
  if (Height != 0) return Height;
  return Bitmap ? Bitmap->Height() : 0;
}
