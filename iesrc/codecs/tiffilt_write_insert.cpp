// The TIFF writer's insert mode: the walk along an existing chain of pages to the offset field
// that is to point at the new page.
#include <climits>
#include <set>

#include "iesrc/codecs/tiffilt.h"

namespace {

bool ReadLE(TStream* stream, int64_t position, uint8_t* out, int64_t count) {
  stream->SetPosition(position);
  return stream->Read(out, count) == count;
}

}  // namespace

// Walks the page chain from the header's first-page field. Field ends as the position of the
// offset field that must point at the new page, and OldValue as what that field held. A negative
// or too-large index picks the last page's next field (value 0). Index 1 over two pages picks page
// 0's next field, placing the new page before page 1.
bool FindTIFFInsertPoint(TStream* stream, int64_t base, int32_t index, TTIFFInsertPoint& point) {
  const int64_t size = stream->Size();
  uint8_t header[8];
  if (base < 0 || size - base < 8 || !ReadLE(stream, base, header, 8)) return false;
  if (header[0] != 'I' || header[1] != 'I' || header[2] != 42 || header[3] != 0) return false;
  if (index < 0) index = INT32_MAX;
  auto u32 = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; };
  int64_t field = base + 4;
  uint32_t value = u32(header + 4);
  std::set<uint32_t> visited;
  int32_t i = 0;
  for (;;) {
    if (i == index || (value == 0 && i < index)) {
      point.Field = field;
      point.OldValue = value;
    }
    if (value == 0) break;
    // A repeated offset means the chain loops, and the walk fails.
    if (!visited.insert(value).second || i == INT32_MAX - 1) return false;
    const int64_t directory = base + value;
    uint8_t count[2];
    if (directory + 2 > size || !ReadLE(stream, directory, count, 2)) return false;
    const int64_t n = count[0] | count[1] << 8;
    field = directory + 2 + 12 * n;
    uint8_t next[4];
    if (field + 4 > size || !ReadLE(stream, field, next, 4)) return false;
    value = u32(next);
    ++i;
  }
  // The count includes the new page.
  point.Pages = i + 1;
  return point.Field >= 0;
}

