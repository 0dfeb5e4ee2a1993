#pragma once
// TIETagsHandler: a block of TIFF directory entries kept as bytes in machine order (a 16-bit
// count, 12-byte entries, then their data, offsets relative to the block), and the table of its
// entries. Belongs to the hyieutils unit.
#include <cstring>
#include <vector>

#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

struct TIETagEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // the value field; an offset into the block for values over 4 bytes
};

class TIETagsHandler : public TObject {
 public:
  std::vector<TIETagEntry> Tags;
  TMemoryStream& Data() { return data_; }
  const TMemoryStream& Data() const { return data_; }
  void Clear() {
    data_.Clear();
    Tags.clear();
  }
  // The table of the block's entries: no more than the block holds.
  void ReadTags() {
    Tags.clear();
    const int64_t size = data_.Size();
    if (size < 2) return;
    const auto* block = static_cast<const uint8_t*>(data_.Memory());
    uint16_t count;
    std::memcpy(&count, block, 2);
    for (int64_t k = 0; k < count && 2 + 12 * (k + 1) <= size; ++k) {
      TIETagEntry e;
      std::memcpy(&e.Tag, block + 2 + 12 * k, 2);
      std::memcpy(&e.Type, block + 4 + 12 * k, 2);
      std::memcpy(&e.Count, block + 6 + 12 * k, 4);
      std::memcpy(&e.Value, block + 10 + 12 * k, 4);
      Tags.push_back(e);
    }
  }
  // A copy of the other block; null is ignored.
  void Assign(const TIETagsHandler* source) {
    if (!source || source == this) return;
    data_.Clear();
    auto& from = const_cast<TMemoryStream&>(source->data_);
    const int64_t position = from.Position();
    data_.LoadFromStream(&from);
    from.SetPosition(position);
    data_.SetPosition(0);
    ReadTags();
  }

 private:
  TMemoryStream data_;
};
