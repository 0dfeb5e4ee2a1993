// Feeds arbitrary bytes to the IPTC block reader. Whatever it reads must come back unchanged from
// our own writer, in both forms (less the datasets the writer leaves out).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "iesrc/core/hyieutils_markers.h"

namespace {

// One dataset flattened for comparison; the defaulted == compares record, dataset and bytes, so
// comparing two vectors of these also checks their order.
struct Dataset {
  int32_t record, dataset;
  std::vector<uint8_t> data;
  bool operator==(const Dataset&) const = default;
};

// Copies each dataset's bytes out of the list, in list order, so the result no longer points into
// the list's buffers.
std::vector<Dataset> Datasets(const TIEIPTCInfoList& list) {
  std::vector<Dataset> out;
  for (int32_t i = 0; i < list.Count(); ++i) {
    out.push_back({list.RecordNumber(i), list.DatasetNumber(i),
                   std::vector<uint8_t>(list.DataAddress(i), list.DataAddress(i) + list.DataSize(i))});
  }
  return out;
}

// Saves the list in the chosen form, loads that buffer into a fresh list and returns what the
// fresh list holds.
std::vector<Dataset> ReadBack(const TIEIPTCInfoList& list, bool photoshopForm) {
  std::unique_ptr<uint8_t[]> buffer;
  int32_t size = 0;
  list.SaveToBuffer(buffer, size, photoshopForm);
  TIEIPTCInfoList back;
  back.LoadFromBuffer(buffer.get(), size);
  return Datasets(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 1 MiB are skipped, which keeps the size within the int32_t the loader takes.
  if (size > (size_t{1} << 20)) return 0;
  TIEIPTCInfoList list;
  const bool read = list.LoadFromBuffer(data, static_cast<int32_t>(size));
  // A load must succeed exactly when it yields at least one dataset, and a non-empty load must not
  // mark the list as changed by the user.
  if (read != (list.Count() > 0) || (size > 0 && list.UserChanged())) __builtin_trap();
  if (!read) return 0;

  std::vector<Dataset> kept;
  // What the Photoshop form must give back: every dataset except 2:0 and the empty ones, in their
  // original order.
  for (const Dataset& d : Datasets(list)) {
    if (!(d.record == 2 && d.dataset == 0) && !d.data.empty()) kept.push_back(d);
  }
  if (ReadBack(list, true) != kept) __builtin_trap();
  // The other form must give the same datasets, preceded by a 2:0 dataset holding the bytes 0, 2.
  kept.insert(kept.begin(), Dataset{2, 0, {0, 2}});
  if (ReadBack(list, false) != kept) __builtin_trap();
  return 0;
}
