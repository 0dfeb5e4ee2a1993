// The list of JPEG markers kept as bytes, and its order for writing.
#include "iesrc/core/hyieutils_markers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "iesrc/core/hyieutils.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr uint8_t MarkerApp1 = 0xE1;
constexpr uint8_t MarkerApp2 = 0xE2;

// A chunk of a split ICC profile: "ICC_PROFILE", its zero, the sequence number (byte 12) and
// the chunk count (byte 13) before the profile's bytes.
constexpr char IccSignature[] = "ICC_PROFILE";  // with its zero: 12 bytes
constexpr size_t IccSequenceByte = 12;

bool LengthFits(const void* data, int32_t length) {
  return length >= 0 && length <= TIEMarkerList::MaxMarkerLength && (data || length == 0);
}

std::vector<uint8_t> CopyOf(const void* data, int32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  return length > 0 ? std::vector<uint8_t>(bytes, bytes + length) : std::vector<uint8_t>();
}

}  // namespace

const TIEMarkerList::TMarker& TIEMarkerList::At(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return markers_[static_cast<size_t>(index)];
}

uint8_t* TIEMarkerList::MarkerData(int32_t index) {
  return const_cast<TMarker&>(At(index)).Data.data();
}

const uint8_t* TIEMarkerList::MarkerData(int32_t index) const { return At(index).Data.data(); }

int32_t TIEMarkerList::MarkerLength(int32_t index) const {
  return static_cast<int32_t>(At(index).Data.size());
}

uint8_t TIEMarkerList::MarkerType(int32_t index) const { return At(index).Type; }

int32_t TIEMarkerList::IndexOf(uint8_t type) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (markers_[static_cast<size_t>(i)].Type == type) return i;
  }
  return -1;
}

bool TIEMarkerList::AddMarker(uint8_t type, const void* data, int32_t length) {
  if (!LengthFits(data, length)) return false;
  markers_.push_back(TMarker{type, CopyOf(data, length)});
  return true;
}

bool TIEMarkerList::SetMarker(int32_t index, uint8_t type, const void* data, int32_t length) {
  (void)At(index);  // the index is checked before the length
  if (!LengthFits(data, length)) return false;
  // Copied before the old bytes go: the new ones may lie within them.
  std::vector<uint8_t> bytes = CopyOf(data, length);
  TMarker& marker = markers_[static_cast<size_t>(index)];
  marker.Type = type;
  marker.Data = std::move(bytes);
  return true;
}

void TIEMarkerList::DeleteMarker(int32_t index) {
  (void)At(index);
  markers_.erase(markers_.begin() + index);
}

void TIEMarkerList::Assign(const TIEMarkerList* source) {
  if (!source || source == this) return;
  markers_ = source->markers_;
}

void TIEMarkerList::Sort() {
  const auto isExif = [](const TMarker& m) {
    return m.Type == MarkerApp1 && IsExifBlock(m.Data.data(), static_cast<int64_t>(m.Data.size()));
  };
  std::stable_sort(markers_.begin(), markers_.end(), [&](const TMarker& a, const TMarker& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return isExif(a) && !isExif(b);
  });

  // The chunks of a split profile are put in sequence order within the places they took; other
  // APP2 markers among them stay where they are.
  const auto isIccChunk = [](const TMarker& m) {
    return m.Type == MarkerApp2 && m.Data.size() > IccSequenceByte + 1 &&
           std::memcmp(m.Data.data(), IccSignature, sizeof IccSignature) == 0;
  };
  std::vector<size_t> places;
  std::vector<TMarker> chunks;
  for (size_t i = 0; i < markers_.size(); ++i) {
    if (!isIccChunk(markers_[i])) continue;
    places.push_back(i);
    chunks.push_back(std::move(markers_[i]));
  }
  std::stable_sort(chunks.begin(), chunks.end(), [](const TMarker& a, const TMarker& b) {
    return a.Data[IccSequenceByte] < b.Data[IccSequenceByte];
  });
  for (size_t k = 0; k < places.size(); ++k) markers_[places[k]] = std::move(chunks[k]);
}
