#pragma once
// TIETagsHandler: a block of TIFF directory entries kept as bytes (a 16-bit count, 12-byte
// entries, then their data, offsets relative to the block). Belongs to the hyieutils unit; this
// shell keeps the block, and decoding it into a tag table comes with the TIFF tag handler.
#include "platform/rtl/Objects.h"
#include "platform/rtl/Streams.h"

class TIETagsHandler : public TObject {
 public:
  TMemoryStream& Data() { return data_; }
  const TMemoryStream& Data() const { return data_; }
  void Clear() { data_.Clear(); }
  // A copy of the other block; null is ignored.
  void Assign(const TIETagsHandler* source) {
    if (!source || source == this) return;
    data_.Clear();
    auto& from = const_cast<TMemoryStream&>(source->data_);
    const int64_t position = from.Position();
    data_.LoadFromStream(&from);
    from.SetPosition(position);
    data_.SetPosition(0);
  }

 private:
  TMemoryStream data_;
};
