// The list of DICOM data elements kept with an image.
#include <cstring>

#include "iesrc/core/hyieutils.h"

int32_t TIEDICOMTags::AddTag(uint16_t group, uint16_t element, const std::string& valueRepresentation,
                             std::unique_ptr<uint8_t[]> data, int32_t length) {
  TIEDICOMTag tag;
  tag.Group = group;
  tag.Element = element;
  if (valueRepresentation.size() == 2) {
    tag.VR[0] = valueRepresentation[0];
    tag.VR[1] = valueRepresentation[1];
  }
  if (length >= 0) {
    tag.Data = std::move(data);
    tag.DataLength = length;
  }
  tags_.push_back(std::move(tag));
  return Count() - 1;
}

void TIEDICOMTags::Clear() { tags_.clear(); }

void TIEDICOMTags::Assign(const TIEDICOMTags* source) {
  if (source == this) return;
  Clear();
  if (!source) return;
  for (const TIEDICOMTag& from : source->tags_) {
    TIEDICOMTag tag;
    tag.Group = from.Group;
    tag.Element = from.Element;
    tag.VR[0] = from.VR[0];
    tag.VR[1] = from.VR[1];
    if (from.DataLength > 0 && from.Data) {
      // The zero after the data is written here, not copied: a block handed to AddTag need not
      // have one.
      const size_t n = static_cast<size_t>(from.DataLength);
      tag.Data = std::make_unique<uint8_t[]>(n + 1);
      std::memcpy(tag.Data.get(), from.Data.get(), n);
      tag.Data[n] = 0;
      tag.DataLength = from.DataLength;
    }
    tags_.push_back(std::move(tag));
  }
}
