#pragma once
// ICC colour profiles: TIEICC keeps the bytes of a picture's profile and converts pixels from it
// to another profile through the colour library (lcms2), which is bound at run time. Without the
// library the holder still keeps and writes the bytes but converts nothing. Belongs to the
// hyieutils unit (included by hyieutils.h).
#include <cstdint>
#include <memory>
#include <string>

#include "iesrc/core/hyieutils_bitmap.h"
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

// Loads the colour library on the first call after start-up and keeps its handle in
// ColorManagementLibrary (closed by the library shutdown); true when it is loaded. A failed load
// is not tried again until the next start-up.
bool LoadColorManagementLibrary();
// Forgets the colour library's entry points; the shutdown calls it before closing the handle.
// Profiles and transforms still held then are dropped without being freed.
void ReleaseColorManagementLibrary();
// Tests set this to make LoadColorManagementLibrary give false, as on a system without the library.
extern bool IEForceNoColorManagement;

// One ICC profile and its cached colour transform.
//
// Pixel layouts of Transform (input and output alike):
//   0  3 bytes red, green, blue        5  1 byte grey
//   1  3 bytes blue, green, red        6  three 16-bit words red, green, blue
//   2  4 bytes C, M, Y, K inverted     7  as 6, each word byte-swapped
//      (255 = no ink)                  8  3 bytes of a 3-channel colour space
//   3  4 bytes C, M, Y, K in each 6-byte group (the last two bytes are left alone)
//   4  3 bytes L (0..255 for 0..100), a and b (signed)
//   9  four 16-bit words C, M, Y, K (0 = no ink)
class TIEICC : public TObject {
 public:
  TIEICC() = default;
  ~TIEICC() override;
  TIEICC(const TIEICC&) = delete;
  TIEICC& operator=(const TIEICC&) = delete;

  // Replaces the profile by a copy of `length` bytes and opens it; a null buffer or a length
  // below 1 leaves the holder empty.
  void LoadFromBuffer(const void* buffer, int32_t length);
  // The same from the other holder's bytes; null is ignored.
  void Assign(const TIEICC* source);
  // Closes the profile, frees the bytes and the texts; not applied.
  void Clear();
  // Replaces the profile by the colour library's own sRGB; no bytes are kept.
  void LoadSRGB();
  // The bytes, preceded by their count as a 4-byte little-endian integer unless `withoutLength`.
  void SaveToStream(TStream* stream, bool withoutLength = false);

  // A profile is open in the colour library.
  bool IsValid() const;
  // A colour transform is cached.
  bool IsTransforming() const;
  // Deletes the cached transform; when there was one the profile counts as applied.
  void FreeTransform();
  // Converts `count` pixels of `input` (left unchanged) from this profile to `destination`'s into
  // `output`. The transform is made for the destination, the two layouts, the ICC rendering
  // intent (0 perceptual .. 3 absolute colorimetric) and the colour library's transform flags,
  // and kept while they stay the same. True when a transform exists.
  bool Transform(TIEICC* destination, int32_t inputFormat, int32_t count, void* output,
                 const void* input, int32_t flags, int32_t intent, int32_t outputFormat);
  // Converts the bitmap to `targetFormat` from this profile to `destination`'s, alpha channel
  // kept, and frees the transform (applied). Source and target must be ie8g, ie24RGB, ieCMYK,
  // ieRGB48 or ieCIELab; false, with the bitmap unchanged, otherwise and when no transform can
  // be made.
  bool TransformBitmap(TIEBitmap* bitmap, TIEPixelFormat targetFormat, TIEICC* destination);

  // The profile's bytes as loaded, or null.
  const uint8_t* Raw() const { return raw_.get(); }
  int32_t RawLength() const { return rawLength_; }
  // Set once a transform of this profile was used and freed, so the profile is not applied twice.
  bool Applied() const { return applied_; }
  void SetApplied(bool applied) { applied_ = applied; }
  // Texts of the "desc" and "cprt" tags (UTF-8), empty when absent or unreadable.
  const std::string& Description() const { return description_; }
  const std::string& Copyright() const { return copyright_; }

 private:
  void OpenProfile();
  void CloseProfile();
  void ReadProfileTexts();

  std::unique_ptr<uint8_t[]> raw_;
  int32_t rawLength_ = 0;
  // Key of the cached transform.
  int32_t inputFormat_ = 0, outputFormat_ = 0, intent_ = 0, flags_ = 0;
  uint64_t destinationSerial_ = 0;
  bool applied_ = false;
  void* profile_ = nullptr;    // the colour library's profile, or null
  void* transform_ = nullptr;  // the cached transform, or null
  uint64_t serial_ = 0;        // distinguishes every profile opened in this process
  uint32_t generation_ = 0;    // the library load that made profile_ and transform_
  std::string description_;
  std::string copyright_;
};
