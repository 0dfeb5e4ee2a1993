// IPTC datasets and their binary block, bare or as the IPTC resource of a Photoshop block.
#include <cstring>
#include <string>

#include "iesrc/core/hyieutils_markers.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr uint8_t DatasetTag = 0x1C;
constexpr char PhotoshopSignature[] = "Photoshop 3.0";  // written with its zero
constexpr size_t PhotoshopSignatureLength = sizeof PhotoshopSignature - 1;
constexpr uint8_t IptcResource[] = {'8', 'B', 'I', 'M', 0x04, 0x04};
// Signature with its zero, resource, empty name (two zero bytes), 4-byte length.
constexpr size_t PhotoshopHeaderSize = 26;
constexpr size_t ResourceLengthOffset = 22;
constexpr uint8_t RecordVersion[] = {DatasetTag, 2, 0, 0, 2, 0, 2};
// Datasets of this size and more carry $80 $04 and a 4-byte length.
constexpr size_t ExtendedLengthFrom = 32768;

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t GetBigEndian(const uint8_t* p, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | p[i];
  return value;
}

// Finds the IPTC resource of a Photoshop block. `pos` becomes where its datasets begin when a
// dataset tag stands after its padded name and 4-byte length (`atDataset`), else just after its
// id, from where the caller looks for the first tag. The length's own bytes may hold a tag byte,
// which that search would take for a dataset.
bool FindIptcResource(const uint8_t* p, size_t n, size_t& pos, bool& atDataset) {
  for (size_t i = PhotoshopSignatureLength; n >= sizeof IptcResource && i <= n - sizeof IptcResource; ++i) {
    if (std::memcmp(p + i, IptcResource, sizeof IptcResource) != 0) continue;
    pos = i + sizeof IptcResource;
    atDataset = false;
    if (pos < n) {
      const size_t nameBytes = (size_t{p[pos]} + 2) & ~size_t{1};
      const size_t start = pos + nameBytes + 4;
      if (start < n && p[start] == DatasetTag) {
        pos = start;
        atDataset = true;
      }
    }
    return true;
  }
  return false;
}

}  // namespace

const TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[static_cast<size_t>(index)];
}

int32_t TIEIPTCInfoList::RecordNumber(int32_t index) const { return At(index).Record; }
int32_t TIEIPTCInfoList::DatasetNumber(int32_t index) const { return At(index).Dataset; }
const uint8_t* TIEIPTCInfoList::DataAddress(int32_t index) const { return At(index).Data.data(); }
int32_t TIEIPTCInfoList::DataSize(int32_t index) const {
  return static_cast<int32_t>(At(index).Data.size());
}

int32_t TIEIPTCInfoList::AddData(int32_t record, int32_t dataset, const void* data, int32_t size) {
  if (size < 0 || (size > 0 && !data)) return -1;
  TItem item{record, dataset, {}};
  if (size > 0) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    item.Data.assign(bytes, bytes + size);
  }
  items_.push_back(std::move(item));
  userChanged_ = true;
  return Count() - 1;
}

void TIEIPTCInfoList::Clear() {
  items_.clear();
  userChanged_ = true;
}

void TIEIPTCInfoList::Reset() {
  items_.clear();
  userChanged_ = false;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* source) {
  if (!source || source == this) return;
  items_ = source->items_;
  userChanged_ = true;
}

void TIEIPTCInfoList::SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, int32_t& size,
                                   bool photoshopForm) const {
  buffer.reset();
  size = 0;
  if (items_.empty()) return;
  std::vector<uint8_t> out;
  if (photoshopForm) {
    out.assign(PhotoshopSignature, PhotoshopSignature + sizeof PhotoshopSignature);
    out.insert(out.end(), IptcResource, IptcResource + sizeof IptcResource);
    out.resize(PhotoshopHeaderSize, 0);
  } else {
    out.assign(RecordVersion, RecordVersion + sizeof RecordVersion);
  }
  uint32_t datasetBytes = 0;
  for (const TItem& item : items_) {
    if ((item.Record == 2 && item.Dataset == 0) || item.Data.empty()) continue;
    const size_t n = item.Data.size();
    // The total with the padding byte must stay a 32-bit size.
    if (n > size_t{INT32_MAX} - 10 - out.size()) throw EOutOfMemory("Out of memory");
    const size_t before = out.size();
    out.push_back(DatasetTag);
    out.push_back(static_cast<uint8_t>(item.Record));
    out.push_back(static_cast<uint8_t>(item.Dataset));
    if (n < ExtendedLengthFrom) {
      PutBigEndian(out, static_cast<uint32_t>(n), 2);
    } else {
      out.push_back(0x80);
      out.push_back(0x04);
      PutBigEndian(out, static_cast<uint32_t>(n), 4);
    }
    out.insert(out.end(), item.Data.begin(), item.Data.end());
    datasetBytes += static_cast<uint32_t>(out.size() - before);
  }
  if (out.size() % 2 != 0) out.push_back(0);
  if (photoshopForm) {
    for (int i = 0; i < 4; ++i) {
      out[ResourceLengthOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(datasetBytes >> (24 - 8 * i));
    }
  }
  buffer = std::make_unique_for_overwrite<uint8_t[]>(out.size());
  std::memcpy(buffer.get(), out.data(), out.size());
  size = static_cast<int32_t>(out.size());
}

bool TIEIPTCInfoList::LoadFromBuffer(const void* buffer, int32_t length) {
  Clear();
  if (length <= 0 || !buffer) return false;
  const auto* p = static_cast<const uint8_t*>(buffer);
  const auto n = static_cast<size_t>(length);

  size_t pos = 0;
  bool atDataset = false;
  if (n >= PhotoshopSignatureLength && std::memcmp(p, PhotoshopSignature, PhotoshopSignatureLength) == 0) {
    // Nothing to read is a finished read: other resources of the block must not look changed.
    if (!FindIptcResource(p, n, pos, atDataset)) {
      userChanged_ = false;
      return false;
    }
  }
  if (!atDataset) {
    while (pos < n && p[pos] != DatasetTag) ++pos;
    while (pos + 1 < n && p[pos + 1] == DatasetTag) ++pos;
  }

  // Lengths are unsigned and held against the bytes that are left.
  while (pos < n) {
    if (p[pos] != DatasetTag || n - pos < 5) break;
    const uint8_t record = p[pos + 1];
    const uint8_t dataset = p[pos + 2];
    size_t start;
    uint32_t size;
    if (p[pos + 3] & 0x80) {
      if (n - pos < 9) break;
      size = GetBigEndian(p + pos + 5, 4);
      start = pos + 9;
    } else {
      size = GetBigEndian(p + pos + 3, 2);
      start = pos + 5;
    }
    if (size > n - start) break;
    AddData(record, dataset, p + start, static_cast<int32_t>(size));
    pos = start + size;
  }
  userChanged_ = false;
  return Count() > 0;
}
