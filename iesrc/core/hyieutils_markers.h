#pragma once
// Image metadata kept as bytes: the application and comment markers of a JPEG file, and IPTC
// datasets with their binary block (bare, or wrapped in a Photoshop image resource).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Objects.h"

// The APPn ($E0..$EF) and COM ($FE) markers of a JPEG file, each a type byte and its bytes
// (without marker code and length field), kept so that they survive a load and a save.
// Indexes outside 0..Count-1 raise EListError "List index out of bounds (<index>)".
class TIEMarkerList : public TObject {
 public:
  // The most a marker can carry: its 16-bit length field counts its own two bytes too.
  static constexpr int32_t MaxMarkerLength = 65533;

  int32_t Count() const { return static_cast<int32_t>(markers_.size()); }
  uint8_t* MarkerData(int32_t index);
  const uint8_t* MarkerData(int32_t index) const;
  int32_t MarkerLength(int32_t index) const;
  uint8_t MarkerType(int32_t index) const;
  // The first marker of that type, -1 when none.
  int32_t IndexOf(uint8_t type) const;

  // Appends a copy of `length` bytes. False, with the list unchanged, for a length outside
  // 0..MaxMarkerLength (or bytes missing), which no marker could carry.
  bool AddMarker(uint8_t type, const void* data, int32_t length);
  // Replaces the bytes and type of a marker; refuses the same lengths as AddMarker, leaving the
  // marker as it was.
  bool SetMarker(int32_t index, uint8_t type, const void* data, int32_t length);
  void DeleteMarker(int32_t index);
  void Clear() { markers_.clear(); }
  // A copy of every marker of the other list, in order; null is ignored.
  void Assign(const TIEMarkerList* source);

  // Orders the markers by type, keeping the order of equal ones, with two exceptions: the
  // "ICC_PROFILE" APP2 chunks of a split profile stand in their sequence order, and "Exif" APP1
  // blocks stand first among the APP1 markers.
  void Sort();

 private:
  struct TMarker {
    uint8_t Type = 0;
    std::vector<uint8_t> Data;
  };
  const TMarker& At(int32_t index) const;
  std::vector<TMarker> markers_;
};

// IPTC datasets (record number, dataset number, bytes) and their binary block.
// Indexes outside 0..Count-1 raise EListError "List index out of bounds (<index>)".
class TIEIPTCInfoList : public TObject {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  int32_t RecordNumber(int32_t index) const;
  int32_t DatasetNumber(int32_t index) const;
  // The bytes of a dataset and their count.
  const uint8_t* DataAddress(int32_t index) const;
  int32_t DataSize(int32_t index) const;

  // Appends a copy of `size` bytes and returns its index; -1, with the list unchanged, for a
  // negative size (or bytes missing). Marks the list changed by the user.
  int32_t AddData(int32_t record, int32_t dataset, const void* data, int32_t size);
  // Marks the list changed by the user.
  void Clear();
  // Empties the list as a new one is: not changed by the user.
  void Reset();
  // A copy of every dataset of the other list; null is ignored.
  void Assign(const TIEIPTCInfoList* source);

  // Set by every change through this interface, cleared by a successful LoadFromBuffer.
  bool UserChanged() const { return userChanged_; }

  // Encodes the datasets into a new block: in the Photoshop form a "Photoshop 3.0" header with one
  // "8BIM" IPTC resource, else preceded by the record-version dataset 2:0. Dataset 2:0 and empty
  // datasets are left out; an odd total gets one zero byte. No datasets: null and 0.
  // EOutOfMemory when the block would pass 2^31 - 1 bytes.
  void SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int32_t& size, bool photoshopForm) const;
  // Replaces the datasets by those of a bare block or of the IPTC resource of a "Photoshop 3.0"
  // block; reading stops at the first dataset that is damaged or does not fit. True when at
  // least one dataset was read.
  bool LoadFromBuffer(const void* buffer, int32_t length);

 private:
  struct TItem {
    int32_t Record = 0;
    int32_t Dataset = 0;
    std::vector<uint8_t> Data;
  };
  const TItem& At(int32_t index) const;
  std::vector<TItem> items_;
  bool userChanged_ = false;
};
