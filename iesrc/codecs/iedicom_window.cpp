// The grey steps of DICOM pictures: rescale, window and the stretch to the full range, and the
// MONOCHROME1 inversion.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "iesrc/codecs/iedicom.h"
#include "iesrc/proc/roradirproc.h"
#include "platform/rtl/Numbers.h"

namespace {

template <class T>
void ApplyWindow(TDICOMContext& c, TIEBitmap* bitmap, double top) {
  const int32_t width = bitmap->Width(), height = bitmap->Height();
  const double centre = c.WindowCentre, span = c.WindowWidth;
  const bool window = centre != -1 && span != -1;
  const double lo = window ? static_cast<double>(Trunc(centre - 0.5 - (span - 1) / 2)) : 0;
  const double hi = window ? static_cast<double>(Trunc(centre - 0.5 + (span - 1) / 2)) : 0;
  const auto value = [&](T sample) {
    // The cell's stored bits (sign-extended when signed).
    const double s = DICOMStoredValue(c, sample, 8 * sizeof(T));
    double g = s * c.RescaleSlope + c.RescaleIntercept;
    if (window) {
      if (g <= lo) g = 0;
      else if (g < hi) g = ((g - (centre - 0.5)) / (span - 1) + 0.5) * top;
      else g = top;
    }
    return g;
  };
  // A sample's result depends on its value alone: which values occur is found in one pass,
  // offset and range from those, and a second pass maps every sample through a table.
  constexpr size_t kValues = size_t{1} << (8 * sizeof(T));
  std::vector<uint8_t> present(kValues, 0);
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = static_cast<const T*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) present[row[x]] = 1;
  }
  // The offset that lifts negative values is found first, so that every sample receives it.
  double offset = 0;
  for (size_t s = 0; s < kValues; ++s) {
    if (!present[s]) continue;
    const double g = value(static_cast<T>(s));
    if (g < 0) offset = FloatMax(offset, -g);
  }
  int64_t smallest = INT64_MAX, largest = INT64_MIN;
  for (size_t s = 0; s < kValues; ++s) {
    if (!present[s]) continue;
    const int64_t v = Trunc(value(static_cast<T>(s)) + offset);
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  // A uniform picture has nothing to stretch.
  const bool stretch = largest > smallest;
  std::vector<T> map(kValues, 0);
  for (size_t s = 0; s < kValues; ++s) {
    if (!present[s]) continue;
    const int64_t v = Trunc(value(static_cast<T>(s)) + offset);
    const int64_t out = stretch ? Trunc(static_cast<double>(v - smallest) / static_cast<double>(largest - smallest) * top)
                                : std::clamp<int64_t>(v, 0, static_cast<int64_t>(top));
    map[s] = static_cast<T>(std::clamp<int64_t>(out, 0, static_cast<int64_t>(top)));
  }
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<T*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) row[x] = map[row[x]];
  }
}

template <class T>
void Invert(TDICOMContext& c, TIEBitmap* bitmap) {
  std::string photometric = c.Photometric;
  for (char& ch : photometric) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (photometric != "MONOCHROME1") return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    auto* row = static_cast<T*>(bitmap->GetScanLine(y));
    for (int32_t x = 0; x < bitmap->Width(); ++x) row[x] = static_cast<T>(~row[x]);
  }
}

}  // namespace

void ApplyDICOMWindow8(TDICOMContext& c, TIEBitmap* bitmap) { ApplyWindow<uint8_t>(c, bitmap, 255); }
void ApplyDICOMWindow16(TDICOMContext& c, TIEBitmap* bitmap) { ApplyWindow<uint16_t>(c, bitmap, 65535); }
void InvertMonochrome1Rows8(TDICOMContext& c, TIEBitmap* bitmap) { Invert<uint8_t>(c, bitmap); }
void InvertMonochrome1Rows16(TDICOMContext& c, TIEBitmap* bitmap) { Invert<uint16_t>(c, bitmap); }

